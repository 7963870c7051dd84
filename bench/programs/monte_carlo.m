1;
% A scalar Monte Carlo loop: pi from the share of random points of the unit
% square that fall inside the quarter circle. The three languages draw from
% generators of their own, so the checksum says whether the estimate lies
% within six standard deviations of pi.
function [seconds, checksum] = monte_carlo(n)
  tic;
  hits = 0;
  for k = 1:n
    x = rand();
    y = rand();
    if x * x + y * y <= 1
      hits = hits + 1;
    end
  end
  seconds = toc;
  estimate = 4 * hits / n;
  checksum = sprintf('%d %d', n, abs(estimate - pi) < 10 / sqrt(n));
end

n = str2double(getenv('KX_BENCH_N'));
for size = n * [1 2 4]
  [seconds, checksum] = monte_carlo(size);
  fprintf('%d %.6f %s\n', size, seconds, checksum);
end
