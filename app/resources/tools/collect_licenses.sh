#!/usr/bin/env bash
# Collects the licence notices of the libraries the application is built
# from into app/resources/licenses/ (run by hand after a library changes;
# commit the results). Reads the Debian packages' copyright files, adding the
# common licence texts they refer to.
set -euo pipefail
out="$(dirname "$0")/../licenses"
mkdir -p "$out"
common=/usr/share/common-licenses

notice() {  # name package title [common licence files...]
  local name=$1 package=$2 title=$3
  shift 3
  {
    echo "$title"
    echo "Licence notices as distributed with the Debian package $package."
    echo
    if [[ $package == qt6-base-dev ]]; then
      # The package's file lists every file's holders; the licence texts are
      # what the application needs to carry.
      sed -n '1,/^Files: \*$/p;/^Files: \*$/,/^$/p' "/usr/share/doc/$package/copyright" | head -40
    else
      cat "/usr/share/doc/$package/copyright"
    fi
    for licence in "$@"; do
      echo
      echo "----- $licence -----"
      cat "$common/$licence"
    done
  } > "$out/$name-LICENSE.txt"
}

notice Qt qt6-base-dev "Qt 6 (Qt Base): GNU LGPL version 3" LGPL-3 GPL-3
notice OpenSSL libssl-dev "OpenSSL: Apache License 2.0" Apache-2.0
notice nlohmann-json nlohmann-json3-dev "JSON for Modern C++ (nlohmann/json): MIT License"
notice simdjson libsimdjson-dev "simdjson: Apache License 2.0" Apache-2.0
notice ICU libicu-dev "ICU: Unicode License"
notice oneTBB libtbb-dev "oneTBB: Apache License 2.0" Apache-2.0
notice RE2 libre2-dev "RE2: BSD 3-Clause License"
notice zlib zlib1g-dev "zlib: zlib License"
notice pugixml libpugixml-dev "pugixml: MIT License"
notice libcurl libcurl4-openssl-dev "libcurl: curl License"
