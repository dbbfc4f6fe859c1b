#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# Copies the icon-set files the symbol table names into the kit's resources.
#
# Usage:
#   cd /tmp && npm pack @phosphor-icons/core && mkdir phosphor && \
#     tar xzf phosphor-icons-core-*.tgz -C phosphor
#   python3 QuovaryUI/tools/copy-icons.py /tmp/phosphor/package QuovaryUI/resources
import os
import re
import shutil
import sys

FALLBACK = "circle-dashed"


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: copy-icons.py PHOSPHOR_PACKAGE_DIR RESOURCES_DIR")
    package, resources = sys.argv[1], sys.argv[2]
    here = os.path.dirname(os.path.abspath(__file__))
    table = open(os.path.join(here, "..", "src", "icons", "QVSymbolTable.h")).read()
    icons = sorted(set(re.findall(r'\{"[^"]+", "([^"]+)"\}', table)) | {FALLBACK})
    for weight, suffix in (("regular", ""), ("fill", "-fill")):
        out = os.path.join(resources, "Icons", weight)
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        for icon in icons:
            name = icon + suffix + ".svg"
            source = os.path.join(package, "assets", weight, name)
            if not os.path.exists(source):
                sys.exit("missing icon " + source)
            shutil.copyfile(source, os.path.join(out, name))
    print("copied %d icons in two weights" % len(icons))


if __name__ == "__main__":
    main()
