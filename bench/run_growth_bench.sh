#!/usr/bin/env bash
# Growth in a loop: how long the usual ways of building a result element by
# element take at N, 2N and 4N elements, in one run of the three languages:
# ZPA with the release console (build/bin/zpa), GNU Octave and CPython with
# NumPy installed (its lists and strings are the peer). The shapes:
#   append     x(end+1) = k from x = []                  (Python: list.append)
#   cappend    x(end+1) = k + 1i from x = []             (Python: list.append of complex)
#   cellwrite  c{k} = k into num2cell(zeros(1, N)),
#              a write of the element's own size         (Python: c[k] = k)
#   cellfill   c{k} = k into cell(1, N)                  (Python: c[k] = k)
#   cellop     c{k} = 2 * k into cell(1, N): an operator  (Python: c[k] = 2 * k)
#              between the writes (a library call with lapack)
#   cellend    c{end+1} = k from c = {}                  (Python: list.append)
#   cellparen  c(end+1) = {k} from c = {}                (Python: list.append)
#   vcat       x = [x; k] from x = zeros(0, 1)           (Python: list.append)
#   structs    s(k).a = k from no s                      (Python: list of dicts)
#   join       j = [j p{k} ','] from j = ''              (Python: j = j + p[k] + ',')
#   colgrow    x(:, end + 1) = [k; k; k] from x = zeros(3, 0)
#                                                        (Python: list.append of a 3-list)
# and growth while the loop does something else (each value keeps a room of
# its own):
#   libcall    c{k} = norm([k k]) into cell(1, N): a library builtin
#                                                        (Python: np.hypot)
#   anon       c{k} = g(k), g = @(k) 2 * k               (Python: a lambda)
#   twoarrays  c{k} = 'ab'; d(k) = k; e{k} = 'cd'         (Python: three lists)
#   selfgrow   c{u} = [c{u} v]; c{v} = [c{v} u]: both ends of an edge
#                                                        (Python: list.append per node)
#   nested     c{k}{2} = k into cells holding {}         (Python: c[k].append)
#   fieldcell  s.f{k} = [k k], a field behind f           (Python: dict of lists)
#   global     G{k} = [k k] by a function, G global      (Python: a global list)
#   cjoin      z = [z k + 1i] from z = []                (Python: list.append of complex)
#   mjoin      x = [x [k; k; k]] from x = zeros(3, 1)    (Python: list.append of a 3-list)
#   tablerow   T(end + 1, :) = {k, 2 * k} from cell(0, 2) (Python: list.append of a 2-list)
# up to 10^6 elements (10^5 for the structure arrays and the columns; join and
# vcat to 2.5 x 10^5 parts, as Octave's join, vertical join and columns grow
# faster than linearly and take minutes beyond). Each figure is the best of
# three runs inside one process; the growth ratio is the time at 2N over the
# time at N (2 is linear, 4 quadratic), and "zpa/oct" how many times ZPA's
# time is Octave's.
#
# usage: bench/run_growth_bench.sh [--build-dir DIR] [--quick]
#   --quick  sizes a tenth as large (a look, not a measurement)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build"
scale=1
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) build="$2"; shift ;;
    --quick) scale=10 ;;
    *) echo "usage: $0 [--build-dir DIR] [--quick]" >&2; exit 2 ;;
  esac
  shift
done
zpa="$build/bin/zpa"
[ -x "$zpa" ] || { echo "no release console at $zpa (cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release; ninja -C build zpa)" >&2; exit 2; }
python=/usr/bin/python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# The sizes of each shape: N, 2N, 4N.
big="250000 500000 1000000"
small="25000 50000 100000"
mid="62500 125000 250000"
if [ "$scale" -ne 1 ]; then big="25000 50000 100000"; small="2500 5000 10000"; mid="6250 12500 25000"; fi

