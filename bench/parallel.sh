#!/bin/bash
# The parallel walk: aclgraft -jN against -j1 in the same run, on the build
# tree's file system, tmpfs, xfs and ext4 with a journal (the last two on loop
# images), and on one flat directory; fresh and re-run, in paired rounds
# (each configuration once per round, in turn, the first of a round moving
# on by one every round); medians. Also the plain run without -j, which is
# -j1's code path. Once per file system it checks that -j8 leaves the
# destination equal to the source and that its lines (-d, without -q) are
# -j1's byte for byte. Then peak resident size of -j1 and -j8 at N and at a
# larger tree (default 1,000,000 entries). Writes bench/parallel.md.
#   bench/parallel.sh [N] [RUNS] [LARGE]   defaults: 100000, 5, 1000000
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
n=${1:-100000}
runs=${2:-5}
large=${3:-1000000}
bash "$top/scripts/install-deps.sh" build bench
if ! command -v mkfs.xfs >/dev/null; then
  echo "Installing: xfsprogs"
  { apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q xfsprogs; } ||
    echo "xfsprogs could not be installed: no xfs" >&2
fi
build=$top/build-bench
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DACLGRAFT_BENCH=ON -DACLGRAFT_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
aclgraft=$build/aclgraft
measure=$build/bench/bench_measure
par=$build/parallel
# What differed in a check is kept here for a look afterwards.
kept=$build/parallel-differences

