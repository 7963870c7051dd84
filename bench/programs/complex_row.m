1;
% A complex row grown by joins, z = [z v], one value at a time.
function [seconds, checksum] = complex_row(n)
  tic;
  z = [];
  for k = 1:n
    z = [z (mod(k, 7) + 1i * mod(k, 5))];
  end
  seconds = toc;
  checksum = sprintf('%d %d %d', numel(z), sum(real(z)), sum(imag(z)));
end

n = str2double(getenv('KX_BENCH_N'));
for size = n * [1 2 4]
  [seconds, checksum] = complex_row(size);
  fprintf('%d %.6f %s\n', size, seconds, checksum);
end
