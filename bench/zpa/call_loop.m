% A loop of calls to a two-argument function: three million calls.
1;
function d = hypot2(x, y)
  d = x*x + y*y;
end
function s = sweep(n)
  s = 0;
  for i = 1:n
    s = s + hypot2(i*1e-3, 0.5);
  end
end
fprintf('%.1f\n', sweep(3e6));
