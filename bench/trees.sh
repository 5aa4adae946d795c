# The benchmark's trees, for run.sh and parallel.sh to source; $build is the
# bench's build directory.

make_trees() {  # make_trees DIR N [flat]: SRC and DST below DIR, with their lists
  mkdir -p "$1"
  "$build/bench/bench_make_trees" "$@"
  (cd "$1" && setfacl --restore=src.acl)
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
