# Sourced by the link checks: the target graph of a build as
# `cmake --graphviz` gives it, read into plain lists. Not a program.

# Writes the graph of BUILD (configuring it from the sources when it holds
# no configured build, unless CONFIGURED_ONLY is set) to FILE; on failure
# says so under the check's NAME and answers 2.
# Usage: write_target_graph NAME BUILD FILE [configured-only]
write_target_graph() {
  local name=$1 build=$2 file=$3 configure
  if [ -f "$build/CMakeCache.txt" ]; then
    configure=("$build")
  elif [ -n "${4:-}" ]; then
    echo "$name: $build holds no configured build" >&2
    return 2
  else
    configure=(-S . -B "$build" -G Ninja)
  fi
  if ! cmake --graphviz="$file" "${configure[@]}" >/dev/null; then
    echo "$name: cannot read the target graph of $build" >&2
    return 2
  fi
}

# The project's targets of a graph file, as "name shape" lines (an
# octagon is a library, an egg a program).
graph_targets() {
  sed -nE 's|^ *"node[0-9]+" \[ label = "(kx_[a-z_0-9]+)", shape = ([a-z]+) \];|\1 \2|p' "$1" |
    sort -u
}

# Every edge of a graph file, as "from to" lines.
graph_edges() {
  sed -nE 's|^ *"node[0-9]+" -> "node[0-9]+".*// ([^ ]+) -> ([^ ]+)$|\1 \2|p' "$1" | sort -u
}

# An awk function, reach_from(start): fills the array reach with start and
# every node of the array lib reachable from it through the array out
# (out[node] = " next next ...").
REACH_FROM_AWK='
  function reach_from(start,    queue, head, tail, node, n, next_, k) {
    delete reach
    reach[start] = 1
    queue[tail = 1] = start
    for (head = 1; head <= tail; head++) {
      node = queue[head]
      n = split(out[node], next_, " ")
      for (k = 1; k <= n; k++)
        if ((next_[k] in lib) && !(next_[k] in reach)) {
          reach[next_[k]] = 1
          queue[++tail] = next_[k]
        }
    }
  }
'
