#!/bin/bash
# The benchmark: aclgraft against the standard Linux idiom (getfacl -R piped
# into setfacl --restore), the path-based system-call floor (bench/floor.c)
# and the descriptor-relative floor (bench/floor_at.c), on the same trees,
# fresh and re-run, in paired rounds (every tool once per round, in turn);
# aclgraft also as on a kernel without the *xattrat calls. Then system calls
# per entry, and aclgraft's peak resident size at two sizes and at a depth
# near the path limit. Last, bench/parallel.sh: the parallel walk (-jN)
# against -j1 and against the parallel floor, on three shapes and several
# file systems, whose section (bench/parallel.md) ends the report. Writes
# bench/README.md.
#   bench/run.sh [N] [RUNS]      defaults: 100000 entries, 5 rounds
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
n=${1:-100000}
runs=${2:-5}
source "$top/bench/build.sh"
aclgraft=$build/aclgraft
work=$build/work
rm -rf "$work" && mkdir -p "$work"
cd "$work"

source "$top/bench/trees.sh"

# The idiom copies lists only: the owner and group lines are dropped (setfacl
# would apply them), and only names that are src itself or lie below it are
# renamed.
idiom='getfacl -R -p -n src 2>/dev/null | grep -v -e "^# owner: " -e "^# group: " |
  sed -E "s@^# file: src(/|\$)@# file: dst\\1@" | setfacl --restore=-'
declare -A tool_cmd=(
  [aclgraft]="$aclgraft -d -q src dst"
  [fallback]="$build/bench/bench_without_xattrat $aclgraft -d -q src dst"
  [idiom]="sh -c '$idiom'"
  [floor]="$build/bench/bench_floor src dst"
  [floor_at]="$build/bench/bench_floor_at src dst"
)
tools=(aclgraft fallback idiom floor floor_at)
declare -A label=([aclgraft]="aclgraft" [fallback]="aclgraft, fallback (no *xattrat)"
                  [idiom]="idiom" [floor]="floor (paths)" [floor_at]="floor (descriptors)")

