% The first whole-array operations of a fresh process, whose results need
% fresh memory, then the same expression again. Prints "row seconds
% checksum": first_expression is the first run of the expression, warm_
% the best of three later runs; first_plus and warm_plus the same for y = x + 1.
N = 10000000;
x = mod((1:N) * 0.6180339887, 1);
tic;
y = exp(-x) .* sin(3 * x) + x .^ 2.5;
m = sum(y > 0.3);
first = toc;
chk = sum(y) + m;
warm = inf;
for r = 1:3
  tic;
  y = exp(-x) .* sin(3 * x) + x .^ 2.5;
  m = sum(y > 0.3);
  warm = min(warm, toc);
end
tic; z = x + 1; firstPlus = toc;
warmPlus = inf;
for r = 1:3
  tic; z = x + 1; warmPlus = min(warmPlus, toc);
end
fprintf('first_expression %.6f %.10g\n', first, chk);
fprintf('warm_expression %.6f %.10g\n', warm, sum(y) + m);
fprintf('first_plus %.6f %.10g\n', firstPlus, sum(z));
fprintf('warm_plus %.6f %.10g\n', warmPlus, sum(z));
