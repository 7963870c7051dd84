% Solvers calling a user function: the time per evaluation of the user's
% function, solver work included. Prints "name evaluations microseconds".
1;
global calls
function y = rosenbrock(x)
  global calls
  calls = calls + 1;
  y = 100 * (x(2) - x(1)^2)^2 + (1 - x(1))^2;
end
function y = root(x)
  global calls
  calls = calls + 1;
  y = sqrt(x);
end
function d = vanderpol(t, y)
  global calls
  calls = calls + 1;
  d = [y(2); (1 - y(1)^2) * y(2) - y(1)];
end
calls = 0;
tic;
for k = 1:100
  x = fminsearch(@rosenbrock, [-1.2 1]);
end
t = toc;
fprintf('fminsearch %d %.3f\n', calls, 1e6 * t / calls);
calls = 0;
tic;
q = quad(@root, 0, 1);
t = toc;
fprintf('quad %d %.3f\n', calls, 1e6 * t / calls);
calls = 0;
tic;
for k = 1:10
  [tt, y] = ode45(@vanderpol, [0 20], [2; 0]);
end
t = toc;
fprintf('ode45 %d %.3f\n', calls, 1e6 * t / calls);
