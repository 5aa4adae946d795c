#!/bin/bash
# The parallel walk: aclgraft -j1, -j8 and -j15 and the parallel floor
# (bench/floor_parallel.c: the pairs made ahead, shared out over N threads)
# at 1, 8 and 15 threads, on three shapes of tree (directories of 30
# entries; one flat directory; deep and narrow) on the build tree's file
# system, tmpfs, and xfs and ext4 with a journal on loop images; fresh and
# re-run, in paired rounds (each configuration once a round, in turn, the
# first of a round moving on by one every round); medians. Once per shape and
# file system it checks that -j8 and the floor leave the destination equal to
# the source and that -j8's lines (-d, without -q) are -j1's byte for byte.
# On the build tree's file system it also counts each shape's system calls by
# name (perf stat on the kernel's system-call tracepoints: strace -c leaves
# out the calls it has no name for, the *xattrat ones among them), and
# measures the peak resident size and the most descriptors held at once of
# -j1 and -j8 at N and at LARGE entries. Writes bench/parallel.md.
#   bench/parallel.sh [N] [RUNS] [LARGE]   defaults: 100000, 5, 1000000
# Parts, for a quick run (each a list in the environment; the defaults):
#   SHAPES="tree flat deep"  FS="base tmpfs xfs ext4j"  EXTRAS="calls peaks"
# Other programs: ACLGRAFT=PATH measures that program instead of
# build-bench's (ACLGRAFT_FROM: what it was built from, for the report);
# BASELINE=PATH adds that program at -j1 to the rounds (BASELINE_FROM
# likewise), to hold -j1 against another build in the same rounds.
# REPORT=PATH writes the report there instead.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
n=${1:-100000}
runs=${2:-5}
large=${3:-1000000}
read -r -a shapes <<<"${SHAPES-tree flat deep}"
read -r -a filesystems <<<"${FS-base tmpfs xfs ext4j}"
extras=" ${EXTRAS-calls peaks} "
source "$top/bench/build.sh"
if [[ " ${filesystems[*]} " == *" xfs "* ]] && ! command -v mkfs.xfs >/dev/null; then
  echo "Installing: xfsprogs"
  { apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q xfsprogs; } ||
    echo "xfsprogs could not be installed: no xfs" >&2
fi
aclgraft=${ACLGRAFT:-$build/aclgraft}
baseline=${BASELINE:-}
floor=$build/bench/bench_floor_parallel
par=$build/parallel
report=${REPORT:-$top/bench/parallel.md}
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

configs=(j1 j8 j15 f1 f8 f15)
[[ -z $baseline ]] || configs+=(b1)
declare -A cname=([j1]="-j1" [j8]="-j8" [j15]="-j15" [f1]="floor, 1 thread"
                  [f8]="floor, 8 threads" [f15]="floor, 15 threads" [b1]="-j1, baseline")
declare -A shape_label=([tree]="tree of 30-entry directories" [flat]="flat directory"
                        [deep]="deep and narrow")
declare -A shape_arg=([tree]="" [flat]=flat [deep]=deep)

source "$top/bench/trees.sh"

