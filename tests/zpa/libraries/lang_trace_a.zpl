// The call chain of the traceback cases: descend calls itself n times and
// then calls lang_trace_b's failing function.
use lang_trace_b

function r = descend(n)
  if n <= 0
    r = pick([1 2 3], n + 5);
  else
    r = descend(n - 1);
  end

function r = start(n)
  r = descend(n);
