1;
% The explicit heat equation on 1000 points by slices: every step updates
% the inner points from the slices of their neighbours. n is the number of
% steps.
function [seconds, checksum] = heat_pde(steps)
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
  checksum = sprintf('%.9f %.12f', sum(u), u(m / 4));
end

n = str2double(getenv('KX_BENCH_N'));
for size = n * [1 2 4]
  [seconds, checksum] = heat_pde(size);
  fprintf('%d %.6f %s\n', size, seconds, checksum);
end
