#!/usr/bin/env bash
# Checks that every include between the folders points down the layers:
#
#   engine  <  lib, markup  <  app, graphics  <  shell  <  apps
#
# A file may include headers of its own rank or of a lower one; the public
# extension header (include/) lies below everything; the programs (apps/)
# are included by nothing. tests/, bench/ and fuzz/ may include whatever
# they test. Where a design forces an include against the ranks, it is
# listed with its reason in the exception table below, and nowhere else.
# Project headers are read in both spellings, "dir/header.h" and
# <dir/header.h> (a first part that is a project folder), and are named
# from the source root: an include that climbs with ".." is refused. The
# includes are read as written and, for any file whose text may hide one
# (a header named by a macro, a comment or a line break inside the
# directive, a "./" step, a file of another suffix), as the preprocessor
# reads them (scripts/compiler_includes.py); every path is then read with
# its repeated slashes and "./" steps taken out. The product folders hold only
# .h and .cpp files besides the build's and data files, and no symbolic
# link, whose own path would hide the layer of the file it stands for.
#
# Besides the ranks, two rules keep the libraries to the interfaces made
# for them:
# - lib/ and markup/ use the engine through its builtin interface only: of
#   engine/ they include engine/core/builtin_api.h and nothing else. That
#   header gathers what builtins may use (values, arguments, the stack,
#   pushes, statuses, conversions, stop tests, callbacks, the few machine
#   operations builtins need as named functions, and the engine's numeric
#   and text kernels), not the machine's internals; this check reads its
#   list from it. lib/tables/ apart: it assembles the builtin tables of the
#   engine and of every library, so it names the engine's own builtin
#   headers.
# - The figure commands (graphics/figure/) are builtins too and keep to the
#   same interface, and besides it to the host's interface (listed below):
#   the named operations by which a host of the machine marks and restores
#   its stacks, exchanges its hooks and sets it up.
# - No file under lib/, markup/ (lib/tables/ included), graphics/figure/ or
#   app/framework/ includes the interpreter context, engine/machine/context.h,
#   or its record, engine/machine_tables/context_record.h: the machine's
#   whole state is the engine's own. The framework, which
#   compiles applications and runs the machine, may use engine internals,
#   but it too reaches the context's fields through the host's interface
#   only. The interfaces name the context only as the opaque record of
#   context_fwd.h, and no header of them (nor an internal header listed for
#   a library file) reaches the record through its includes, so the compiler
#   keeps builtins off the context's fields.
# - app/ includes nothing of graphics/: the framework reaches the figure
#   model above it through the table the host installs (figure_model.h);
#   the records both keep lie below both, in lib/figure_records/.
#
# What this check cannot see (it ranks top folders and reads include lines):
# an include from one engine library into another (the engine is one rank;
# the libraries' own include folders, given to the compiler, hold that); a
# call across the layers without an include (a local declaration of another
# library's function: the link checks see that); a header reached through a
# search path other than the source root.
#
# Usage: scripts/check_layout.sh [ROOT]   (default: the source tree)
# KX_PYTHON names the Python interpreter to run (default: python3).
set -uo pipefail
scripts=$(cd "$(dirname "$0")" && pwd)
root=${1:-"$scripts/.."}
cd "$root" || exit 2

# The rank of each top folder.
ranks='
include   0
engine    1
lib       2
markup    2
app       3
graphics  3
shell     4
apps      5
'

# Includes against the ranks that a design forces: the including folder, the
# included header's folder (both prefixes of paths) and the reason.
# (None at present: the machine's own array operations lie in engine/.)
exceptions='
'

# The engine's builtin interface: the one header lib/ and markup/ include of
# engine/, and the headers it gathers (read from its include lines).
builtin_api=engine/core/builtin_api.h
builtin_interface=$(sed -nE 's|^[[:space:]]*#[[:space:]]*include[[:space:]]*"(engine/[^"]+)".*|\1|p' \
                      "$builtin_api" 2>/dev/null)
if [ -z "$builtin_interface" ]; then
  echo "layout: $builtin_api names no engine header; the builtin interface is missing" >&2
  exit 2
