% Structure field updates in a loop: a damped oscillator kept in four
% fields of a structure, two million steps.
1;
function p = oscillate(n)
  p.x = 1;
  p.v = 0;
  p.k = 0.25;
  p.steps = 0;
  for i = 1:n
    p.v = p.v - p.k*p.x*1e-3;
    p.x = p.x + p.v*1e-3;
    p.steps = p.steps + 1;
  end
end
p = oscillate(2e6);
fprintf('%.9f %.9f %d\n', p.x, p.v, p.steps);