# run TOOL: one timed run in the tree of $n entries; prints "wall cpu user
# system" (cpu: user and system time together).
run() {
  local result wall user system rest
  result=$(cd "$work/n$n" && eval "$measure --split ${tool_cmd[$1]}")
  [[ ${result##* } == 0 ]] || { echo "$1 failed: $result" >&2; exit 1; }
  read -r wall user system rest <<<"$result"
  awk -v w="$wall" -v u="$user" -v s="$system" 'BEGIN { printf "%s %.4f %s %s\n", w, u + s, u, s }'
}

stats() {  # min and median of column $1 of stdin
  sort -g -k"$1","$1" | awk -v c="$1" '{ v[NR] = $c } END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.3f %.3f", v[1], m }'
}

echo "Making $n entries ..."
make_trees "$work/n$n" "$n"
want=$(canonical "$work/n$n/src" | sed 's/^/x/')
declare -A fresh again
for tool in "${tools[@]}"; do fresh[$tool]="" again[$tool]=""; done
for ((r = 0; r < runs; r++)); do
  for tool in "${tools[@]}"; do
    (cd "$work/n$n" && setfacl --restore=dst.acl)
    fresh[$tool]+="$(run "$tool")"$'\n'
    again[$tool]+="$(run "$tool")"$'\n'
    if ((r == 0)); then
      got=$(canonical "$work/n$n/dst" | sed 's/^/x/')
      [[ $got == "$want" ]] || { echo "$tool left the destination different from the source" >&2; exit 1; }
      echo "$tool: destination equals source"
    fi
  done
done

# System calls per entry of a fresh run (strace counts every call, those it
# has no name for included).
calls_per_entry() {  # calls_per_entry TOOL
  (cd "$work/n$n" && setfacl --restore=dst.acl &&
    eval "strace -f -qq -o '$work/trace' ${tool_cmd[$1]}")
  awk -v n="$n" 'END { printf "%.2f", NR / n }' "$work/trace"
}
declare -A calls
for tool in aclgraft fallback floor floor_at; do calls[$tool]=$(calls_per_entry "$tool"); done

rss_of() {  # rss_of DIR: aclgraft's peak resident size in KiB over DIR's trees
  (cd "$1" && "$measure" "$aclgraft" -d -q src dst) | awk '{ print $3 }'
}
make_trees "$work/n1000" 1000
rss_small=$(rss_of "$work/n1000")
rss_large=$(rss_of "$work/n$n")
deep=$work/deep
make_deep "$deep"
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
  echo "fresh run and equals the source before a re-run. Times in seconds over"
  echo "$runs paired rounds (each tool once a round, in turn)."
  echo
  echo "| tool | case | wall min | wall median | cpu min | cpu median | user median | system median |"
  echo "|---|---|---|---|---|---|---|---|"
  for tool in "${tools[@]}"; do
    for kind in fresh again; do
      declare -n data=$kind
      read -r wmin wmed <<<"$(printf '%s' "${data[$tool]}" | stats 1)"
      read -r cmin cmed <<<"$(printf '%s' "${data[$tool]}" | stats 2)"
      read -r _ umed <<<"$(printf '%s' "${data[$tool]}" | stats 3)"
      read -r _ smed <<<"$(printf '%s' "${data[$tool]}" | stats 4)"
      echo "| ${label[$tool]} | ${kind/again/re-run} | $wmin | $wmed | $cmin | $cmed | $umed | $smed |"
      eval "${tool}_${kind}_wall=$wmed"
    done
  done
  echo
  echo "Ratios of medians, wall time (targets: descriptor floor 1.2, path floor 1.0, idiom 0.8):"
  echo
  echo "| ratio | fresh | re-run |"
  echo "|---|---|---|"
  ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
  for base in floor_at floor idiom; do
    for who in aclgraft fallback; do
      a_fresh=${who}_fresh_wall a_again=${who}_again_wall b_fresh=${base}_fresh_wall b_again=${base}_again_wall
      echo "| ${label[$who]} / ${label[$base]} | $(ratio "${!a_fresh}" "${!b_fresh}") | $(ratio "${!a_again}" "${!b_again}") |"
    done
  done
  echo
  # Each target for aclgraft itself: met, or by how much it is missed.
  declare -A target=([floor_at]=1.2 [floor]=1.0 [idiom]=0.8)
  verdict() {  # verdict TIME BASE-TIME TARGET
    awk -v a="$1" -v b="$2" -v t="$3" 'BEGIN {
      r = a / b; if (r <= t) printf "met"; else printf "missed by %.0f%%", (r / t - 1) * 100 }'
  }
  echo "Targets for aclgraft:"
  echo
  for base in floor_at floor idiom; do
    b_fresh=${base}_fresh_wall b_again=${base}_again_wall
    echo "- ${label[$base]}, at most ${target[$base]}: fresh $(verdict "$aclgraft_fresh_wall" "${!b_fresh}" "${target[$base]}"), re-run $(verdict "$aclgraft_again_wall" "${!b_again}" "${target[$base]}")"
  done
  echo
  echo "System calls per entry, fresh run (strace -f): aclgraft ${calls[aclgraft]},"
  echo "fallback ${calls[fallback]}, floor (paths) ${calls[floor]}, floor (descriptors) ${calls[floor_at]}."
  echo
  echo "Peak resident size of \`aclgraft -d -q\`: $rss_small KiB at 1000 entries,"
  echo "$rss_large KiB at $n entries, $rss_deep KiB for a chain $deep_length characters deep."
  cat <<'NOTES'

What aclgraft does per entry. A file pair: the source's access list read
(getxattrat; a stat only when the source has no list of its own and its
mode is its list), the destination's access list and its default list read
(getxattrat; a file has no default list and gives ENODATA), and the write
(setxattrat) only when they differ; there is no separate check of the
destination before the write. A directory pair adds its default lists (the
source's read, the destination's written or removed when they differ) and
one stat of the destination directory before the walk descends into it (a
link there is refused before anything below it is touched). The walk holds
one descriptor per directory level of each tree, per thread.
Against the descriptor floor, which reads the source and writes the
destination and nothing else, that is two reads more per file (the
destination's two lists) and three calls more per directory (its two lists
and the stat). Where a target is missed on a fresh run, the difference is
those calls, in the system time, and aclgraft's own work (the walk, the
pairing, comparing the lists), in the user time: the table's last two
columns. The reads are what makes a re-run cost reads only, where the
floors and the idiom write every list again. The descriptor floor checks
nothing and compares nothing; like aclgraft it offers the kernel a 1 KiB
buffer first and grows it on ERANGE. The path floor follows links anywhere
in a name. The idiom is two processes working at once (getfacl and
setfacl): its wall time is shorter than its CPU time, which aclgraft's
stays well below.
The fallback row is the way taken on kernels without the *xattrat calls
(before Linux 6.13): the process stands in the held parent directory
(fchdir, into the source's and then the destination's) and reads and writes
the bare entry name with lgetxattr and lsetxattr.
NOTES
} >"$report"

# The parallel walk against -j1, on several file systems: its own section.
bash "$top/bench/parallel.sh" "$n" "$runs"
{ echo; cat "$top/bench/parallel.md"; } >>"$report"
cat "$report"