fi

# The host's interface: what graphics/figure/ may include of engine/ besides
# the builtin interface (and what app/framework/ uses of the machine's state).
host_interface='
engine/core/machine_state.h
'

# Engine internals a library file needs, with the reason: the file, the
# header and why. (None at present: the routines that the ODE solvers hand
# over to are entered through function_calls.h, and the XML records' heap
# blocks are a builtin's own blocks of builtins.h.)
internal_uses='
'

context=engine/machine/context.h
record=engine/machine_tables/context_record.h

folders=()
for f in include engine lib markup app graphics shell apps; do [ -d "$f" ] && folders+=("$f"); done

bad=0
# No symbolic link, and no file the layers do not know.
links=$(find "${folders[@]}" -type l | sort)
if [ -n "$links" ]; then
  sed 's/$/  (a symbolic link)/' <<<"$links"
  echo "layout: the product folders hold the links above; keep the file itself in its layer" >&2
  bad=1
fi
strays=$(find "${folders[@]}" -type f ! -name '*.h' ! -name '*.cpp' ! -name CMakeLists.txt \
           ! -name '*.cmake' ! -name '*.conf' ! -name '*.zpa' | sort)
if [ -n "$strays" ]; then
  sed 's/$/  (neither a .h nor a .cpp file, nor a build or data file)/' <<<"$strays"
  echo "layout: the files above are of no kind the product folders hold" >&2
  bad=1
fi

# Every quoted include with a folder in it, and every angle-bracket include
# that starts with a project folder or climbs with "..", as
# "file:line:header".
project="(include|engine|lib|markup|app|graphics|shell|apps|\.\.)"
includes=$(grep -rnE --include='*.h' --include='*.cpp' --include='*.cc' \
             "^[[:space:]]*#[[:space:]]*include[[:space:]]*(\"[^\"]*/[^\"]*\"|<$project/[^>]*>)" \
             "${folders[@]}" |
           sed -E 's|^([^:]+:[0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([^">]+)[">].*|\1:\2|')
# The same of the includes as the preprocessor reads them.
read=$(mktemp)
if ! unread=$("${KX_PYTHON:-python3}" "$scripts/compiler_includes.py" . 2>&1 >"$read"); then
  echo "$unread"
  echo "layout: the preprocessor could not read the files above" >&2
  bad=1
fi
includes=$(sort -u <(printf '%s\n' "$includes") <(
  grep -E "^[^:]+:[0-9]+:(\"[^\"]*/[^\"]*\"|<$project/[^>]*>)\$" "$read" |
    sed -E 's/:["<]([^">]*)[">]$/:\1/') | grep -v '^$')
rm -f "$read"

climbing=$(grep -E '^[^:]+:[0-9]+:(.*/)?\.\.(/|$)' <<<"$includes")
if [ -n "$climbing" ]; then
  sed 's/$/  (a project header is named from the source root, without "..")/' <<<"$climbing"
  echo "layout: the includes above climb with \"..\"; name the header from the source root" >&2
  bad=1
