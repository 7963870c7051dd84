// User classes for the object cases (tests/zpa/objects.zpa).
//   named: a label; the parent class of point.
//   point: two coordinates with disp, plus, eq, sin, int8, subsref,
//          subsasgn and end methods, and a named parent part.
//   meter: declares itself superior to point.
//   gram:  no disp, no precedence; peeks at a point's field from outside.
//   rival: inferior to point, then (ignored) superior to it.

function o = named::named(label)
  s.label = label;
  o = class(s, 'named');
endfunction

function t = named::getlabel(o)
  t = o.label;
endfunction

function o = named::relabel(o, t)
  o.label = t;
endfunction

function p = point::point(x, y)
  s.x = x;
  s.y = y;
  p = class(s, 'point', named('pt'));
endfunction

function point::disp(p)
  fprintf('point(%g, %g)\n', p.x, p.y);
endfunction

function r = point::plus(a, b)
  if isnumeric(a)
    r = point(a + b.x, a + b.y);
  elseif isnumeric(b)
    r = point(a.x + b, a.y + b);
  elseif isa(a, 'point') && isa(b, 'point')
    r = point(a.x + b.x, a.y + b.y);
  else
    r = 'point plus';
  end
endfunction

function r = point::eq(a, b)
  r = a.x == b.x && a.y == b.y;
endfunction

function r = point::sin(p)
  r = point(sin(p.x), sin(p.y));
endfunction

function r = point::int8(p)
  r = int8(10 * p.x + p.y);
endfunction

function r = point::subsref(p, s)
  if strcmp(s.type, '.')
    fprintf('subsref . %s\n', s.subs);
    r = p.(s.subs);
    return;
  end
  c = s.subs;
  fprintf('subsref %s %d\n', s.type, numel(c));
  k = c{1};
  if ischar(k)
    r = [p.x p.y];
  elseif k == 1
    r = p.x;
  else
    r = p.y;
  end
endfunction

function p = point::subsasgn(p, s, v)
  fprintf('subsasgn %s\n', s.type);
  if strcmp(s.type, '.')
    p.(s.subs) = v;
    return;
  end
  c = s.subs;
  if c{1} == 1
    p.x = v;
  else
    p.y = v;
  end
endfunction

function r = point::end(p, k, n)
  fprintf('end %d %d\n', k, n);
  r = 2;
endfunction

function m = meter::meter(v)
  superiorto('point');
  s.v = v;
  m = class(s, 'meter');
endfunction

function r = meter::plus(a, b)
  r = 'meter plus';
endfunction

function g = gram::gram(v)
  s.v = v;
  g = class(s, 'gram');
endfunction

function r = gram::plus(a, b)
  r = 'gram plus';
endfunction

function r = gram::peek(g, p)
  r = p.x;
endfunction

function o = rival::rival()
  inferiorto('point');
  superiorto('point');
  s.n = 0;
  o = class(s, 'rival');
endfunction

function r = rival::plus(a, b)
  r = 'rival plus';
endfunction
