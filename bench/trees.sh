# The benchmark's trees, for run.sh and parallel.sh to source; $build is the
# bench's build directory.

# make_trees DIR N [flat|deep]: SRC and DST below DIR, with their lists; the
# dumps src.acl and dst.acl, each also cut into one piece a core
# (NAME.acl.K) for acl_restore.
make_trees() {
  mkdir -p "$1"
  "$build/bench/bench_make_trees" "$@"
  local name pieces
  pieces=$(nproc)
  for name in src dst; do
    rm -f "$1/$name.acl".[0-9]*
    awk -v n="$pieces" -v f="$1/$name.acl" 'BEGIN { RS = ""; ORS = "\n\n" }
      { print > (f "." (NR % n)) }' "$1/$name.acl"
  done
  acl_restore "$1" src
}

# acl_restore DIR NAME: DIR/NAME's lists as its dump says, the pieces
# restored at once (setfacl --restore takes some 25 microseconds an entry).
acl_restore() {
  (cd "$1" && printf '%s\n' "$2.acl".[0-9]* | xargs -P "$(nproc)" -I{} setfacl --restore={})
}

# pair_list DIR: DIR/pairs, the pairs of DIR's trees for bench_floor_parallel,
# parents before their entries: type, source, destination, the parent's line.
pair_list() {
  (cd "$1" && find src -printf '%y\t%p\n' | awk -F'\t' '{
    d = $2; sub(/^src/, "dst", d); p = $2
    parent = sub(/\/[^\/]*$/, "", p) ? line[p] : 0
    if ($1 == "d") line[$2] = NR
    print $1 "\t" $2 "\t" d "\t" parent }' >pairs)
}

# remove_tree DIR: DIR and everything below it, big subtrees removed at once
# (a tree of a million entries takes minutes one entry at a time).
remove_tree() {
  local depth tree
  for depth in 8 4; do
    find "$1" -mindepth $depth -maxdepth $depth -type d -print0 | xargs -0 -r -P "$(nproc)" -n 8 rm -rf
  done
  for tree in "$1"/*/; do rm -rf "$tree" & done
  wait
  rm -rf "$1"
}

# Every entry's list with the tree's name taken out, in name order.
canonical() {
  getfacl -R -p -n "$1" 2>/dev/null | sed "s|^# file: $1|# file: TREE|" |
    awk 'BEGIN { RS = ""; ORS = "\n" } { gsub("\n", "|"); print }' | sort
}

# make_deep DIR: src and dst below DIR, one chain of directories as deep as a
# name of 255 characters allows, a file at its end; its length in $deep_length.
make_deep() {
  local path=src other=dst
  while ((${#path} + 8 < 255)); do path+=/dir0; other+=/dir0; done
  mkdir -p "$1/$path" "$1/$other"
  touch "$1/$path/f" "$1/$other/f"
  setfacl -R -m u:nobody:rwx "$1/src"
  deep_length=${#path}
}