# One program text serves ZPA and Octave: only the split of the parts differs.
program() {
  local split="$1"
  cat <<PROG
function t = best3(name, n)
  t = inf;
  for r = 1:3
    t = min(t, feval(name, n));
  end
endfunction
function t = grow_append(n)
  tic; x = []; for k = 1:n; x(end + 1) = k; end; t = toc;
  if numel(x) ~= n || x(n) ~= n, error('append'); end
endfunction
function t = grow_cappend(n)
  tic; x = []; for k = 1:n; x(end + 1) = k + 1i; end; t = toc;
  if numel(x) ~= n || x(n) ~= n + 1i, error('cappend'); end
endfunction
function t = grow_cellwrite(n)
  c = num2cell(zeros(1, n)); tic; for k = 1:n; c{k} = k; end; t = toc;
  if c{n} ~= n, error('cellwrite'); end
endfunction
function t = grow_cellfill(n)
  c = cell(1, n); tic; for k = 1:n; c{k} = k; end; t = toc;
  if c{n} ~= n, error('cellfill'); end
endfunction
function t = grow_cellop(n)
  c = cell(1, n); tic; for k = 1:n; c{k} = 2 * k; end; t = toc;
  if c{n} ~= 2 * n, error('cellop'); end
endfunction
function t = grow_cellend(n)
  tic; c = {}; for k = 1:n; c{end + 1} = k; end; t = toc;
  if numel(c) ~= n, error('cellend'); end
endfunction
function t = grow_cellparen(n)
  tic; c = {}; for k = 1:n; c(end + 1) = {k}; end; t = toc;
  if numel(c) ~= n || c{n} ~= n, error('cellparen'); end
endfunction
function t = grow_vcat(n)
  tic; x = zeros(0, 1); for k = 1:n; x = [x; k]; end; t = toc;
  if size(x, 1) ~= n || x(n) ~= n, error('vcat'); end
endfunction
function t = grow_structs(n)
  tic; for k = 1:n; s(k).a = k; end; t = toc;
  if numel(s) ~= n || s(n).a ~= n, error('structs'); end
endfunction
function t = grow_join(n)
  p = $split;
  tic; j = ''; for k = 1:n; j = [j p{k} ',']; end; t = toc;
  if length(j) ~= length(sprintf('w%d,', 1:n)), error('join'); end
endfunction
function t = grow_colgrow(n)
  tic; x = zeros(3, 0); for k = 1:n; x(:, end + 1) = [k; k; k]; end; t = toc;
  if size(x, 2) ~= n || x(3, n) ~= n, error('colgrow'); end
endfunction
function t = grow_libcall(n)
  c = cell(1, n); tic; for k = 1:n; c{k} = norm([k k]); end; t = toc;
  if abs(c{n} - sqrt(2) * n) > 1e-6 * n, error('libcall'); end
endfunction
function t = grow_anon(n)
  g = @(k) 2 * k; c = cell(1, n); tic; for k = 1:n; c{k} = g(k); end; t = toc;
  if c{n} ~= 2 * n, error('anon'); end
endfunction
function t = grow_twoarrays(n)
  c = cell(1, n); d = zeros(1, n); e = cell(1, n);
  tic; for k = 1:n; c{k} = 'ab'; d(k) = k; e{k} = 'cd'; end; t = toc;
  if d(n) ~= n || ~strcmp(e{n}, 'cd'), error('twoarrays'); end
endfunction
function t = grow_selfgrow(n)
  c = cell(1, n);
  tic; for u = 1:n; v = mod(u, n) + 1; c{u} = [c{u} v]; c{v} = [c{v} u]; end; t = toc;
  if numel(c{1}) ~= 2, error('selfgrow'); end
endfunction
function t = grow_nested(n)
  c = cell(1, n); for k = 1:n; c{k} = {}; end
  tic; for k = 1:n; c{k}{2} = k; end; t = toc;
  if c{n}{2} ~= n, error('nested'); end
endfunction
function t = grow_fieldcell(n)
  s.a = 1; s.f = cell(1, n); s.g = zeros(1, 1000);
  tic; for k = 1:n; s.f{k} = [k k]; end; t = toc;
  if s.f{n}(2) ~= n, error('fieldcell'); end
endfunction
function put_global(k)
  global G
  G{k} = [k k];
endfunction
function t = grow_global(n)
  global G
  G = cell(1, n); tic; for k = 1:n; put_global(k); end; t = toc;
  if G{n}(2) ~= n, error('global'); end
endfunction
function t = grow_cjoin(n)
  tic; z = []; for k = 1:n; z = [z k + 1i]; end; t = toc;
  if numel(z) ~= n || z(n) ~= n + 1i, error('cjoin'); end
endfunction
function t = grow_mjoin(n)
  tic; x = zeros(3, 1); for k = 1:n; x = [x [k; k; k]]; end; t = toc;
  if size(x, 2) ~= n + 1 || x(3, n + 1) ~= n, error('mjoin'); end
endfunction
function t = grow_tablerow(n)
  tic; T = cell(0, 2); for k = 1:n; T(end + 1, :) = {k, 2 * k}; end; t = toc;
  if size(T, 1) ~= n || T{n, 2} ~= 2 * n, error('tablerow'); end
endfunction
shapes = {'append', 'cappend', 'cellwrite', 'cellfill', 'cellop', 'cellend', 'cellparen', ...
          'vcat', 'structs', 'join', 'colgrow', 'libcall', 'anon', 'twoarrays', 'selfgrow', ...
          'nested', 'fieldcell', 'global', 'cjoin', 'mjoin', 'tablerow'};
sizes = {[$big], [$big], [$big], [$big], [$big], [$big], [$big], [$mid], [$small], [$mid], ...
         [$small], [$mid], [$mid], [$mid], [$mid], [$mid], [$mid], [$mid], [$mid], [$small], ...
         [$small]};
for s = 1:numel(shapes)
  for n = sizes{s}
    fprintf('%s %d %.6f\n', shapes{s}, n, best3(['grow_' shapes{s}], n));
  end
end
PROG
}
program "split(sprintf('w%d ', 1:n), ' ')" > growth.zpa
program "strsplit(strtrim(sprintf('w%d ', 1:n)), ' ')" | sed 's/^endfunction$/end/' > growth_body.m
# Octave wants the script's first statement before its functions.
{ echo "1;"; cat growth_body.m; } > growth.m

