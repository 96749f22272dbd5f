#!/bin/sh
# Builds the component package bex.dxp: a zip of the tree <root><platform>/{bin,config,install}
# made from the stand-in programs and the files beside this script, with directory entries before
# their files, no data descriptors and no comment. Refuses empty files (the installer cannot
# extract an entry of size 0).
# Usage: make_bex_dxp.sh <output.dxp> [entry-name root, default dxp/] [platform, default solaris2]
set -eu
out=$1
root=${2:-dxp/}
platform=${3:-solaris2}
here=$(cd "$(dirname "$0")" && pwd)
scanners=$here/../../standins/scanners
stage=$(mktemp -d "${TMPDIR:-/tmp}/bexpkg.XXXXXX")
trap 'rm -rf "$stage"' EXIT
tree=$stage/$root$platform
mkdir -p "$tree/bin" "$tree/properties"
for name in bxscanhw bxscansw bxscanuse bxscannet bxscanfs bxscancfg; do
  cp "$scanners/bxscan_stub.sh" "$tree/bin/$name"
  chmod 755 "$tree/bin/$name"
done
printf 'stand-in XML parser library\n' > "$tree/bin/libxerces-c.so.26.2"
printf 'bin.default=1\n' > "$tree/properties/bin.properties"
cp -R "$here/config" "$here/install" "$tree/"
if [ -n "$(find "$stage" -type f -size 0)" ]; then
  echo "make_bex_dxp.sh: empty files cannot be installed:" >&2
  find "$stage" -type f -size 0 >&2
  exit 1
fi
mkdir -p "$(dirname "$out")"
case $out in /*) abs=$out ;; *) abs=$(pwd)/$out ;; esac
rm -f "$abs"
top=${root%%/*}
(cd "$stage" && zip -q -r -X "$abs" "$top")