# Everything mounted here is unmounted, and everything made deleted, however
# the script ends.
mounts=()
cleanup() {
  local m
  for m in "${mounts[@]}"; do
    umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || echo "could not unmount $m" >&2
  done
  mounts=()
  rm -rf "$par"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
cleanup
mkdir -p "$par"
rm -rf "$kept"

configs=(plain j1 j2 j4 j8 j15)
declare -A cname=([plain]="plain (no -j)" [j1]="-j1" [j2]="-j2" [j4]="-j4" [j8]="-j8" [j15]="-j15")
flags() { [[ $1 == plain ]] || echo "-$1"; }

source "$top/bench/trees.sh"

restore() {  # restore DIR: every destination list differs from its source's again
  (cd "$1" && setfacl --restore=dst.acl)
}

# run DIR CONFIG: one timed run of aclgraft -d -q in DIR, after the file
# system has written out what the last one left; prints "wall cpu rss".
run() {
  local result
  sync -f "$1"
  # shellcheck disable=SC2046
  result=$(cd "$1" && "$measure" "$aclgraft" $(flags "$2") -d -q src dst)
  if [[ ${result##* } != 0 ]]; then
    echo "aclgraft $(flags "$2") -d -q failed in $1 (wall cpu rss status: $result)" >&2
    return 1
  fi
  echo "${result% *}"
}

median() {  # median of column $1 of stdin
  sort -g -k"$1","$1" | awk -v c="$1" '{ v[NR] = $c } END {
    printf "%.3f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
least() { sort -g -k"$1","$1" | awk -v c="$1" 'NR == 1 { printf "%.3f", $c }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# check DIR NAME: -j8 leaves the destination equal to the source; its lines
# (-d, without -q) fresh and re-run are -j1's byte for byte. Prints a sentence.
check() {
  local dir=$1 name=$2 want got j status=0 lines say=""
  for j in 1 8; do
    restore "$dir"
    (cd "$dir" && "$aclgraft" -j$j -d src dst >"$par/fresh$j.out") || status=$?
    (cd "$dir" && "$aclgraft" -j$j -d src dst >"$par/again$j.out") || status=$?
    if ((status != 0)); then
      echo "aclgraft -j$j -d in $dir ended with status $status" >&2
      return 1
    fi
  done
  want=$(canonical "$dir/src")
  got=$(canonical "$dir/dst")
  if [[ $got == "$want" ]]; then
    say="-j8 left the destination equal to the source"
  else
    mkdir -p "$kept"
    diff <(echo "$want") <(echo "$got") >"$kept/$name.lists.diff" || true
    say="**-j8 left the destination different from the source** ($(grep -c '^>' "$kept/$name.lists.diff") entries; kept in \`$kept\`)"
  fi
  lines=$(wc -l <"$par/fresh1.out")
  for kind in fresh again; do
    if cmp -s "$par/${kind}1.out" "$par/${kind}8.out"; then
      say+="; ${kind/again/re-run}: -j8's $lines lines equal -j1's byte for byte"
    else
      mkdir -p "$kept"
      cp "$par/${kind}1.out" "$par/${kind}8.out" "$kept/" 2>/dev/null
      for j in 1 8; do mv "$kept/${kind}$j.out" "$kept/$name.${kind}$j.out"; done
      say+="; **${kind/again/re-run}: -j8's lines differ from -j1's** ($(wc -l <"$par/${kind}8.out") against $lines lines; kept in \`$kept\`)"
    fi
  done
  rm -f "$par"/*.out
  echo "$say."
}

declare -A wall  # by "fs config kind": the runs' "wall cpu" lines
fs_names=()
declare -A fs_label fs_short fs_mount fs_check
# bench FS SHORT LABEL DIR [flat]: the trees in DIR, the check, the paired
# rounds.
bench() {
  local fs=$1 dir=$4 r i c kind line
  fs_names+=("$fs")
  fs_short[$fs]=$2
  fs_label[$fs]=$3
  echo "$fs: making $n entries ..."
  make_trees "$dir" "$n" ${5:+"$5"}
  fs_mount[$fs]=$(findmnt -n -o SOURCE,FSTYPE,OPTIONS -T "$dir" | tr -s ' ')
  fs_check[$fs]=$(check "$dir" "$fs")
  echo "$fs: ${fs_check[$fs]}"
  for c in "${configs[@]}"; do for kind in fresh again; do wall[$fs $c $kind]=""; done; done
  for ((r = 0; r < runs; r++)); do
    for ((i = 0; i < ${#configs[@]}; i++)); do
      c=${configs[(i + r) % ${#configs[@]}]}
      restore "$dir"
      line=$(run "$dir" "$c")
      wall[$fs $c fresh]+="$line"$'\n'
      line=$(run "$dir" "$c")
      wall[$fs $c again]+="$line"$'\n'
    done
    echo "$fs: round $((r + 1)) of $runs"
  done
}

# mount_image FS DIR MKFS...: a 4 GiB image beside DIR made by MKFS, on DIR.
mount_image() {
  local dir=$2 img=$2.img
  truncate -s 4G "$img"
  "${@:3}" "$img" >/dev/null
  mkdir -p "$dir"
  mount -o loop "$img" "$dir"
  mounts+=("$dir")
}

unmount() {  # unmount DIR: one of ours, no longer to be unmounted at the end
  local m keep=()
  umount "$1"
  for m in "${mounts[@]}"; do [[ $m == "$1" ]] || keep+=("$m"); done
  mounts=("${keep[@]}")
}

loadavg_before=$(cut -d' ' -f1-3 /proc/loadavg)
commit=$(git -C "$top" rev-parse --short HEAD 2>/dev/null || echo unknown)
edited=$(git -C "$top" status --porcelain --untracked-files=no -- . ':!bench' 2>/dev/null | wc -l)
started=$(date +%s)

# The build tree's file system: a tree, then one flat directory.
bench ext4 ext4 "the build tree's file system" "$par/ext4"
base_type=$(findmnt -n -o FSTYPE -T "$par")
base_label="$base_type (the build tree's)"
if [[ $base_type == ext4 ]]; then
  dev=$(basename "$(findmnt -n -o SOURCE -T "$par")")
  if [[ $(cat "/sys/fs/ext4/$dev/journal_task" 2>/dev/null) == "<none>" ]]; then
    base_label="ext4, no journal (the build tree's)"
  fi
fi
fs_label[ext4]=$base_label
fs_short[ext4]=${base_label%% (*}
bench flat "flat directory" "one flat directory of $n files, on the build tree's file system" "$par/flat" flat
rm -rf "$par/flat"

mkdir -p "$par/tmpfs"
mount -t tmpfs -o size=4g tmpfs "$par/tmpfs"
mounts+=("$par/tmpfs")
bench tmpfs tmpfs "tmpfs (\`mount -t tmpfs -o size=4g\`)" "$par/tmpfs/t"
unmount "$par/tmpfs"

if command -v mkfs.xfs >/dev/null; then
  mount_image xfs "$par/xfs" mkfs.xfs -q -f
  bench xfs xfs "xfs (a 4 GiB image on the build tree's file system: \`mkfs.xfs\`, \`mount -o loop\`)" "$par/xfs/t"
  unmount "$par/xfs"
  rm -f "$par/xfs.img"
fi

mount_image ext4j "$par/ext4j" mkfs.ext4 -q -F -J size=128
bench ext4j "ext4 + journal" "ext4 with a 128 MiB journal (a 4 GiB image on the build tree's file system: \`mkfs.ext4 -J size=128\`, \`mount -o loop\`)" "$par/ext4j/t"
unmount "$par/ext4j"
rm -f "$par/ext4j.img"

# Peak resident size, fresh runs: the tree of N above, a flat directory, a
# chain near the path limit, a tree of LARGE entries and a flat directory of
# LARGE files.
rss_of() {  # rss_of DIR CONFIG
  restore "$1"
  run "$1" "$2" | awk '{ print $3 }'
}
declare -A rss
rss_rows=()
rss_row() {  # rss_row LABEL DIR
  rss_rows+=("$1")
  for c in j1 j8; do rss[$1 $c]=$(rss_of "$2" "$c"); done
}
rss_row "tree of $n entries" "$par/ext4"
make_trees "$par/flat" "$n" flat
rss_row "flat directory of $n files" "$par/flat"
rm -rf "$par/flat"
deep=$par/deep
make_deep "$deep"
(cd "$deep" && getfacl -R -p -n dst >dst.acl 2>/dev/null)
rss_row "chain $deep_length characters deep" "$deep"
rm -rf "$par/ext4"
echo "Making $large entries ..."
large_started=$(date +%s)
make_trees "$par/large" "$large"
large_made=$(($(date +%s) - large_started))
rss_row "tree of $large entries" "$par/large"
rm -rf "$par/large"
make_trees "$par/flat" "$large" flat
rss_row "flat directory of $large files" "$par/flat"
rm -rf "$par/flat"

loadavg_after=$(cut -d' ' -f1-3 /proc/loadavg)
took=$(($(date +%s) - started))

report=$top/bench/parallel.md
declare -A med j1med
{
  echo "## The parallel walk (-jN)"
  echo
  echo "Made by \`bench/parallel.sh $n $runs $large\` on $(date -u +%Y-%m-%d), $(nproc) cores,"
  echo "aclgraft built from commit $commit ($edited files outside bench/ edited beside it),"
  echo "$(uname -sr), in $((took / 60)) min $((took % 60)) s; load average $loadavg_before before and"
  echo "$loadavg_after after (the machine is shared: other builds and tests ran meanwhile)."
  echo "Trees of $n entries as bench/run.sh makes them, and one flat directory of"
  echo "$n files with the same kinds of lists. Each file system holds its own"
  echo "source and destination; before each timed run the file system writes out"
  echo "what the last left (\`sync -f\`)."
  echo "Times in seconds over $runs paired rounds: each configuration once a round,"
  echo "in turn (fresh, then re-run), the first of a round moving on by one each"
  echo "round. Speed-up: -j1's median over the row's median, from the same rounds."
  echo "\`plain\` is \`aclgraft -d -q\` without -j, the same code path as -j1."
  echo
  echo "File systems (\`findmnt -o SOURCE,FSTYPE,OPTIONS\`):"
  echo
  for fs in "${fs_names[@]}"; do
    [[ $fs == flat ]] && continue
    echo "- ${fs_label[$fs]}: \`${fs_mount[$fs]}\`"
  done
  echo
  echo "Speed-ups against -j1, wall medians (fresh / re-run):"
  echo
  echo "| file system | -j2 | -j4 | -j8 | -j15 | -j1 / plain |"
  echo "|---|---|---|---|---|---|"
  for fs in "${fs_names[@]}"; do
    row="| ${fs_short[$fs]} |"
    for kind in fresh again; do
      for c in "${configs[@]}"; do
        med[$c $kind]=$(printf '%s' "${wall[$fs $c $kind]}" | median 1)
      done
    done
    for c in j2 j4 j8 j15; do
      row+=" $(ratio "${med[j1 fresh]}" "${med[$c fresh]}") / $(ratio "${med[j1 again]}" "${med[$c again]}") |"
    done
    row+=" $(ratio "${med[j1 fresh]}" "${med[plain fresh]}") / $(ratio "${med[j1 again]}" "${med[plain again]}") |"
    echo "$row"
  done
  for fs in "${fs_names[@]}"; do
    echo
    echo "### ${fs_label[$fs]}"
    echo
    echo "| run | fresh min | fresh median | speed-up | cpu median | re-run min | re-run median | speed-up | cpu median |"
    echo "|---|---|---|---|---|---|---|---|---|"
    for kind in fresh again; do
      j1med[$kind]=$(printf '%s' "${wall[$fs j1 $kind]}" | median 1)
    done
    for c in "${configs[@]}"; do
      row="| ${cname[$c]} |"
      for kind in fresh again; do
        m=$(printf '%s' "${wall[$fs $c $kind]}" | median 1)
        row+=" $(printf '%s' "${wall[$fs $c $kind]}" | least 1) | $m | $(ratio "${j1med[$kind]}" "$m") | $(printf '%s' "${wall[$fs $c $kind]}" | median 2) |"
        eval "speed_${fs}_${c}_${kind}=$(ratio "${j1med[$kind]}" "$m")"
      done
      echo "$row"
    done
    echo
    echo "${fs_check[$fs]}"
  done
  echo
  echo "### Peak resident size"
  echo
  echo "KiB, fresh runs of \`aclgraft -jN -d -q\` on the build tree's file system (the"
  echo "tree of $large entries was made once for this, in $large_made s, and deleted;"
  echo "so was the flat directory of $large files):"
  echo
  echo "| tree | -j1 | -j8 |"
  echo "|---|---|---|"
  for row in "${rss_rows[@]}"; do echo "| $row | ${rss[$row j1]} | ${rss[$row j8]} |"; done
  echo
  echo "### Targets"
  echo
  echo "Against -j1 in the same rounds, medians of wall time."
  echo
  # verdict SPEED-UP TARGET: met, or missed by how much.
  verdict() {
    awk -v s="$1" -v t="$2" 'BEGIN {
      if (s >= t) printf "met (%.2fx)", s; else printf "missed by %.0f%% (%.2fx)", (1 - s / t) * 100, s }'
  }
  target_line() {  # target_line FS TARGET
    local f="speed_$1_j8_fresh" a="speed_$1_j8_again"
    [[ -n ${!f:-} ]] || { echo "- $1, -j8 at least $2x: not measured"; return; }
    echo "- ${fs_short[$1]}, -j8 at least $2x: fresh $(verdict "${!f}" "$2"), re-run $(verdict "${!a}" "$2")"
  }
  target_line ext4 5
  target_line tmpfs 5
  target_line xfs 3
  target_line flat 5
  if [[ -n ${speed_ext4j_j8_fresh:-} ]]; then
    echo "- (no target) ${fs_short[ext4j]}, -j8: fresh ${speed_ext4j_j8_fresh}x, re-run ${speed_ext4j_j8_again}x"
  fi
  line="- -j1 no slower than the plain run (within 5%):"
  for fs in "${fs_names[@]}"; do
    for kind in fresh again; do
      # speed_FS_plain_KIND is -j1's median over plain's: below 1, -j1 was faster.
      s="speed_${fs}_plain_${kind}"
      r=${!s}
      v=$(awk -v r="$r" 'BEGIN { if (r <= 1.05) printf "met"; else printf "missed by %.0f%%", (r - 1) * 100 }')
      line+=" ${fs_short[$fs]} ${kind/again/re-run} $r ($v);"
    done
  done
  echo "${line%;}."
  echo
  echo "(-j1 / plain, wall medians: below 1.00, -j1 was the faster of the two.)"
} >"$report"
cat "$report"
