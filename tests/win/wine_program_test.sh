#!/bin/bash
# The real aclgraft.exe on real files under Wine, one case per call:
#   wine_program_test.sh CASE WINE_RUN ACLGRAFT_EXE TOOL_DIR
# DACLs are compared as the system reads them back (print_dacl), message texts
# as the system gives them (print_message): Wine is not Windows, and neither
# its texts nor its listing order are relied on.
set -u
case_name=$1 run=$2 exe=$3 tools=$4
cases=$(cd "$(dirname "$0")/.." && pwd)/command_line_cases.txt
work=$(mktemp -d "${TMPDIR:-/tmp}/aclgraft-wine-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/t" && cd "$work/t" || exit 1
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Runs a Windows program; its output, without carriage returns, in $out
# (trailing line breaks kept), its exit status in $status.
win() {
  "$run" "$@" </dev/null >"$work/out" 2>"$work/err"
  status=$?
  out=$(tr -d '\r' <"$work/out"; echo x)
  out=${out%x}
}
aclgraft() { win "$exe" "$@"; }
dacl() { win "$tools/print_dacl.exe" "$@"; echo "$out"; }
# The system's text for an error code, line break and all, in $msg.
text() { win "$tools/print_message.exe" "$1"; msg=$out; }

expect() {  # expect STATUS OUTPUT DESCRIPTION
  [[ $status == "$1" ]] || fail "$3: status $status, wanted $1 (stderr: $(head -c 300 "$work/err"))"
  [[ $out == "$2" ]] || fail "$3: output [$out], wanted [$2]"
}

same_dacl() { [[ $(dacl "$1") == $(dacl "$2") ]] || fail "DACL of $2 is not that of $1"; }
other_dacl() { [[ $(dacl "$1") != $(dacl "$2") ]] || fail "set-up: $1 and $2 already agree"; }

usage=$'Syntax: Aclgraft [-d -q -e] <from> <to>\n'

case $case_name in
  command_line)
    # The table every command-line test reads; the Windows columns.
    touch a b
    expand() {  # n{261} and the like: the character, that many times
      local text=$1 out=""
      while [[ $text =~ ^(.*)(.)\{([0-9]+)\}(.*)$ ]]; do
        text=${BASH_REMATCH[1]}
        out=$(printf "%${BASH_REMATCH[3]}s" "" | tr ' ' "${BASH_REMATCH[2]}")${BASH_REMATCH[4]}$out
      done
      printf '%s' "$text$out"
    }
    rows=0
    while IFS='|' read -r args _ _ _ _ want_status want_out; do
      [[ -z $args$want_status || $args == '#'* ]] && continue
      rows=$((rows + 1))
      # Windows starts no program whose command line passes 32,767
      # characters: the refusal of such an operand is the unit test's.
      (($(expand "$args" | wc -c) > 32000)) && continue
      argv=()
      if [[ -n $args ]]; then
        read -r -a words <<<"$args"
        for word in "${words[@]}"; do
          [[ $word == "''" ]] && word=""
          argv+=("$(expand "$word")")
        done
      fi
      aclgraft "${argv[@]}"
      want=${want_out//'{usage}'/$usage}
      want=$(expand "${want//\\n/$'\n'}"; echo x)
      expect "$want_status" "${want%x}" "aclgraft $args"
    done <"$cases"
    ((rows > 0)) || fail "no rows read from $cases"
    ;;
  copy_one_pair)
    touch a b && chmod 600 a && chmod 644 b
    other_dacl a b
    aclgraft a b
    expect 0 $'a - b\n' "one pair"
    same_dacl a b
    ;;
  descent_post_order)
    mkdir -p src/d/s dst/d/s && touch src/d/s/f dst/d/s/f
    chmod 700 src/d src/d/s && chmod 600 src/d/s/f
    chmod 755 dst/d dst/d/s && chmod 644 dst/d/s/f
    other_dacl src/d/s/f dst/d/s/f
    aclgraft -d 'src\*' 'dst\*'
    expect 0 $'src\\d\\s\\f - dst\\d\\s\\f\nsrc\\d\\s - dst\\d\\s\nsrc\\d - dst\\d\n' "-d"
    for name in d d/s d/s/f; do same_dacl "src/$name" "dst/$name"; done
    ;;
  named_directory)
    mkdir -p src/e dst/e && chmod 700 src src/e && chmod 755 dst dst/e
    other_dacl src dst
    aclgraft /d src dst
    expect 0 $'src\\e - dst\\e\nsrc - dst\n' "/d on a named directory"
    same_dacl src dst
    ;;
  quiet_and_continue)
    mkdir src dst && touch src/a src/b src/c dst/a dst/c
    chmod 600 src/a src/c && chmod 644 dst/a dst/c
    text 2
    aclgraft -q -e 'src\*' 'dst\*'
    expect 1 "Error writing descriptor to dst\\b: $msg"$'\n' "-q -e"
    same_dacl src/a dst/a
    same_dacl src/c dst/c
    ;;
  missing_destination)
    touch a
    text 3
    aclgraft a 'nothere\b'
    expect 1 "Error writing descriptor to nothere\\b: $msg"$'\n' "missing directory"
    text 2
    aclgraft /e a zz
    expect 1 "Error writing descriptor to zz: $msg"$'\n' "missing file"
    ;;
  cannot_find)
    mkdir src
    aclgraft 'src\*.none' 'dst\*'
    expect 1 $'Cannot find file "src\\*.none"\n' "no match"
    aclgraft -e 'src\*.none' 'dst\*'
    expect 1 $'Cannot find file "src\\*.none"\n' "no match with -e"
    ;;
  wildcard_mismatch)
    mkdir src dst && touch src/a.txt dst/a.txt && chmod 600 src/a.txt
    aclgraft 'src\*.txt' 'dst\?.txt'
    expect 1 $'The two sets of wildcards "src\\*.txt" and "dst\\?.txt" do not match\n' "mismatch"
    other_dacl src/a.txt dst/a.txt
    ;;
  slashes_and_drives)
    # Wine's Z: is the Unix root, and a program started from a Unix directory
    # has that directory as Z:'s current one.
    mkdir -p fs/in fs/out elsewhere && touch fs/in/a fs/in/b.txt fs/out/a fs/out/b.txt elsewhere/a
    top="Z:$(pwd)"
    reset() { chmod 600 fs/in/a fs/in/b.txt && chmod 644 fs/out/a fs/out/b.txt; }
    reset
    outside=$(dacl fs/out elsewhere/a)
    while IFS='|' read -r cwd from to lines; do
      reset
      other_dacl fs/in/a fs/out/a
      (cd "$cwd" && "$run" "$exe" "${from//@/$top}" "${to//@/$top}" </dev/null >"$work/out" 2>&1)
      status=$?
      out=$(tr -d '\r' <"$work/out"; echo x)
      out=${out%x}
      want=${lines//@/$top}
      want=${want//\\n/$'\n'}  # only "\n" is an escape here: the names hold backslashes
      expect 0 "$want" "from $cwd: aclgraft $from $to"
      same_dacl fs/in/b.txt fs/out/b.txt
      [[ $(dacl fs/out elsewhere/a) == "$outside" ]] || fail "$from: wrote outside the matches"
    done <<'ROWS'
elsewhere|@/fs/in/*|@/fs/out/*|@/fs/in/a - @/fs/out/a\n@/fs/in/b.txt - @/fs/out/b.txt\n
elsewhere|@\fs/in\*.txt|@/fs\out/*.txt|@\fs/in\b.txt - @/fs\out/b.txt\n
fs|Z:in\*.txt|Z:out\*|Z:in\b.txt - Z:out\b.txt\n
fs/in|Z:*.txt|Z:../out/*.txt|Z:b.txt - Z:../out/b.txt\n
ROWS
    ;;
  names_in_any_script)
    mkdir in out
    names=(Ωμέγα.txt 名前.txt 😀.txt)
    for name in "${names[@]}"; do touch "in/$name" "out/$name"; done
    chmod 600 in/* && chmod 644 out/*
    other_dacl "in/${names[1]}" "out/${names[1]}"
    aclgraft -e 'in\*' 'out\*'
    [[ $status == 0 ]] || fail "names in any script: status $status: $out"
    for name in "${names[@]}"; do
      [[ $out == *"in\\$name - out\\$name"$'\n'* ]] || fail "no line for $name in [$out]"
      same_dacl "in/$name" "out/$name"
    done
    ;;
  directory_name_at_the_limit)
    # "src\" and 255 characters: the directory's name and its search's
    # pattern, once past the limit of 260, are one more directory pair.
    long=$(printf 'x%.0s' {1..255})
    mkdir -p "src/$long" "dst/$long" && touch "src/$long/f" "dst/$long/f"
    chmod 700 "src/$long" "src/$long/f" && chmod 755 "dst/$long" && chmod 644 "dst/$long/f"
    aclgraft -d -e src dst
    expect 0 "src\\$long\\f - dst\\$long\\f"$'\n'"src\\$long - dst\\$long"$'\n'$'src - dst\n' "-d -e"
    same_dacl "src/$long" "dst/$long"
    same_dacl "src/$long/f" "dst/$long/f"
    ;;
  long_names)
    # Chains whose full names pass 260 and 2,000 characters, and the
    # operands that name their foot: typed plainly, in the \\?\ form and
    # in another letter case. At the foot, names Win32 rewrites ("t." beside
    # t, "u " beside u): each pair lands on its own entry.
    for levels in 2 10; do
      chain=""
      for ((i = 1; i <= levels; i++)); do chain+="/$(printf 'c%.0s' {1..199})$i"; done
      win_chain=${chain//\//\\}
      rm -rf src dst && mkdir -p "src$chain" "dst$chain"
      for t in src dst; do touch "$t$chain/f" "$t$chain/t." "$t$chain/t" "$t$chain/u " "$t$chain/u"; done
      chmod 600 "src$chain/f" "src$chain/t." "src$chain/u " && chmod 700 "src$chain"
      chmod 640 "src$chain/t" "src$chain/u"
      chmod 644 "dst$chain/f" "dst$chain/t." "dst$chain/t" "dst$chain/u " "dst$chain/u"
      aclgraft -d -q src dst
      expect 0 "" "-d over $levels levels"
      for name in f t. t "u " u; do same_dacl "src$chain/$name" "dst$chain/$name"; done
      same_dacl "src$chain" "dst$chain"
      chmod 644 "dst$chain/f" "dst$chain/t." "dst$chain/t"
      aclgraft "src$win_chain\\t." "dst$win_chain\\t."
      expect 0 "src$win_chain\\t. - dst$win_chain\\t."$'\n' "plain operand, $levels levels"
      [[ $(dacl "dst$chain/t") != $(dacl "src$chain/t.") ]] || fail "t was written for t."
      same_dacl "src$chain/t." "dst$chain/t."
      here=$(winepath -w "$PWD" 2>/dev/null)
      aclgraft "\\\\?\\$here\\src$win_chain\\f" "\\\\?\\$here\\dst$win_chain\\f"
      expect 0 "\\\\?\\$here\\src$win_chain\\f - \\\\?\\$here\\dst$win_chain\\f"$'\n' "\\\\?\\ operand, $levels levels"
      same_dacl "src$chain/f" "dst$chain/f"
      chmod 644 "dst$chain/f"
      upper=${win_chain^^}
      aclgraft "SRC$upper\\F" "DST$upper\\F"
      # The source's last component is the listing's, as the file system holds it.
      expect 0 "SRC$upper\\f - DST$upper\\F"$'\n' "operand in upper case, $levels levels"
      same_dacl "src$chain/f" "dst$chain/f"
    done
    ;;
  link_in_the_middle)
    # Wine shows a Unix link to a directory as a reparse point that is no
    # name surrogate, so the walk descends into it; the write, which opens the
    # entry itself and finds it elsewhere than its name says, refuses it.
    mkdir -p src/sub outside dst && touch src/sub/f outside/f
    chmod 600 src/sub/f && chmod 644 outside/f && ln -s ../outside dst/sub
    before=$(dacl outside/f)
    text 681
    # Wine has no text for it: the program tells it with Windows' own words.
    [[ $msg == "<unknown error>" ]] && msg="The create operation stopped after reaching a symbolic link."
    aclgraft -d -e src dst
    expect 1 "Error writing descriptor to dst\\sub\\f: $msg"$'\n'"Error writing descriptor to dst\\sub: $msg"$'\n'$'src - dst\n' "a link in the middle"
    [[ $(dacl outside/f) == "$before" ]] || fail "wrote through the link"
    ;;
  rewritten_names)
    # Names that Win32 rewrites (a trailing dot or space dropped, "..."
    # resolved), each beside the name it would become: every pair lands on
    # its own entry, and nothing that no pattern named changes. Each row:
    # the patterns, the names they match and the names beside them that they
    # do not (comma-separated). The first name is made 600 in src and 644 in
    # dst, every other the other way round.
    while IFS='|' read -r from to matched others; do
      rm -rf src dst && mkdir src dst && chmod 700 src && chmod 755 dst
      IFS=, read -r -a list <<<"$matched"
      IFS=, read -r -a beside <<<"$others"
      for name in "${list[@]}" "${beside[@]}"; do touch "src/$name" "dst/$name"; done
      chmod 600 "src/${list[0]}" && chmod 644 "dst/${list[0]}"
      for name in "${list[@]:1}" "${beside[@]}"; do chmod 644 "src/$name" && chmod 600 "dst/$name"; done
      other_dacl "src/${list[0]}" "dst/${list[0]}"
      unnamed=$(dacl dst "${beside[@]/#/dst/}")
      aclgraft "$from" "$to"
      [[ $status == 0 ]] || fail "$from: status $status: $out"
      for name in "${list[@]}"; do
        [[ $out == *"src\\$name - dst\\$name"$'\n'* ]] || fail "$from: no line for [$name] in [$out]"
        same_dacl "src/$name" "dst/$name"
      done
      [[ $(wc -l <<<"$out") == $((${#list[@]} + 1)) ]] || fail "$from: lines [$out]"
      [[ $(dacl dst "${beside[@]/#/dst/}") == "$unnamed" ]] || fail "$from: wrote where no pattern named"
    done <<'ROWS'
src\foo?|dst\foo?|foo.|foo
src\..?|dst\..?|...|
src\*|dst\*|t ,t|
src\*|dst\*|x. ,x.,x|
ROWS
    ;;
  rewritten_names_descent)
    # The same below a descent: directories x. beside x, "..." and "t ",
    # each with a file of its own. Sources 700 and 600, destinations 755
    # and 644, but x, whose pair goes the other way.
    for top in src dst; do
      mkdir -p "$top/x." "$top/x" "$top/..." "$top/t "
      for dir in x. x ... 't '; do touch "$top/$dir/in_$dir"; done
    done
    chmod 700 src && chmod 755 dst
    for dir in x. ... 't '; do
      chmod 700 "src/$dir" && chmod 600 "src/$dir/in_$dir"
      chmod 755 "dst/$dir" && chmod 644 "dst/$dir/in_$dir"
    done
    chmod 755 src/x && chmod 644 src/x/in_x && chmod 700 dst/x && chmod 600 dst/x/in_x
    parent=$(dacl dst)
    aclgraft -d 'src\*' 'dst\*'
    [[ $status == 0 ]] || fail "-d: status $status: $out"
    for dir in x. x ... 't '; do
      for name in "$dir" "$dir/in_$dir"; do
        [[ $out == *"src\\${name/\//\\} - dst\\${name/\//\\}"$'\n'* ]] || fail "no line for [$name] in [$out]"
        same_dacl "src/$name" "dst/$name"
      done
    done
    [[ $(wc -l <<<"$out") == 9 ]] || fail "-d: lines [$out]"
    [[ $(dacl dst) == "$parent" ]] || fail "-d: wrote onto dst itself"
    ;;
  short_name_destination)
    # A destination typed by its short name is the entry itself, no link.
    mkdir -p src/temporarydir dst/temporarydir
    touch src/averylongname.txt dst/averylongname.txt src/temporarydir/f dst/temporarydir/f
    chmod 600 src/averylongname.txt src/temporarydir/f && chmod 700 src/temporarydir
    chmod 644 dst/averylongname.txt dst/temporarydir/f && chmod 755 dst/temporarydir
    win "$tools/print_short_name.exe" 'dst\averylongname.txt' 'dst\temporarydir'
    read -r -d '' file dir <<<"$out"
    [[ $file != averylongname.txt && $dir != temporarydir ]] || fail "set-up: short names [$out]"
    aclgraft 'src\averylongname.txt' "dst\\$file"
    expect 0 "src\\averylongname.txt - dst\\$file"$'\n' "a file by its short name"
    same_dacl src/averylongname.txt dst/averylongname.txt
    aclgraft -d 'src\temporarydir' "dst\\$dir"
    expect 0 "src\\temporarydir\\f - dst\\$dir\\f"$'\n'"src\\temporarydir - dst\\$dir"$'\n' "a directory by its short name"
    same_dacl src/temporarydir/f dst/temporarydir/f
    same_dacl src/temporarydir dst/temporarydir
    ;;
  drive_roots)
    # Two drive letters mapped to scratch folders; every run starts in X:\sub
    # with Y:\sub as Y:'s current directory.
    prefix=$("$run" --prefix)
    for letter in x y; do
      mkdir -p "$letter/sub" && touch "$letter/a"
      ln -sfn "$work/t/$letter" "$prefix/dosdevices/$letter:"
    done
    trap 'rm -f "$prefix/dosdevices/x:" "$prefix/dosdevices/y:"; rm -rf "$work"' EXIT
    program=Z:${exe//\//\\}
    reset() { chmod 755 x && chmod 700 x/sub y && chmod 755 y/sub && chmod 600 x/a && chmod 644 y/a; }
    reset
    other_dacl x y
    other_dacl x/sub y/sub
    # A root is that root; "X:" alone stays the drive's current directory.
    while IFS='|' read -r args lines pairs untouched; do
      reset
      before=$(dacl $untouched)
      win cmd /c "cd /d X:\\sub && cd Y:\\sub && $program $args"
      [[ $status == 0 ]] || fail "$args: status $status: $out"
      # Each line begins as given (the core's name for Y:\ itself is its own).
      for line in $lines; do
        [[ $'\n'$out == *$'\n'"${line//+/ - }"* ]] || fail "$args: no line [$line] in [$out]"
      done
      for pair in $pairs; do same_dacl "x${pair#.}" "y${pair#.}"; done  # x/NAME onto y/NAME
      [[ $(dacl $untouched) == "$before" ]] || fail "$args: wrote onto $untouched"
    done <<'ROWS'
X:\ Y:\|X:\+Y:\|.|y/sub y/a
-d -e X:/ Y:/|X:/a+Y:/a X:/sub+Y:/sub X:/+Y:/|. ./a ./sub|
X: Y:|X:+Y:|./sub|y y/a
ROWS
    ;;
  rerun_and_dry_run)
    # a and d/f differ, b and d agree. Wine turns a DACL write into a chmod,
    # which moves the change time even when the mode stays: an entry whose
    # change time stayed was not written.
    mkdir -p src/d dst/d && touch src/a src/b src/d/f dst/a dst/b dst/d/f
    chmod 600 src/a src/d/f && chmod 644 dst/a dst/d/f src/b dst/b && chmod 755 src/d dst/d
    snapshot() { stat -c '%n %a %z' dst dst/a dst/b dst/d dst/d/f; }
    sorted() { sort <<<"$out" | grep .; }
    before=$(snapshot)
    aclgraft -n -d 'src\*' 'dst\*'
    [[ $status == 3 && $(sorted) == $'src\\a - dst\\a\nsrc\\d\\f - dst\\d\\f' ]] ||
      fail "-n: status $status, output [$out]"
    [[ $(snapshot) == "$before" ]] || fail "-n changed the destination"
    aclgraft -d 'src\*' 'dst\*'
    [[ $status == 0 && $(wc -l <<<"$out") == 5 ]] || fail "run: status $status, output [$out]"
    for name in a b d d/f; do same_dacl "src/$name" "dst/$name"; done
    copied=$(snapshot)
    aclgraft -d 'src\*' 'dst\*'
    [[ $status == 0 && $(wc -l <<<"$out") == 5 ]] || fail "re-run: status $status, output [$out]"
    [[ $(snapshot) == "$copied" ]] || fail "the re-run wrote equal DACLs"
    aclgraft -n -d 'src\*' 'dst\*'
    expect 0 "" "-n after the run"
    # A failure under -n outweighs a difference.
    mkdir other && touch other/a && chmod 644 other/a
    text 2
    aclgraft -n -e 'src\?' 'other\?'
    [[ $status == 1 && $out == *$'src\\a - other\\a\n'* &&
       $out == *"Error writing descriptor to other\\b: $msg"* ]] || fail "-n -e with a failure: status $status, output [$out]"
    aclgraft -n 'src\b' 'other\b'
    expect 1 "Error writing descriptor to other\\b: $msg"$'\n' "-n with a failure"
    [[ $(dacl other/a) != $(dacl src/a) ]] || fail "-n wrote other/a"
    ;;
  console_output)
    # On a console the lines show as text in any script, whatever code page
    # the console shows; a pty stands in for one here.
    if ! script -qfec true /dev/null </dev/null >/dev/null 2>&1; then
      echo "SKIPPED: no pseudo-terminal can be made here (is /dev/pts mounted?)"
      exit 77
    fi
    mkdir in out && touch in/Ωμέγα out/Ωμέγα && chmod 600 in/Ωμέγα
    command=$(printf '%q ' "$run" "$exe" 'in\*' 'out\*')
    script -qfec "$command" /dev/null </dev/null >"$work/pty" 2>&1
    shown=$(sed 's/\x1b\[[0-9;?]*[a-zA-Z]//g' "$work/pty" | tr -d '\r')
    [[ $shown == *'in\Ωμέγα - out\Ωμέγα'* ]] || fail "console shows [$shown]"
    same_dacl in/Ωμέγα out/Ωμέγα
    ;;
  summary_on_console)
    # A run watched on a console ends with its summary there, after its
    # lines; a pty stands in for the console.
    if ! script -qfec true /dev/null </dev/null >/dev/null 2>&1; then
      echo "SKIPPED: no pseudo-terminal can be made here (is /dev/pts mounted?)"
      exit 77
    fi
    mkdir in out && touch in/a in/b out/a out/b in/c.tmp out/c.tmp && chmod 600 in/a in/c.tmp
    command=$(printf '%q ' "$run" "$exe" '-x*.TMP' 'in\*' 'out\*')
    script -qfec "$command" /dev/null </dev/null >"$work/pty" 2>&1
    shown=$(sed 's/\x1b\[[0-9;?]*[a-zA-Z]//g' "$work/pty" | tr -d '\r')
    summary='Pairs: 1 written, 1 unchanged, 0 failed; entries passed over: 1; time: '
    [[ $shown == *'in\a - out\a'*"$summary"[0-9]*.[0-9]' s'* ]] || fail "console shows [$shown]"
    ;;
  exclude)
    # -x and /x on the long names, regardless of case, with all below them;
    # standard error, no console, gets nothing.
    mkdir -p src/Build/deep src/keep dst/Build/deep dst/keep
    for t in src dst; do touch $t/A.TMP $t/keep/b.tmp $t/keep/f $t/Build/deep/g; done
    chmod 600 src/A.TMP src/keep/b.tmp src/keep/f src/Build/deep/g
    chmod 700 src/Build src/Build/deep src/keep
    aclgraft -d '-x*.tmp' '/xb?ild' 'src\*' 'dst\*'
    expect 0 $'src\\keep\\f - dst\\keep\\f\nsrc\\keep - dst\\keep\n' "-x and /x"
    [[ -s $work/err ]] && fail "standard error got [$(cat "$work/err")]"
    same_dacl src/keep/f dst/keep/f
    same_dacl src/keep dst/keep
    for name in A.TMP keep/b.tmp Build Build/deep Build/deep/g; do other_dacl "src/$name" "dst/$name"; done
    ;;
  output_bytes)
    # Into a file: the program's UTF-8 bytes, each line ended by CR LF.
    touch a Ωμέγα && chmod 600 a
    "$run" "$exe" a Ωμέγα </dev/null >"$work/out" 2>/dev/null
    [[ $(od -An -c "$work/out" | tr -s ' \n' ' ') == ' a - 316 251 316 274 316 255 316 263 316 261 \r \n ' ]] ||
      fail "bytes [$(od -An -c "$work/out")]"
    # Output that cannot be written fails the run.
    "$run" "$exe" a Ωμέγα </dev/null >/dev/full 2>/dev/null
    [[ $? == 1 ]] || fail "a full output: status not 1"
    "$run" "$exe" -q a Ωμέγα </dev/null >/dev/full 2>/dev/null
    [[ $? == 0 ]] || fail "no output asked: status not 0"
    ;;
  swapped_for_links)
    # A directory of either tree exchanged, over and over (renameat2 with
    # RENAME_EXCHANGE, from the Unix side), with a link to a tree outside:
    # whenever the walk opens it, nothing outside is written, and no
    # destination gets a DACL read outside. The outside files are 000, a
    # DACL that no source here has.
    exchange_loop() {  # swaps $1 and $2 until killed
      perl -e 'my ($x, $y) = @ARGV; while (1) { syscall(316, -100, $x, -100, $y, 2) }' "$1" "$2" &
      loop=$!
    }
    for side in dst src; do
      for threads in -j1 -j8; do
        rm -rf src dst outside hold && mkdir -p src/sub dst/sub outside/sub hold
        for i in $(seq 1 150); do touch src/sub/x$i dst/sub/x$i outside/sub/x$i; done
        chmod 600 src/sub/* && chmod 644 dst/sub/* && chmod 000 outside/sub/*
        ln -s ../outside/sub hold/sub
        before=$(stat -c '%n %a %z' outside/sub/*)
        outside_dacl=$(dacl outside/sub/x1)
        exchange_loop "$side/sub" hold/sub
        aclgraft $threads -d -e src dst
        kill $loop && wait $loop 2>/dev/null
        [[ -L $side/sub ]] && mv hold/sub hold/dir && mv "$side/sub" hold/sub && mv hold/dir "$side/sub"
        [[ $(stat -c '%n %a %z' outside/sub/*) == "$before" ]] ||
          fail "$side/sub swapped, $threads: wrote outside: [$(stat -c '%n %a' outside/sub/* | grep -v ' 0$' | head -3)]"
        (cd dst/sub && dacl x*) | grep -qxF -- "$outside_dacl" && fail "$side/sub swapped, $threads: a DACL read outside was written"
        [[ $status == 0 || $status == 1 ]] || fail "$side/sub swapped, $threads: status $status"
      done
    done
    ;;
  link_to_a_file)
    # Wine lists a Unix link to a file as that file and follows it on every
    # open; the handle keeps the path it led to, so the write refuses it.
    mkdir src dst outside && touch src/f outside/f && chmod 600 src/f && chmod 644 outside/f
    ln -s ../outside/f dst/f
    before=$(stat -c '%a %z' outside/f)
    text 681
    # Wine has no text for it: the program tells it with Windows' own words.
    [[ $msg == "<unknown error>" ]] && msg="The create operation stopped after reaching a symbolic link."
    aclgraft 'src\f' 'dst\f'
    expect 1 "Error writing descriptor to dst\\f: $msg"$'\n' "a link to a file"
    [[ $(stat -c '%a %z' outside/f) == "$before" ]] || fail "wrote through the link"
    ;;
  interrupt_while_output_waits)
    # -j8 into a pipe that nobody reads: once the walk waits on it, an
    # interrupt (Wine turns SIGINT into Ctrl-C) ends the program with 130.
    # Every line that reached the pipe is a pair that was written; the pairs
    # written beyond them are the lines lost, as the README says.
    mkdir src dst
    long=$(printf 'n%.0s' {1..100})
    for i in $(seq 1 1000); do touch "src/$long$i" "dst/$long$i"; done
    chmod 600 src/* && chmod 644 dst/*
    mkfifo pipe
    exec {held}<>pipe  # holds the pipe open, unread until the program has ended
    "$run" "$exe" -j8 'src\*' 'dst\*' >pipe 2>/dev/null </dev/null &
    program=$!
    written() { stat -c %a dst/* | grep -vc '^644$'; }
    count=-1
    until [[ $(written) == "$count" ]]; do count=$(written); sleep 1; done  # the walk waits
    kill -INT $program
    for _ in $(seq 1 20); do kill -0 $program 2>/dev/null || break; sleep 0.5; done
    if kill -0 $program 2>/dev/null; then
      fail "still running after the interrupt"
      kill $program
    fi
    wait $program
    status=$?
    timeout 3 cat <&$held >"$work/lines"  # what the pipe holds, then no more
    exec {held}<&-
    [[ $status == 130 ]] || fail "status $status after the interrupt, wanted 130"
    lines=$(tr -d '\r' <"$work/lines" | grep -c ' - ')
    ((lines > 0 && lines < 1000)) || fail "lines [$lines], $(written) written, bytes $(wc -c <"$work/lines"): the output did not wait"
    while read -r _ _ name; do
      [[ $(stat -c %a "dst/${name#dst\\}") != 644 ]] || fail "a line for $name, which was not written"
    done < <(tr -d '\r' <"$work/lines" | grep ' - ')
    (($(written) >= lines)) || fail "$(written) pairs written, $lines lines"
    ;;
  interrupt_waits_for_writes)
    # An interrupt while output waits ends the program, but not while a DACL
    # write is under way on another thread: hold_write holds one for three
    # seconds and then leaves a marker.
    "$run" "$tools/hold_write.exe" marker </dev/null >/dev/null 2>"$work/err" &
    program=$!
    for _ in $(seq 1 100); do grep -q holding "$work/err" && break; sleep 0.1; done
    grep -q holding "$work/err" || fail "hold_write did not start: [$(cat "$work/err")]"
    kill -INT $program
    wait $program
    status=$?
    [[ $status == 130 ]] || fail "status $status, wanted 130"
    [[ -e marker ]] || fail "ended while a write was under way"
    ;;
  names_below_an_operand)
    # Names that only the program's own rule and the file system's own names
    # keep apart. Each pair below is checked by its DACLs; nothing that no
    # pattern named changes.
    text 2; not_found=$msg
    text 123; bad_name=$msg
    # '?' is exactly one character: data?.csv takes neither data.csv nor
    # data..csv, though a Windows file system's search may; t? never takes t.
    rm -rf src dst && mkdir src dst
    touch src/data.csv src/data1.csv src/t dst/data.csv dst/data..csv dst/data1.csv dst/t
    chmod 600 src/* && chmod 644 dst/*
    unnamed=$(dacl dst/data.csv dst/data..csv)
    aclgraft -e 'src\data?.csv' 'dst\data?.csv'
    expect 0 $'src\\data1.csv - dst\\data1.csv\n' "data?.csv"
    same_dacl src/data1.csv dst/data1.csv
    [[ $(dacl dst/data.csv dst/data..csv) == "$unnamed" ]] || fail "data?.csv wrote where no pattern named"
    aclgraft 'src\t?' 'dst\t?'
    expect 1 $'Cannot find file "src\\t?"\n' "t? against t"
    # A Unix name holding '\' is one entry, which no name reaches: its pair
    # fails, and dst/a/b, which its text would spell, is left alone.
    rm -rf src dst && mkdir -p src dst/a && touch 'src/a\b' 'dst/a\b' dst/a/b
    chmod 600 'src/a\b' && chmod 644 'dst/a\b' dst/a/b
    unnamed=$(dacl dst/a/b 'dst/a\b')
    aclgraft -e 'src\*' 'dst\*'
    expect 1 "Error reading descriptor for src\\a\\b: $bad_name"$'\n' "a name holding a backslash"
    [[ $(dacl dst/a/b 'dst/a\b') == "$unnamed" ]] || fail "a name holding a backslash: wrote [$(dacl dst/a/b 'dst/a\b')]"
    # Device names and the names Win32 rewrites are the entries of that name
    # below an operand, and a case-sensitive directory's b.txt and B.TXT are
    # two entries.
    rm -rf src dst && mkdir src dst
    names=(CON nul. 'aux ' b.txt B.TXT)
    for name in "${names[@]}"; do touch "src/$name" "dst/$name"; done
    chmod 600 src/CON src/nul. 'src/aux ' src/b.txt src/B.TXT
    chmod 644 dst/CON dst/nul. 'dst/aux ' dst/b.txt && chmod 666 dst/B.TXT && chmod 640 src/B.TXT
    aclgraft -e 'src\*' 'dst\*'
    [[ $status == 0 && $(wc -l <<<"$out") == 6 ]] || fail "device names: status $status, output [$out]"
    for name in "${names[@]}"; do
      [[ $out == *"src\\$name - dst\\$name"$'\n'* ]] || fail "no line for [$name] in [$out]"
      same_dacl "src/$name" "dst/$name"
    done
    # The same as operands of their own.
    chmod 644 dst/CON && aclgraft 'src\CON' 'dst\CON'
    expect 0 $'src\\CON - dst\\CON\n' "CON as an operand's last component"
    same_dacl src/CON dst/CON
    # A "\\.\" operand is taken as typed, as "\\?\" is: x. is x., t  is t .
    device="\\\\.\\Z:$(pwd | tr / '\\')"
    rm -rf src dst && mkdir -p src/x. dst/x. src/x dst/x
    touch src/x./in 'src/t ' dst/x./in 'dst/t ' src/x/in dst/x/in src/t dst/t
    chmod 600 src/x./in 'src/t ' && chmod 644 dst/x./in 'dst/t ' dst/x/in dst/t
    unnamed=$(dacl dst/x/in dst/t)
    aclgraft "$device\\src\\x.\\in" "$device\\dst\\x.\\in"
    expect 0 "$device\\src\\x.\\in - $device\\dst\\x.\\in"$'\n' "a \\\\.\\ directory part"
    aclgraft "$device/src/t " "$device/dst/t "
    expect 0 "$device/src/t  - $device/dst/t "$'\n' "a \\\\.\\ name ending in a space"
    same_dacl src/x./in dst/x./in
    same_dacl 'src/t ' 'dst/t '
    [[ $(dacl dst/x/in dst/t) == "$unnamed" ]] || fail "a \\\\.\\ operand wrote where no pattern named"
    # One operand's directory inside the other's, typed as Win32 reads it
    # otherwise: "d\sub." is d\sub, which holds sub.; d holds sub. as well.
    # Each tree's names are its own: d\sub.\f below d is d/sub./f.
    rm -rf d && mkdir -p d/sub/sub. d/sub. && touch d/sub/sub./f d/sub./f d/sub/f
    chmod 600 d/sub/sub./f && chmod 644 d/sub./f d/sub/f
    unnamed=$(dacl d/sub/f)
    aclgraft -d -e 'd\sub.\*' 'd\*'
    [[ $out == *$'d\\sub.\\sub.\\f - d\\sub.\\f\n'* ]] || fail "d\\sub.: output [$out]"
    same_dacl d/sub/sub./f d/sub./f
    [[ $(dacl d/sub/f) == "$unnamed" ]] || fail "d\\sub.: wrote d/sub/f"
    # And the other way round: the destination's place is the inner one.
    # d/sub/in/f, which the source's names would spell from the inner place,
    # has a DACL of its own.
    rm -rf d && mkdir -p d/sub./in d/sub/sub./in d/sub/in
    touch d/sub./in/f d/sub/sub./in/f d/sub/in/f
    chmod 600 d/sub./in/f && chmod 666 d/sub/sub./in/f && chmod 644 d/sub/in/f
    aclgraft -d -e 'd\sub.' 'd\sub.\sub.'
    [[ $status == 0 ]] || fail "into d\\sub.\\sub.: status $status, output [$out]"
    same_dacl d/sub./in/f d/sub/sub./in/f
    ;;
  backup_privileges)
    # Wine's token holds both privileges, so -b copies as a run without it
    # does; an account without one (without_privilege removes it from the
    # token the program inherits) is refused before anything is read or
    # written, the missing one named.
    mkdir -p src/d dst/d && touch src/d/f dst/d/f src/g dst/g
    chmod 600 src/d/f src/g && chmod 644 dst/d/f dst/g && chmod 700 src/d && chmod 755 dst/d
    other_dacl src/g dst/g && other_dacl src/d/f dst/d/f && other_dacl src/d dst/d
    lacking() {  # lacking PRIVILEGE ARG...: aclgraft with a token without it
      local privilege=$1
      shift
      win "$tools/without_privilege.exe" "$privilege" "Z:$exe" "$@"
    }
    for privilege in SeBackupPrivilege SeRestorePrivilege; do
      for flag in -b /b -bd; do
        lacking "$privilege" "$flag" -d src dst
        expect 2 "-b needs $privilege, which this account does not hold: run it elevated, as an administrator or a member of Backup Operators
" "$flag without $privilege"
        other_dacl src/g dst/g && other_dacl src/d/f dst/d/f && other_dacl src/d dst/d
      done
    done
    # Without -b no privilege is asked for: a token without them copies.
    lacking SeBackupPrivilege -q src/g dst/g
    expect 0 "" "without -b, lacking the backup privilege"
    same_dacl src/g dst/g
    chmod 644 dst/g
    aclgraft -b -q -d src dst
    expect 0 "" "-b with both privileges held"
    same_dacl src/g dst/g && same_dacl src/d/f dst/d/f && same_dacl src/d dst/d
    ;;
  version_record)
    win "$tools/print_version.exe" "$exe"
    expect 0 'FileVersion=1.0.0.1
ProductVersion=1.0.0.1
FileOS=0x40004
FileType=0x1
Translation=0809 1200
Comments=Built 18/12/00
FileDescription=Utility to copy file permissions
FileVersion=1, 0, 0, 1
InternalName=Aclgraft
OriginalFilename=Aclgraft.exe
ProductName=Aclgraft
ProductVersion=1, 0, 0, 1
' "version record"
    ;;
  *)
    fail "no case $case_name"
    ;;
esac

if ((failures > 0)); then
  echo "$case_name: $failures failed"
  exit 1
fi
echo "$case_name: passed"
