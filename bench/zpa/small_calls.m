% A loop of small-function calls: one million calls of a one-line function.
1;
function r = addsq(a, b)
  r = a + b * b;
end
function s = run(n)
  s = 0;
  for i = 1:n
    s = addsq(s, 1e-3 * i);
  end
end
fprintf('%.3f\n', run(1e6));