# run DIR CONFIG: one timed run in DIR, after the file system has written out
# what the last one left; prints "wall cpu". The floor's own time is that of
# its pairs alone (it reads its list first).
run() {
  local result t=${2#?}
  sync -f "$1"
  case $2 in
    j*) result=$(cd "$1" && "$measure" "$aclgraft" "-j$t" -d -q src dst) ;;
    b*) result=$(cd "$1" && "$measure" "$baseline" "-j$t" -d -q src dst) ;;
    f*) result=$(cd "$1" && "$measure" "$floor" "$t" pairs) ;;
  esac
  if [[ ${result##* } != 0 ]]; then
    echo "${cname[$2]} failed in $1 (${result//$'\n'/; })" >&2
    return 1
  fi
  echo "${result%%$'\n'*}" | awk '{ print $1, $2 }'
}

median() {  # median of column $1 of stdin
  sort -g -k"$1","$1" | awk -v c="$1" '{ v[NR] = $c } END {
    printf "%.3f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
least() { sort -g -k"$1","$1" | awk -v c="$1" 'NR == 1 { printf "%.3f", $c }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# check DIR KEY: -j8 and the floor at 8 threads leave the destination equal
# to the source; -j8's lines (-d, without -q) fresh and re-run are -j1's byte
# for byte. Prints a sentence.
check() {
  local dir=$1 name=${2// /-} want got j status=0 lines say="" who
  want=$(canonical "$dir/src")
  for j in 1 8; do
    acl_restore "$dir" dst
    (cd "$dir" && "$aclgraft" -j$j -d src dst >"$par/fresh$j.out") || status=$?
    (cd "$dir" && "$aclgraft" -j$j -d src dst >"$par/again$j.out") || status=$?
    if ((status != 0)); then
      echo "aclgraft -j$j -d in $dir ended with status $status" >&2
      return 1
    fi
  done
  for who in "-j8" "the floor"; do
    if [[ $who == "the floor" ]]; then
      acl_restore "$dir" dst
      run "$dir" f8 >/dev/null
    fi
    got=$(canonical "$dir/dst")
    if [[ $got == "$want" ]]; then
      say+="$who left the destination equal to the source; "
    else
      mkdir -p "$kept"
      diff <(echo "$want") <(echo "$got") >"$kept/$name.${who// /-}.lists.diff" || true
      say+="**$who left the destination different from the source** ($(grep -c '^>' "$kept/$name.${who// /-}.lists.diff") entries; kept in \`$kept\`); "
    fi
  done
  lines=$(wc -l <"$par/fresh1.out")
  for kind in fresh again; do
    if cmp -s "$par/${kind}1.out" "$par/${kind}8.out"; then
      say+="${kind/again/re-run}: -j8's $lines lines equal -j1's byte for byte; "
    else
      mkdir -p "$kept"
      for j in 1 8; do cp "$par/${kind}$j.out" "$kept/$name.${kind}$j.out"; done
      say+="**${kind/again/re-run}: -j8's lines differ from -j1's** ($(wc -l <"$par/${kind}8.out") against $lines lines; kept in \`$kept\`); "
    fi
  done
  rm -f "$par"/*.out
  echo "${say%; }."
}

# The system calls counted, by name; the rest are "other".
call_names=(openat close getxattrat setxattrat removexattrat fgetxattr fsetxattr fremovexattr newfstatat
            newfstat statx getdents64 futex
            fchdir lgetxattr lsetxattr)
# calls DIR CONFIG KIND: one run counted; prints the total, then each named
# call's count. KIND fresh restores the destination first.
calls() {
  local events=(-e raw_syscalls:sys_enter) name t=${2#?} out=$par/perf.out
  for name in "${call_names[@]}"; do events+=(-e "syscalls:sys_enter_$name"); done
  [[ $3 == again ]] || acl_restore "$1" dst
  case $2 in
    j*) (cd "$1" && perf stat -x, -o "$out" "${events[@]}" "$aclgraft" "-j$t" -d -q src dst) ;;
    f*) (cd "$1" && perf stat -x, -o "$out" "${events[@]}" "$floor" "$t" pairs >/dev/null) ;;
  esac
  awk -F, '$3 ~ /sys_enter/ { printf "%s ", $1 }' "$out"
  echo
}

# peak DIR CONFIG: a fresh run's peak resident size (KiB) and most
# descriptors held at once; prints "rss fds".
peak() {
  local result
  acl_restore "$1" dst
  result=$(cd "$1" && "$measure" --fds "$aclgraft" "-${2}" -d -q src dst)
  [[ ${result##* } == 0 ]] || { echo "-$2 failed in $1 ($result)" >&2; return 1; }
  echo "$result" | awk '{ print $3, $4 }'
}

declare -A wall pairs_of calls_of peaks fs_label fs_short fs_mount fs_check
done_fs=()
done_shapes=()
peak_rows=()
# bench FS SHAPE DIR: the trees, the check, the paired rounds; on the build
# tree's file system the counts and peaks at N.
bench() {
  local fs=$1 shape=$2 dir=$3 key="$1 $2" r i c kind line t0
  t0=$(date +%s)
  echo "$fs, ${shape_label[$shape]}: making $n entries ..."
  make_trees "$dir" "$n" ${shape_arg[$shape]:+"${shape_arg[$shape]}"}
  pair_list "$dir"
  pairs_of[$shape]=$(wc -l <"$dir/pairs")
  fs_check[$key]=$(check "$dir" "$key")
  echo "$fs, $shape: ${fs_check[$key]}"
  for c in "${configs[@]}"; do for kind in fresh again; do wall[$key $c $kind]=""; done; done
  for ((r = 0; r < runs; r++)); do
    for ((i = 0; i < ${#configs[@]}; i++)); do
      c=${configs[(i + r) % ${#configs[@]}]}
      acl_restore "$dir" dst
      line=$(run "$dir" "$c")
      wall[$key $c fresh]+="$line"$'\n'
      line=$(run "$dir" "$c")
      wall[$key $c again]+="$line"$'\n'
    done
    echo "$fs, $shape: round $((r + 1)) of $runs"
  done
  if [[ $fs == base ]]; then
    if [[ $extras == *" calls "* ]]; then
      for c in j1 j8 f8; do
        for kind in fresh again; do calls_of[$shape $c $kind]=$(calls "$dir" "$c" "$kind"); done
      done
    fi
    if [[ $extras == *" peaks "* ]]; then peak_row "$shape" "$n" "$dir"; fi
  fi
  remove_tree "$dir"
  echo "$fs, $shape: $(($(date +%s) - t0)) s"
}

peak_row() {  # peak_row SHAPE N DIR
  peak_rows+=("$1 $2")
  for c in j1 j8; do peaks[$1 $2 $c]=$(peak "$3" "$c"); done
  peaks[$1 $2 pairs]=$(cd "$3" && find src | wc -l)
}

# mount_image DIR MKFS...: a 4 GiB image beside DIR made by MKFS, on DIR.
mount_image() {
  local dir=$1 img=$1.img
  truncate -s 4G "$img"
  "${@:2}" "$img" >/dev/null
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

invocation=""
for v in SHAPES FS EXTRAS; do [[ -z ${!v+set} ]] || invocation+="$v=\"${!v}\" "; done
loadavg_before=$(cut -d' ' -f1-3 /proc/loadavg)
commit=$(git -C "$top" rev-parse --short HEAD 2>/dev/null || echo unknown)
edited=$(git -C "$top" status --porcelain --untracked-files=no -- . ':!bench' 2>/dev/null | wc -l)
started=$(date +%s)

base_type=$(findmnt -n -o FSTYPE -T "$par")
base_short=$base_type
if [[ $base_type == ext4 ]]; then
  dev=$(basename "$(findmnt -n -o SOURCE -T "$par")")
  if [[ $(cat "/sys/fs/ext4/$dev/journal_task" 2>/dev/null) == "<none>" ]]; then
    base_short="ext4, no journal"
  fi
fi
fs_short=([base]=$base_short [tmpfs]=tmpfs [xfs]=xfs [ext4j]="ext4 + journal")
fs_label=([base]="$base_short (the build tree's)" [tmpfs]="tmpfs (\`mount -t tmpfs -o size=4g\`)"
          [xfs]="xfs (a 4 GiB image on the build tree's file system: \`mkfs.xfs\`, \`mount -o loop\`)"
          [ext4j]="ext4 with a 128 MiB journal (a 4 GiB image on the build tree's file system: \`mkfs.ext4 -J size=128\`, \`mount -o loop\`)")

for fs in "${filesystems[@]}"; do
  where=$par/$fs
  case $fs in
    base) mkdir -p "$where" ;;
    tmpfs) mkdir -p "$where" && mount -t tmpfs -o size=4g tmpfs "$where" && mounts+=("$where") ;;
    xfs)
      if ! command -v mkfs.xfs >/dev/null; then continue; fi
      mount_image "$where" mkfs.xfs -q -f ;;
    ext4j) mount_image "$where" mkfs.ext4 -q -F -J size=128 ;;
    *) echo "no such file system here: $fs (base, tmpfs, xfs, ext4j)" >&2; exit 2 ;;
  esac
  fs_mount[$fs]=$(findmnt -n -o SOURCE,FSTYPE,OPTIONS -T "$where" | tr -s ' ')
  done_fs+=("$fs")
  for shape in "${shapes[@]}"; do
    [[ -n ${shape_label[$shape]:-} ]] || { echo "no such shape: $shape (tree, flat, deep)" >&2; exit 2; }
    bench "$fs" "$shape" "$where/$shape"
  done
  if [[ $fs != base ]]; then unmount "$where"; fi
  rm -rf "$where" "$where.img"
done
done_shapes=("${shapes[@]}")

# The peaks at LARGE entries, each shape made once for it and deleted.
declare -A large_made
if [[ $extras == *" peaks "* ]]; then
  for shape in "${shapes[@]}"; do
    echo "Making $large entries, ${shape_label[$shape]} ..."
    t0=$(date +%s)
    make_trees "$par/large" "$large" ${shape_arg[$shape]:+"${shape_arg[$shape]}"}
    large_made[$shape]=$(($(date +%s) - t0))
    peak_row "$shape" "$large" "$par/large"
    remove_tree "$par/large"
  done
fi

loadavg_after=$(cut -d' ' -f1-3 /proc/loadavg)
took=$(($(date +%s) - started))

# med KEY CONFIG KIND [COLUMN]: the median of the rounds.
med() { printf '%s' "${wall[$1 $2 $3]}" | median "${4:-1}"; }
# verdict VALUE TARGET: met (VALUE at least TARGET), or missed by how much.
verdict() {
  awk -v s="$1" -v t="$2" 'BEGIN {
    if (s >= t) printf "met (%.2fx)", s; else printf "missed by %.0f%% (%.2fx)", (1 - s / t) * 100, s }'
}
speedup() { ratio "$(med "$1" j1 "$3")" "$(med "$1" "$2" "$3")"; }  # speedup KEY CONFIG KIND

{
  echo "## The parallel walk (-jN)"
  echo
  echo "Made by \`${invocation}bench/parallel.sh $n $runs $large\`"
  echo "on $(date -u +%Y-%m-%d), $(nproc) cores, $(uname -sr), in $((took / 60)) min $((took % 60)) s;"
  echo "load average $loadavg_before before and $loadavg_after after (the machine is shared:"
  echo "other builds and tests ran meanwhile)."
  if [[ -n ${ACLGRAFT:-} ]]; then
    echo "aclgraft: \`$ACLGRAFT\`, ${ACLGRAFT_FROM:-built elsewhere}; the bench's helpers from commit $commit."
  else
    echo "aclgraft built from commit $commit ($edited files outside bench/ edited beside it)."
  fi
  if [[ -n $baseline ]]; then
    echo "Baseline (\`-j1, baseline\`): \`$baseline\`, ${BASELINE_FROM:-built elsewhere}."
  fi
  echo
  echo "Shapes, each with the lists bench/run.sh gives (a third of the entries with"
  echo "named users, groups and a mask, three quarters of the directories with a"
  echo "default list; every destination list differs before a fresh run):"
  echo
  for shape in "${done_shapes[@]}"; do
    case $shape in
      tree) echo "- tree of 30-entry directories: $n entries, a fifth of them directories, breadth first (${pairs_of[$shape]} pairs with the root)" ;;
      flat) echo "- flat directory: $n files in one directory (${pairs_of[$shape]} pairs with the root)" ;;
      deep)
        read -r levels leaves dirs <<<"$(awk -v p="${pairs_of[$shape]}" 'BEGIN {
          d = (p - 1) / 3; t = log((d + 1) / 34) / log(2); printf "%d %d %d", t + 0.5, 2 ^ int(t + 0.5), d }')"
        echo "- deep and narrow: 3 entries in every directory; a binary top of $levels levels (two directories and a file each) whose $leaves leaves each start a chain of 32 directories (a directory and two files each, three files at the end): $((levels + 32)) levels of directories, $dirs directories, $((pairs_of[$shape] - 1)) entries (${pairs_of[$shape]} pairs with the root)" ;;
    esac
  done
  echo
  echo "The floor (bench/floor_parallel.c) takes the pairs listed ahead (source,"
  echo "destination, directory or not, parents first), hands them out in runs of"
  echo "1024 to whichever thread asks, and makes only the calls a pair needs: the"
  echo "source's access list read (a stat where it has none), the destination's read,"
  echo "compared and written where it differs; for a directory the same for the"
  echo "default lists. Every call names the entry by one component from its held"
  echo "parent (getxattrat, setxattrat); each thread holds the chain of directories"
  echo "above its pairs, as a walk would, and reopens it where its next run lies."
  echo "Its time is that of the pairs alone (the list read before its clock"
  echo "starts): no walk, no listing, no order, no lines."
  echo
  echo "Times in seconds, wall, over $runs paired rounds: each configuration once a"
  echo "round (fresh, then re-run), the first of a round moving on by one each round;"
  echo "before each timed run the file system writes out what the last left (\`sync -f\`)."
  echo "Each file system holds its own source and destination."
  echo
  echo "File systems (\`findmnt -o SOURCE,FSTYPE,OPTIONS\`):"
  echo
  for fs in "${done_fs[@]}"; do echo "- ${fs_label[$fs]}: \`${fs_mount[$fs]}\`"; done
  echo
  echo "### Speed-ups and the floor"
  echo
  echo "Medians, fresh / re-run. Speed-up: -j1's time over -jN's, in the same rounds."
  echo "Over the floor: -jN's time over the floor's at the same number of threads"
  echo "(1.00: as fast as the floor). The floor's own speed-up at the end."
  echo
  head="| shape | file system | -j8 speed-up | -j15 speed-up | -j1 over floor 1 | -j8 over floor 8 | -j15 over floor 15 | floor 8 speed-up | floor 15 speed-up |"
  rule="|---|---|---|---|---|---|---|---|---|"
  if [[ -n $baseline ]]; then head+=" -j1 over baseline -j1 |"; rule+="---|"; fi
  echo "$head"
  echo "$rule"
  for shape in "${done_shapes[@]}"; do
    for fs in "${done_fs[@]}"; do
      key="$fs $shape"
      row="| ${shape_label[$shape]} | ${fs_short[$fs]} |"
      for c in j8 j15; do row+=" $(speedup "$key" "$c" fresh) / $(speedup "$key" "$c" again) |"; done
      for t in 1 8 15; do
        row+=" $(ratio "$(med "$key" "j$t" fresh)" "$(med "$key" "f$t" fresh)") / $(ratio "$(med "$key" "j$t" again)" "$(med "$key" "f$t" again)") |"
      done
      for t in 8 15; do
        row+=" $(ratio "$(med "$key" f1 fresh)" "$(med "$key" "f$t" fresh)") / $(ratio "$(med "$key" f1 again)" "$(med "$key" "f$t" again)") |"
      done
      if [[ -n $baseline ]]; then
        row+=" $(ratio "$(med "$key" j1 fresh)" "$(med "$key" b1 fresh)") / $(ratio "$(med "$key" j1 again)" "$(med "$key" b1 again)") |"
      fi
      echo "$row"
    done
  done
  for shape in "${done_shapes[@]}"; do
    for fs in "${done_fs[@]}"; do
      key="$fs $shape"
      echo
      echo "### ${shape_label[$shape]}, ${fs_label[$fs]}"
      echo
      echo "| run | fresh min | fresh median | cpu median | re-run min | re-run median | cpu median |"
      echo "|---|---|---|---|---|---|---|"
      for c in "${configs[@]}"; do
        row="| ${cname[$c]} |"
        for kind in fresh again; do
          row+=" $(printf '%s' "${wall[$key $c $kind]}" | least 1) | $(med "$key" "$c" "$kind") | $(med "$key" "$c" "$kind" 2) |"
        done
        echo "$row"
      done
      echo
      echo "${fs_check[$key]}"
    done
  done
  if [[ $extras == *" calls "* && " ${done_fs[*]} " == *" base "* ]]; then
    echo
    echo "### System calls"
    echo
    echo "One run each on the build tree's file system, counted by \`perf stat\` on the"
    echo "kernel's tracepoints (raw_syscalls:sys_enter for all, syscalls:sys_enter_NAME"
    echo "for each named; the process's start among them). Per pair: all calls over"
    echo "the pairs; the rest are counts in the run."
    echo
    row="| shape | run | per pair |"
    rule="|---|---|---|"
    for name in "${call_names[@]}"; do row+=" $name |"; rule+="---|"; done
    echo "$row"
    echo "$rule"
    for shape in "${done_shapes[@]}"; do
      for c in j1 j8 f8; do
        for kind in fresh again; do
          read -r -a counts <<<"${calls_of[$shape $c $kind]}"
          row="| ${shape_label[$shape]} | ${cname[$c]}, ${kind/again/re-run} | $(awk -v a="${counts[0]}" -v b="${pairs_of[$shape]}" 'BEGIN { printf "%.2f", a / b }') |"
          for ((i = 1; i < ${#counts[@]}; i++)); do row+=" ${counts[i]} |"; done
          echo "$row"
        done
      done
    done
  fi
  if [[ $extras == *" peaks "* ]]; then
    echo
    echo "### Peak resident size and descriptors"
    echo
    echo "Fresh runs of \`aclgraft -jN -d -q\`; at $n entries on the file system of the"
    echo "rounds (the build tree's), at $large on the build tree's file system, made"
    echo "for this and deleted (made in:$(for s in "${done_shapes[@]}"; do printf ' %s %s s;' "$s" "${large_made[$s]:-?}"; done | sed 's/;$//'))."
    echo "Resident size in KiB (the kernel's peak); descriptors: the most open at"
    echo "once, the three standard ones among them, seen by counting /proc/PID/fd"
    echo "every 100 microseconds while it ran (a shorter peak can be missed)."
    echo
    echo "| shape | pairs | -j1 KiB | -j1 descriptors | -j8 KiB | -j8 descriptors |"
    echo "|---|---|---|---|---|---|"
    for row in "${peak_rows[@]}"; do
      read -r shape size <<<"$row"
      read -r r1 f1 <<<"${peaks[$shape $size j1]}"
      read -r r8 f8 <<<"${peaks[$shape $size j8]}"
      echo "| ${shape_label[$shape]} | ${peaks[$shape $size pairs]} | $r1 | $f1 | $r8 | $f8 |"
    done
  fi
  echo
  echo "### Targets"
  echo
  echo "Medians of wall time, against -j1 in the same rounds."
  echo
  target() {  # target SHAPE FS CONFIG KINDS GOAL
    local key="$2 $1" kind line=""
    [[ -n ${wall[$key j1 fresh]:-} ]] || return 0
    for kind in $4; do
      line+=" ${kind/again/re-run} $(verdict "$(speedup "$key" "$3" "$kind")" "$5"),"
    done
    echo "- ${shape_label[$1]}, ${fs_short[$2]}, ${cname[$3]} at least $5x:${line%,}"
  }
  for fs in base ext4j tmpfs; do target tree "$fs" j8 "fresh" 6; target tree "$fs" j8 "again" 5; done
  target tree xfs j8 "fresh again" 3.5
  target tree tmpfs j15 fresh 9
  for fs in "${done_fs[@]}"; do target flat "$fs" j8 "fresh again" 7; done
  for fs in "${done_fs[@]}"; do target deep "$fs" j8 "fresh again" 3.5; done
  # Every row at once: -j15 faster than -j8, no -jN slower than -j1, -jN
  # within 1.25 of the floor at 8 threads.
  faster="" slower="" near="" within=""
  for shape in "${done_shapes[@]}"; do
    for fs in "${done_fs[@]}"; do
      key="$fs $shape"
      for kind in fresh again; do
        where="${shape_label[$shape]}, ${fs_short[$fs]}, ${kind/again/re-run}"
        a=$(med "$key" j8 "$kind") b=$(med "$key" j15 "$kind")
        awk -v a="$a" -v b="$b" 'BEGIN { exit !(b < a) }' || faster+="; $where (-j8 $a s, -j15 $b s)"
        for c in j8 j15; do
          s=$(speedup "$key" "$c" "$kind")
          awk -v s="$s" 'BEGIN { exit !(s < 1) }' && slower+="; $where ${cname[$c]} ${s}x"
        done
        r=$(ratio "$(med "$key" j8 "$kind")" "$(med "$key" f8 "$kind")")
        awk -v r="$r" 'BEGIN { exit !(r > 1.25) }' && near+="; $where $r"
        if [[ -n $baseline ]]; then
          r=$(ratio "$(med "$key" j1 "$kind")" "$(med "$key" b1 "$kind")")
          awk -v r="$r" 'BEGIN { exit !(r > 1.05) }' && within+="; $where $r"
        fi
      done
    done
  done
  outcome() { if [[ -n $1 ]]; then echo "missed on ${1#; }"; else echo met; fi; }
  echo "- -j15 faster than -j8 on every shape and file system: $(outcome "$faster")"
  echo "- no thread count slower than -j1: $(outcome "$slower")"
  echo "- -j8 within 1.25 of the floor at 8 threads: $(outcome "$near")"
  if [[ -n $baseline ]]; then
    echo "- -j1 within 5% of the baseline's -j1 (its time over the baseline's): $(outcome "$within")"
  fi
} >"$report"
cat "$report"
