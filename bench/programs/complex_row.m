1;
% A complex row grown by joins, z = [z v], one value at a time.
function complex_row(n)
  tic;
  z = [];
  for k = 1:n
    z = [z (mod(k, 7) + 1i * mod(k, 5))];
  end
  seconds = toc;
  fprintf('%d %.6f %d %d %d\n', n, seconds, numel(z), sum(real(z)), sum(imag(z)));
end

for size = str2double(getenv('KX_BENCH_N')) * [1 2 4]
  complex_row(size);
end
