#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# Cuts the kit's static font files from the open-licensed npm font packages.
#
# Qt 6.4 draws only the default instance of a variable font and fakes every
# other weight, so each family is shipped as static cuts, one file per weight
# and style, with a clean family name ("Figtree") and style name ("SemiBold
# Italic"). This is a developer tool: the build uses the committed files.
#
# Usage (Debian: apt-get install fonttools python3-brotli):
#   mkdir /tmp/fonts && cd /tmp/fonts
#   for p in @fontsource-variable/figtree @fontsource-variable/newsreader \
#            @fontsource-variable/fraunces @fontsource/instrument-serif geist; do
#     npm pack "$p"; done
#   for f in *.tgz; do mkdir -p "${f%.tgz}" && tar xzf "$f" -C "${f%.tgz}"; done
#   /usr/bin/python3 QuovaryUI/tools/make-fonts.py /tmp/fonts QuovaryUI/resources
import glob
import io
import os
import sys

from fontTools.merge import Merger
from fontTools.subset import Options, Subsetter
from fontTools.ttLib import TTFont
from fontTools.varLib import instancer

WEIGHT_NAMES = {300: "Light", 400: "Regular", 500: "Medium", 600: "SemiBold",
                700: "Bold", 800: "ExtraBold"}
ALL_WEIGHTS = [300, 400, 500, 600, 700, 800]

# Latin and Latin Extended-A/B plus the punctuation and symbols the pages use.
UNICODES = (list(range(0x20, 0x7F)) + list(range(0xA0, 0x250)) +
            list(range(0x2000, 0x2070)) + [0x20AC, 0x2122, 0x2190, 0x2191,
            0x2192, 0x2193, 0x2212, 0x2215, 0x2026, 0x2318, 0x2325, 0x2303,
            0x21E7, 0x2713, 0x2715, 0x25CF, 0xFFFD])


def style_name(weight, italic):
    name = WEIGHT_NAMES[weight]
    if italic:
        return "Italic" if weight == 400 else name + " Italic"
    return name


def file_stem(family_file, weight, italic):
    """Figtree, Figtree-Italic, Figtree-SemiBold, Figtree-SemiBoldItalic."""
    style = style_name(weight, italic).replace(" ", "")
    if style == "Regular":
        return family_file
    return family_file + "-" + style


def rename(font, family, weight, italic):
    style = style_name(weight, italic)
    name = font["name"]
    for nid in (16, 17, 21, 22, 25):
        name.removeNames(nameID=nid)
    ps = (family.replace(" ", "") + "-" + style.replace(" ", ""))
    for nid, value in ((1, family), (2, style), (4, family + " " + style),
                       (6, ps), (3, ps)):
        name.setName(value, nid, 3, 1, 0x409)
        name.setName(value, nid, 1, 0, 0)
    os2 = font["OS/2"]
    os2.usWeightClass = weight
    sel = os2.fsSelection & ~((1 << 0) | (1 << 5) | (1 << 6))
    if italic:
        sel |= 1 << 0
    if weight == 700:
        sel |= 1 << 5
    if weight == 400 and not italic:
        sel |= 1 << 6
    os2.fsSelection = sel
    mac = 0
    if weight >= 700:
        mac |= 1
    if italic:
        mac |= 2
    font["head"].macStyle = mac
    font["post"].italicAngle = font["post"].italicAngle if italic else 0


def subset(font):
    opts = Options()
    opts.layout_features = ["*"]
    opts.name_IDs = ["*"]
    opts.name_languages = ["*"]
    opts.notdef_outline = True
    opts.glyph_names = False
    sub = Subsetter(opts)
    sub.populate(unicodes=UNICODES)
    sub.subset(font)


def to_bytes(font):
    buf = io.BytesIO()
    font.flavor = None
    font.save(buf)
    return buf.getvalue()


def instance(path, axes):
    font = TTFont(path)
    full = {a.axisTag: a.defaultValue for a in font["fvar"].axes}
    for tag, value in axes.items():
        if tag in full:
            full[tag] = value
    static = instancer.instantiateVariableFont(font, full)
    return TTFont(io.BytesIO(to_bytes(static)))


def merge(paths_or_fonts):
    """Merges the Latin and Latin-extended subsets of one cut into one file."""
    blobs = []
    for font in paths_or_fonts:
        blobs.append(io.BytesIO(to_bytes(font)))
    if len(blobs) == 1:
        return TTFont(blobs[0])
    try:
        merged = Merger().merge(blobs)
        return TTFont(io.BytesIO(to_bytes(merged)))
    except Exception as error:  # keep the Latin subset alone
        print("  merge failed (%s); keeping the Latin subset" % error)
        return TTFont(io.BytesIO(to_bytes(paths_or_fonts[0])))