cat > growth.py <<PY
import time
def best3(f, n):
    return min(f(n) for _ in range(3))
def append(n):
    t0 = time.perf_counter(); x = []
    for k in range(1, n + 1): x.append(k)
    return time.perf_counter() - t0
def cappend(n):
    t0 = time.perf_counter(); x = []
    for k in range(1, n + 1): x.append(complex(k, 1))
    return time.perf_counter() - t0
def cellwrite(n):
    c = [0.0] * n; t0 = time.perf_counter()
    for k in range(n): c[k] = k + 1
    return time.perf_counter() - t0
cellfill = cellwrite
def cellop(n):
    c = [None] * n; t0 = time.perf_counter()
    for k in range(n): c[k] = 2 * k
    return time.perf_counter() - t0
def cellend(n):
    t0 = time.perf_counter(); c = []
    for k in range(1, n + 1): c.append(k)
    return time.perf_counter() - t0
cellparen = cellend
vcat = cellend
def structs(n):
    t0 = time.perf_counter(); s = []
    for k in range(1, n + 1): s.append({'a': k})
    return time.perf_counter() - t0
def join(n):
    p = ('w%d ' * n % tuple(range(1, n + 1))).split(); t0 = time.perf_counter(); j = ''
    for k in range(n): j = j + p[k] + ','
    return time.perf_counter() - t0
def colgrow(n):
    t0 = time.perf_counter(); x = []
    for k in range(1, n + 1): x.append([k, k, k])
    return time.perf_counter() - t0
def libcall(n):
    import numpy as np
    c = [None] * n; t0 = time.perf_counter()
    for k in range(1, n + 1): c[k - 1] = np.hypot(k, k)
    return time.perf_counter() - t0
def anon(n):
    g = lambda k: 2 * k; c = [None] * n; t0 = time.perf_counter()
    for k in range(1, n + 1): c[k - 1] = g(k)
    return time.perf_counter() - t0
def twoarrays(n):
    c = [None] * n; d = [0.0] * n; e = [None] * n; t0 = time.perf_counter()
    for k in range(n):
        c[k] = 'ab'; d[k] = k + 1; e[k] = 'cd'
    return time.perf_counter() - t0
def selfgrow(n):
    c = [[] for _ in range(n)]; t0 = time.perf_counter()
    for u in range(n):
        v = (u + 1) % n; c[u].append(v + 1); c[v].append(u + 1)
    return time.perf_counter() - t0
