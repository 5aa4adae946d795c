#!/bin/bash
# Long names: chains of directories (names of 8 characters, one file at the
# foot) copied whole, against the per-entry time of a tree of N entries in
# directories of 30 (bench/trees.sh's shape); aclgraft's peak resident size
# at several depths, at -j1 and -j8; and under Wine, if it is there, chains
# whose full names reach 2,000 and 32,000 characters. Writes
# bench/long_names.md.
#   bench/long_names.sh [N] [RUNS]     defaults: 100000 entries, 5 rounds
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
n=${1:-100000}
runs=${2:-5}
source "$top/bench/build.sh"
aclgraft=$build/aclgraft
work=$build/work-long
rm -rf "$work" && mkdir -p "$work"
cd "$work"
source "$top/bench/trees.sh"

# chain DIR LEVELS: src and dst chains below DIR, the source's with an entry
# for nobody on every level and on the file: made 100 levels a step (a cd
# of 900 bytes, then setfacl on each level of it by a name of under 900),
# as neither mkdir -p nor setfacl -R takes a whole name past 4,095 bytes.
chain() {
  local t i j part
  mkdir -p "$1/src" "$1/dst"
  for t in src dst; do
    (cd -P "$1/$t" && i=1 && while ((i <= $2)); do
      part="" && for ((j = i; j < i + 100 && j <= $2; j++)); do part+=$(printf l%07d/ $j); done
      mkdir -p "$part"
      if [[ $t == src ]]; then
        p="" && for ((j = i; j < i + 100 && j <= $2; j++)); do p+=$(printf l%07d/ $j); echo "$p"; done |
          xargs setfacl -m u:nobody:rx
      fi
      cd -P "$part" && i=$((i + 100))
    done && touch f && { [[ $t == dst ]] || setfacl -m u:nobody:r f; })
  done
}

# per_entry DIR ENTRIES [FLAGS]: min and median microseconds a pair over
# $runs re-runs (after one that copied everything: each pair is read and
# compared, nothing rewritten).
per_entry() {
  local dir=$1 entries=$2 flags=${3:--j1} i result times=()
  (cd "$dir" && $aclgraft -d -q src dst)
  for ((i = 0; i < runs; i++)); do
    result=$(cd "$dir" && $measure $aclgraft $flags -d -q src dst)
    [[ ${result##* } == 0 ]] || { echo "aclgraft failed in $dir: $result" >&2; exit 1; }
    times+=("$(awk -v w="${result%% *}" -v e="$entries" 'BEGIN { printf "%.3f", w * 1e6 / e }')")
  done
  printf '%s\n' "${times[@]}" | sort -g | awk '{ v[NR] = $1 } END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.2f %.2f", v[1], m }'
}

rss() {  # rss DIR FLAGS: peak resident size in KiB, on a re-run
  local result
  result=$(cd "$1" && $measure $aclgraft $2 -d -q src dst)
  echo "$result" | awk '{ print $3 }'
}

echo "Making $n entries and the chains ..."
make_trees "$work/tree" "$n"
for depth in 500 1000 2000 4000; do chain "$work/c$depth" $depth; done

{
  echo "## Long names (bench/long_names.sh $n $runs)"
  echo
  echo "Machine: $(nproc) processors, $(uname -r); file system of the work directory:" \
       "$(stat -f -c %T "$work"). Re-runs (every pair read and compared, none rewritten)," \
       "min / median of $runs."
  echo
  echo "| trees | entries | µs a pair -j1 (min / median) | µs a pair -j8 |"
  echo "|---|---|---|---|"
  tree_entries=$(find "$work/tree/src" | wc -l)
  echo "| $n entries in directories of 30 | $tree_entries | $(per_entry "$work/tree" "$tree_entries" -j1 | tr ' ' /) | $(per_entry "$work/tree" "$tree_entries" -j8 | tr ' ' /) |"
  for depth in 500 1000 2000 4000; do
    echo "| chain of $depth levels ($((depth * 9 + 5)) bytes) | $((depth + 1)) | $(per_entry "$work/c$depth" $((depth + 1)) -j1 | tr ' ' /) | $(per_entry "$work/c$depth" $((depth + 1)) -j8 | tr ' ' /) |"
  done
  echo
  echo "| trees | peak resident KiB -j1 | -j8 |"
  echo "|---|---|---|"
  echo "| $n entries | $(rss "$work/tree" -j1) | $(rss "$work/tree" -j8) |"
  for depth in 500 1000 2000 4000; do
    echo "| chain of $depth levels | $(rss "$work/c$depth" -j1) | $(rss "$work/c$depth" -j8) |"
  done
} | tee "$top/bench/long_names.md"

# Under Wine (the Windows build in build-win, if there is one): chains of
# names of 200 characters whose full names reach about 2,000, 4,000 and
# 32,000 characters, each copied with -d; what each run came to.
win=$top/build-win
if [[ -x $win/wine.sh && -f $win/aclgraft.exe ]] && command -v wine >/dev/null; then
  "$win/wine.sh" --start
  name=$(printf 'c%.0s' $(seq 199))
  {
    echo
    echo "| under Wine: chain of names of 200 characters | full name of the file | status | wall s | first line |"
    echo "|---|---|---|---|---|"
    for levels in 10 19 160; do
      dir=$work/wine$levels
      mkdir -p "$dir" && (cd "$dir" && for t in src dst; do
        (mkdir $t && cd -P $t && i=1 && while ((i <= levels)); do
          mkdir "$name$i" && cd -P "$name$i" && i=$((i + 1)); done && touch f && chmod 600 f)
      done)
      start=$(date +%s.%N)
      line=$(cd "$dir" && { "$win/wine.sh" "$win/aclgraft.exe" -d -q src dst || true; } |
        tr -d '\r' | head -1)
      status=$(cd "$dir" && { "$win/wine.sh" "$win/aclgraft.exe" -d -q src dst >/dev/null; echo $?; })
      wall=$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.2f", (e - s) / 2 }')
      echo "| $levels levels | $((4 + levels * 201 + 1)) | $status | $wall | $line |" |
        sed -E 's/c{199}([0-9]+)/c…\1/g' | cut -c1-400
    done
  } | tee -a "$top/bench/long_names.md"
  "$win/wine.sh" --stop
fi