def write(font, out_dir, stem):
    os.makedirs(out_dir, exist_ok=True)
    path = os.path.join(out_dir, stem + ".ttf")
    font.flavor = None
    font.save(path)
    print("  %-48s %7d bytes" % (os.path.relpath(path), os.path.getsize(path)))


def emit(font, fonts_dir, logical, family, family_file, weight, italic):
    rename(font, family, weight, italic)
    stem = file_stem(family_file, weight, italic)
    if stem == logical:
        write(font, fonts_dir, stem)
    else:
        write(font, os.path.join(fonts_dir, "Cuts", logical), stem)


def variable_family(src, fonts_dir, pkg, prefix, variant, family, family_file,
                    extra_axes):
    files = os.path.join(src, pkg, "package", "files")
    for italic in (False, True):
        logical = family_file + ("-Italic" if italic else "")
        style = "italic" if italic else "normal"
        parts = [p for p in (
            os.path.join(files, "%s-latin-%s-%s.woff2" % (prefix, variant, style)),
            os.path.join(files, "%s-latin-ext-%s-%s.woff2" % (prefix, variant, style)))
            if os.path.exists(p)]
        for weight in ALL_WEIGHTS:
            axes = dict(extra_axes)
            axes["wght"] = weight
            font = merge([instance(p, axes) for p in parts])
            emit(font, fonts_dir, logical, family, family_file, weight, italic)


def static_family(src, fonts_dir, paths, family, family_file, logical_for):
    for (weight, italic), parts in paths.items():
        fonts = []
        for p in parts:
            font = TTFont(p)
            if len(parts) == 1:
                subset(font)
            fonts.append(font)
        font = merge(fonts)
        emit(font, fonts_dir, logical_for(italic), family, family_file, weight, italic)


def variable_cuts(path, fonts_dir, logical, family, family_file, weights):
    """Upright static cuts of a complete variable font, subset to Latin."""
    for weight in weights:
        font = instance(path, {"wght": weight})
        subset(font)
        emit(font, fonts_dir, logical, family, family_file, weight, False)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: make-fonts.py UNPACKED_NPM_DIR RESOURCES_DIR")
    src, res = sys.argv[1], sys.argv[2]
    fonts_dir = os.path.join(res, "Fonts")

    def pkg(name):
        found = sorted(glob.glob(os.path.join(src, name + "-*")))
        found = [f for f in found if os.path.isdir(f)]
        if not found:
            sys.exit("missing unpacked package " + name)
        return os.path.basename(found[-1])

    print("Figtree")
    variable_family(src, fonts_dir, pkg("fontsource-variable-figtree"),
                    "figtree", "wght", "Figtree", "Figtree", {})
    print("Newsreader")
    variable_family(src, fonts_dir, pkg("fontsource-variable-newsreader"),
                    "newsreader", "standard", "Newsreader", "Newsreader",
                    {"opsz": 24})
    print("Fraunces")
    variable_family(src, fonts_dir, pkg("fontsource-variable-fraunces"),
                    "fraunces", "full", "Fraunces", "Fraunces",
                    {"opsz": 36, "SOFT": 0, "WONK": 0})

    print("Instrument Serif")
    files = os.path.join(src, pkg("fontsource-instrument-serif"), "package", "files")
    paths = {}
    for italic in (False, True):
        style = "italic" if italic else "normal"
        paths[(400, italic)] = [
            os.path.join(files, "instrument-serif-latin-400-%s.woff2" % style),
            os.path.join(files, "instrument-serif-latin-ext-400-%s.woff2" % style)]
    static_family(src, fonts_dir, paths, "Instrument Serif", "InstrumentSerif",
                  lambda italic: "InstrumentSerif-" + ("Italic" if italic else "Regular"))
    # The two Instrument Serif files carry the style in their names.
    for italic in (False, True):
        logical = "InstrumentSerif-" + ("Italic" if italic else "Regular")
        cut = os.path.join(fonts_dir, "Cuts", logical,
                           file_stem("InstrumentSerif", 400, italic) + ".ttf")
        if os.path.exists(cut):
            os.replace(cut, os.path.join(fonts_dir, logical + ".ttf"))
            os.rmdir(os.path.dirname(cut))

    geist = os.path.join(src, pkg("geist"), "package", "dist", "fonts")
    print("Geist")
    variable_cuts(os.path.join(geist, "geist-sans", "Geist-Variable.ttf"),
                  fonts_dir, "Geist", "Geist", "Geist", ALL_WEIGHTS)
    print("Geist Mono")
    variable_cuts(os.path.join(geist, "geist-mono", "GeistMono-Variable.ttf"),
                  fonts_dir, "GeistMono", "Geist Mono", "GeistMono", [400, 500, 600, 700])

if __name__ == "__main__":
    main()
