1;
% A scalar Monte Carlo loop: pi from the share of random points of the unit
% square that fall inside the quarter circle. The three languages draw from
% generators of their own, so the checksum says whether the estimate lies
% within six standard deviations of pi.
function monte_carlo(n)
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
  fprintf('%d %.6f %d %d\n', n, seconds, n, abs(estimate - pi) < 10 / sqrt(n));
end

for size = str2double(getenv('KX_BENCH_N')) * [1 2 4]
  monte_carlo(size);
end
