1;
% The explicit heat equation on 1000 points by slices: every step updates
% the inner points from the slices of their neighbours. n is the number of
% steps.
function heat_pde(steps)
  m = 1000;
  x = (0:m-1) / (m - 1);
  u = x .* (1 - x);
  u(m / 2) = 1;
  r = 0.4;
  tic;
  for s = 1:steps
    u(2:end-1) = u(2:end-1) + r * (u(1:end-2) - 2 * u(2:end-1) + u(3:end));
  end
  seconds = toc;
  fprintf('%d %.6f %.9f %.12f\n', steps, seconds, sum(u), u(m / 4));
end

for size = str2double(getenv('KX_BENCH_N')) * [1 2 4]
  heat_pde(size);
end
