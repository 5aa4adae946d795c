#!/bin/bash
# The packages: a .deb made with CPack from the Linux build in build/ and a
# .zip from the Windows build in build-win/, each looked into; the .deb is
# also unpacked into a scratch root and its program run from there.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/install-deps.sh" package

fail() { echo "packages: $*" >&2; exit 1; }

# make_package DIR GENERATOR GLOB: runs CPack in the build tree DIR and prints
# the path of the package it made. Packages an earlier run left there (of
# another version, say) are removed first, so the one file left is this run's.
make_package() {
  local dir=$1 generator=$2 glob=$3
  rm -f "$dir"/$glob
  (cd "$dir" && cpack -G "$generator" >/dev/null)
  local made=("$dir"/$glob)
  [[ ${#made[@]} == 1 && -f ${made[0]} ]] || fail "cpack -G $generator made no single $dir/$glob"
  echo "${made[0]}"
}

deb=$(make_package "$top/build" DEB 'aclgraft_*.deb')
dpkg-deb -I "$deb"
listing=$(dpkg-deb -c "$deb")
echo "$listing"
for want in ./usr/bin/aclgraft ./usr/share/man/man1/aclgraft.1 ./usr/share/doc/aclgraft/README.md; do
  awk '{ print $6 }' <<<"$listing" | grep -qx "$want" || fail "$deb lacks $want"
done
dpkg-deb -f "$deb" Depends | grep -q 'libc6' || fail "$deb names no library it needs"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg -x "$deb" "$scratch"
"$scratch/usr/bin/aclgraft" '-?' | grep -qx 'Syntax: Aclgraft \[-d -q -e\] <from> <to>' ||
  fail "the unpacked program does not answer -?"
man -l "$scratch/usr/share/man/man1/aclgraft.1" 2>/dev/null | grep -q 'aclgraft' ||
  fail "the unpacked manual page does not render"

zip=$(make_package "$top/build-win" ZIP 'aclgraft-*.zip')
unzip -l "$zip"
folder=$(basename "$zip" .zip)
for want in aclgraft.exe README.md; do
  unzip -Z1 "$zip" | grep -qxF "$folder/$want" || fail "$zip lacks $folder/$want"
done
echo "packages: $(basename "$deb") and $(basename "$zip") made and looked into"
