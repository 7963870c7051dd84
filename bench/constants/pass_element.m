% A field or a cell element passed to a builtin, against a variable, at
% 10, 10^3 (copied at once) and 10^5 elements (shared). Prints
% "row seconds-per-call checksum", the best of 3 inside the program.
K = 100000;
chk = 0;
for n = [10 1000 100000]
  v = mod((1:n)' * 0.6180339887, 1);
  s.data = v; s.name = 'x';
  c = cell(1, 1); c{1} = v;
  best = inf(1, 4);
  for r = 1:3
    tic; for k = 1:K; y = numel(v); end; best(1) = min(best(1), toc);
    tic; for k = 1:K; y = numel(s.data); end; best(2) = min(best(2), toc);
    tic; for k = 1:K; y = numel(c{1}); end; best(3) = min(best(3), toc);
    tic; for k = 1:K; y = size(c{1}, 1); end; best(4) = min(best(4), toc);
  end
  chk = chk + y;
  fprintf('numel_variable_%d %.9f %d\n', n, best(1) / K, n);
  fprintf('numel_field_%d %.9f %d\n', n, best(2) / K, n);
  fprintf('numel_cell_%d %.9f %d\n', n, best(3) / K, n);
  fprintf('size_cell_%d %.9f %d\n', n, best(4) / K, chk);
end
