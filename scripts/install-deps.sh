#!/bin/bash
# Installs with apt whichever of the named package groups this machine lacks.
#   install-deps.sh [build] [windows] [fuzz] [bench] [package]
set -euo pipefail
# What each group's commands call: the build and its tests (getfacl and
# setfacl; setpriv; mount, umount and mkfs.ext4; groff for the manual page),
# the packages (dpkg-shlibdeps; file, which CPack asks about each binary; man
# to render the packaged page; unzip), the Windows build (mingw-w64, Wine,
# and GoogleTest's sources, which the cross build compiles), the fuzz targets
# (Debian's default clang and the runtime of that same version, through the
# versionless libclang-rt-dev) and the benchmark.
declare -A groups=(
  [build]="cmake make g++ acl libgtest-dev util-linux mount e2fsprogs groff-base"
  [package]="dpkg-dev file man-db unzip"
  [windows]="g++-mingw-w64-x86-64 wine64 googletest"
  [fuzz]="clang libclang-rt-dev"
  [bench]="strace libacl1-dev"  # libacl: the path floor only
)
need=()
for group in "${@:-build}"; do
  for pkg in ${groups[$group]}; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || need+=("$pkg")
  done
done
((${#need[@]} == 0)) && exit 0
sudo=()
[[ $(id -u) == 0 ]] || sudo=(sudo)
echo "Installing: ${need[*]}"
"${sudo[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q "${need[@]}"
