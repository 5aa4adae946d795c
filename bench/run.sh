#!/bin/bash
# The benchmark: aclgraft against the standard Linux idiom (getfacl -R piped
# into setfacl --restore) and against the system-call floor (bench/floor.c),
# on the same trees, fresh and re-run; then aclgraft's peak resident size at
# two sizes and at a depth near the path limit. Writes bench/README.md.
#   bench/run.sh [N] [RUNS]      defaults: 100000 entries, 5 runs each
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
n=${1:-100000}
runs=${2:-5}
bash "$top/scripts/install-deps.sh" build
build=$top/build-bench
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DACLGRAFT_BENCH=ON -DACLGRAFT_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
aclgraft=$build/aclgraft
measure=$build/bench/bench_measure
work=$build/work
rm -rf "$work" && mkdir -p "$work"
cd "$work"

make_trees() {  # make_trees DIR N
  mkdir -p "$1"
  "$build/bench/bench_make_trees" "$1" "$2"
  (cd "$1" && setfacl --restore=src.acl)
}

# Every entry's list with the tree's name taken out, in name order.
canonical() {
  getfacl -R -p -n "$1" 2>/dev/null | sed "s|^# file: $1|# file: TREE|" |
    awk 'BEGIN { RS = ""; ORS = "\n" } { gsub("\n", "|"); print }' | sort
}

declare -A tool_cmd=(
  [aclgraft]="$aclgraft -d -q src dst"
  [idiom]="sh -c 'getfacl -R -p -n src 2>/dev/null | sed \"s|^# file: src|# file: dst|\" | setfacl --restore=-'"
  [floor]="$build/bench/bench_floor src dst"
)
tools=(aclgraft idiom floor)

# run TOOL: one timed run in the tree of $n entries; appends "wall cpu rss".
run() {
  local result
  result=$(cd "$work/n$n" && eval "$measure ${tool_cmd[$1]}")
  [[ ${result##* } == 0 ]] || { echo "$1 failed: $result" >&2; exit 1; }
  echo "${result% *}"
}

stats() {  # min and median of column $1 of stdin
  sort -g -k"$1","$1" | awk -v c="$1" '{ v[NR] = $c } END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.3f %.3f", v[1], m }'
}

echo "Making $n entries ..."
make_trees "$work/n$n" "$n"
want=$(canonical "$work/n$n/src" | sed 's/^/x/')
declare -A fresh again
for tool in "${tools[@]}"; do
  fresh[$tool]="" again[$tool]=""
  for ((r = 0; r < runs; r++)); do
    (cd "$work/n$n" && setfacl --restore=dst.acl)
    fresh[$tool]+="$(run "$tool")"$'\n'
    again[$tool]+="$(run "$tool")"$'\n'
  done
  got=$(canonical "$work/n$n/dst" | sed 's/^/x/')
  [[ $got == "$want" ]] || { echo "$tool left the destination different from the source" >&2; exit 1; }
  echo "$tool: destination equals source"
done

rss_of() {  # rss_of DIR: aclgraft's peak resident size in KiB over DIR's trees
  (cd "$1" && "$measure" "$aclgraft" -d -q src dst) | awk '{ print $3 }'
}
make_trees "$work/n1000" 1000
rss_small=$(rss_of "$work/n1000")
rss_large=$(rss_of "$work/n$n")
deep=$work/deep
mkdir -p "$deep"
path=src other=dst
while ((${#path} + 8 < 255)); do path+=/dir0; other+=/dir0; done
mkdir -p "$deep/$path" "$deep/$other"
touch "$deep/$path/f" "$deep/$other/f"
setfacl -R -m u:nobody:rwx "$deep/src"
rss_deep=$(rss_of "$deep")

report=$top/bench/README.md
{
  echo "# Benchmark"
  echo
  echo "Made by \`bench/run.sh $n $runs\` on $(date -u +%Y-%m-%d), $(nproc) cores,"
  echo "$(uname -sr), file system $(findmnt -n -o FSTYPE -T "$work")."
  echo "Trees of $n entries (fan-out 30, a fifth of them directories; a third of"
  echo "the entries with named users, groups and a mask, three quarters of the"
  echo "directories with a default ACL); every destination list differs before a"
  echo "fresh run and equals the source before a re-run. Times in seconds, $runs runs each."
  echo
  echo "| tool | case | wall min | wall median | cpu min | cpu median |"
  echo "|---|---|---|---|---|---|"
  for tool in "${tools[@]}"; do
    for kind in fresh again; do
      declare -n data=$kind
      read -r wmin wmed <<<"$(printf '%s' "${data[$tool]}" | stats 1)"
      read -r cmin cmed <<<"$(printf '%s' "${data[$tool]}" | stats 2)"
      echo "| $tool | ${kind/again/re-run} | $wmin | $wmed | $cmin | $cmed |"
      eval "${tool}_${kind}_wall=$wmed ${tool}_${kind}_cpu=$cmed"
    done
  done
  echo
  echo "Ratios of medians:"
  echo
  echo "| ratio | fresh | re-run |"
  echo "|---|---|---|"
  ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
  echo "| aclgraft / floor, wall | $(ratio "$aclgraft_fresh_wall" "$floor_fresh_wall") | $(ratio "$aclgraft_again_wall" "$floor_again_wall") |"
  echo "| aclgraft / idiom, wall | $(ratio "$aclgraft_fresh_wall" "$idiom_fresh_wall") | $(ratio "$aclgraft_again_wall" "$idiom_again_wall") |"
  echo "| aclgraft / idiom, cpu | $(ratio "$aclgraft_fresh_cpu" "$idiom_fresh_cpu") | $(ratio "$aclgraft_again_cpu" "$idiom_again_cpu") |"
  echo
  echo "Peak resident size of \`aclgraft -d -q\`: $rss_small KiB at 1000 entries,"
  echo "$rss_large KiB at $n entries, $rss_deep KiB for a chain ${#path} characters deep."
} >"$report"
cat "$report"