fi
# Every rule below compares paths as text: each header is read in one
# spelling, its repeated slashes and "./" steps taken out
# ("engine//machine/./context.h" is engine/machine/context.h).
includes=$(awk '{
    header = $0; sub(/^[^:]*:[^:]*:/, "", header)
    place = substr($0, 1, length($0) - length(header))
    gsub(/\/+/, "/", header)
    while (sub(/\/\.\//, "/", header)) {}
    sub(/^(\.\/)+/, "", header)
    print place header
  }' <<<"$includes")

upward=$(awk -v ranks="$ranks" -v exceptions="$exceptions" '
  BEGIN {
    n = split(ranks, lines, "\n")
    for (i = 1; i <= n; i++) if (split(lines[i], f, " ") >= 2) rank[f[1]] = f[2]
    n = split(exceptions, lines, "\n")
    for (i = 1; i <= n; i++) if (split(lines[i], f, " ") >= 3) { from[++ex] = f[1]; to[ex] = f[2] }
  }
  function under(path, prefix) { return path == prefix || index(path, prefix "/") == 1 }
  {
    split($0, part, ":"); file = part[1]; header = part[3]
    split(file, a, "/"); split(header, b, "/")
    if (!(b[1] in rank)) next
    if (b[1] == "apps" && a[2] != b[2]) { print $0 "  (a program is included by nothing)"; next }
    if (rank[b[1]] <= rank[a[1]]) next
    for (i = 1; i <= ex; i++) if (under(file, from[i]) && under(header, to[i])) next
    print $0 "  (" a[1] " may not include " b[1] ")"
  }' <<<"$includes")
if [ -n "$upward" ]; then
  echo "$upward"
  echo "layout: the includes above point up the layers" >&2
  bad=1
fi

framework=$(grep -E '^app/[^:]*:[0-9]+:graphics/' <<<"$includes")
if [ -n "$framework" ]; then
  echo "$framework"
  echo "layout: the framework files above include the figure model; it is reached through its table" >&2
  bad=1
fi

internals=$(grep -E '^(lib|markup|graphics/figure)/[^:]*:[0-9]+:engine/' <<<"$includes" | grep -vE '^lib/tables/' |
  awk -v api="$builtin_api" -v host="$host_interface" -v uses="$internal_uses" -v context="$context" \
      -v record="$record" '
    BEGIN {
      n = split(host, w, /[ \n]+/)
      for (i = 1; i <= n; i++) if (w[i] != "") hostOk[w[i]] = 1
      n = split(uses, l, "\n")
      for (i = 1; i <= n; i++) if (split(l[i], f, " ") >= 2) use[f[1] " " f[2]] = 1
    }
    {
      split($0, part, ":"); header = part[3]
      if (header == context || header == record) next  # reported below
      if (header == api || (part[1] " " header) in use) next
      if (index(part[1], "graphics/") == 1 && header in hostOk) next
      print $0 "  (of engine/, include " api " only)"
    }')
if [ -n "$internals" ]; then
  echo "$internals"
  echo "layout: the library and figure files above include engine internals" >&2
  bad=1
fi
contexts=$(grep -E "^(lib|markup|graphics/figure|app/framework)/[^:]*:[0-9]+:($context|$record)\$" <<<"$includes")
if [ -n "$contexts" ]; then
  echo "$contexts"
  echo "layout: the files above include the interpreter context; builtins and the framework reach the machine through the builtin and host interfaces" >&2
  bad=1
fi

# The interface header, the headers it gathers, the host's interface and
# the internal headers listed for library files, each with the include
# lines that reach the context's record, directly or through other headers
# (the context's header among them).
reaching=$(awk -v allowed="$builtin_api $builtin_interface $host_interface" -v uses="$internal_uses" \
               -v context="$record" '
    BEGIN {
      n = split(allowed, w, /[ \n]+/)
      for (i = 1; i <= n; i++) if (w[i] != "") door[w[i]] = 1
      n = split(uses, l, "\n")
      for (i = 1; i <= n; i++) if (split(l[i], f, " ") >= 2) door[f[2]] = 1
    }
    {
      split($0, part, ":")
      edges++; from[edges] = part[1]; to[edges] = part[3]; line[edges] = $0
    }
    END {
      reach[context] = 1
      for (changed = 1; changed;) {
        changed = 0
        for (e = 1; e <= edges; e++)
          if ((to[e] in reach) && !(from[e] in reach)) { reach[from[e]] = 1; changed = 1 }
      }
      for (e = 1; e <= edges; e++)
        if ((from[e] in door) && from[e] != context && (to[e] in reach))
          print line[e] "  (the builtin interface reaches " context ")"
    }' < <(grep -E '^engine/[^:]*\.h:[0-9]+:engine/' <<<"$includes"))
if [ -n "$reaching" ]; then
  echo "$reaching"
  echo "layout: the interface headers above reach the interpreter context" >&2
  bad=1
fi
[ "$bad" = 0 ] && echo "layout: every include points down"
exit "$bad"
