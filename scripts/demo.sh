#!/bin/bash
# Installs what is missing, builds aclgraft, and copies the access lists of a
# sample template tree onto a target tree, showing one entry before and after.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/install-deps.sh" build
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" -j "$(nproc)" --target aclgraft

sample=$top/build/sample
rm -rf "$sample"
mkdir -p "$sample"/template/reports/2026 "$sample"/target/reports/2026
for tree in template target; do
  touch "$sample/$tree/readme.txt" "$sample/$tree/reports/2026/q4.csv"
done
setfacl -m u:nobody:rw,g:nogroup:r "$sample/template/readme.txt"
setfacl -m u:daemon:rx -d -m u:daemon:r "$sample/template/reports"
setfacl -m u:nobody:r,m::r "$sample/template/reports/2026/q4.csv"

cd "$sample"
echo "== getfacl target/reports before"
getfacl -p target/reports
echo "== build/aclgraft -d 'template/*' 'target/*'"
status=0
"$top/build/aclgraft" -d 'template/*' 'target/*' || status=$?
echo "== exit status $status"
echo "== getfacl target/reports after"
getfacl -p target/reports