def nested(n):
    c = [[] for _ in range(n)]; t0 = time.perf_counter()
    for k in range(n): c[k].append(k + 1)
    return time.perf_counter() - t0
def fieldcell(n):
    s = {'a': 1, 'f': [None] * n, 'g': [0.0] * 1000}; t0 = time.perf_counter()
    for k in range(1, n + 1): s['f'][k - 1] = [k, k]
    return time.perf_counter() - t0
G = []
def put_global(k):
    G[k - 1] = [k, k]
def global_(n):
    global G
    G = [None] * n; t0 = time.perf_counter()
    for k in range(1, n + 1): put_global(k)
    return time.perf_counter() - t0
globals()['global'] = global_
def cjoin(n):
    t0 = time.perf_counter(); z = []
    for k in range(1, n + 1): z.append(complex(k, 1))
    return time.perf_counter() - t0
def mjoin(n):
    t0 = time.perf_counter(); x = [[0.0, 0.0, 0.0]]
    for k in range(1, n + 1): x.append([k, k, k])
    return time.perf_counter() - t0
def tablerow(n):
    t0 = time.perf_counter(); T = []
    for k in range(1, n + 1): T.append([k, 2 * k])
    return time.perf_counter() - t0
sizes = {'append': [$(echo $big | tr ' ' ',')], 'cappend': [$(echo $big | tr ' ' ',')],
         'cellwrite': [$(echo $big | tr ' ' ',')],
         'cellfill': [$(echo $big | tr ' ' ',')], 'cellop': [$(echo $big | tr ' ' ',')],
         'cellend': [$(echo $big | tr ' ' ',')], 'cellparen': [$(echo $big | tr ' ' ',')], 'vcat': [$(echo $mid | tr ' ' ',')],
         'structs': [$(echo $small | tr ' ' ',')], 'join': [$(echo $mid | tr ' ' ',')],
         'colgrow': [$(echo $small | tr ' ' ',')]}
for shape in ('libcall', 'anon', 'twoarrays', 'selfgrow', 'nested', 'fieldcell', 'global',
              'cjoin'):
    sizes[shape] = [$(echo $mid | tr ' ' ',')]
for shape in ('mjoin', 'tablerow'):
    sizes[shape] = [$(echo $small | tr ' ' ',')]
for shape in ('append', 'cappend', 'cellwrite', 'cellfill', 'cellop', 'cellend', 'cellparen',
              'vcat', 'structs', 'join', 'colgrow', 'libcall', 'anon', 'twoarrays', 'selfgrow',
              'nested', 'fieldcell', 'global', 'cjoin', 'mjoin', 'tablerow'):
    for n in sizes[shape]:
        print('%s %d %.6f' % (shape, n, best3(globals()[shape], n)))
PY

"$zpa" growth.zpa > zpa.txt
octave --no-gui -q growth.m > octave.txt 2> /dev/null
"$python" growth.py > python.txt

"$python" - zpa.txt octave.txt python.txt <<'PY'
import sys
def read(path):
    rows = {}
    for line in open(path):
        shape, n, t = line.split()
        rows.setdefault(shape, []).append((int(n), float(t)))
    return rows
zpa, octave, python = (read(p) for p in sys.argv[1:4])
print('%-10s %8s %10s %10s %10s %8s' % ('shape', 'N', 'zpa s', 'octave s', 'python s', 'zpa/oct'))
for shape, rows in zpa.items():
    o = dict(octave.get(shape, [])); p = dict(python.get(shape, []))
    for n, t in rows:
        print('%-10s %8d %10.4f %10.4f %10.4f %8.2f' % (shape, n, t, o.get(n, float('nan')),
              p.get(n, float('nan')), t / o[n] if o.get(n) else float('nan')))
    def ratios(d):
        ns = sorted(d)
        return ' '.join('%.2f' % (d[b] / d[a]) if d[a] > 0 else '-' for a, b in zip(ns, ns[1:]))
    print('%-10s %8s %10s %10s %10s' % ('', 'growth', ratios(dict(rows)), ratios(o), ratios(p)))
PY
