% The linear-algebra operations of bench/linalg_builtins.zpa with GNU
% Octave: one line "operation seconds" per operation, the best of a few
% runs. n from KX_BENCH_N, runs from KX_BENCH_RUNS.
n = str2double(getenv('KX_BENCH_N'));
if isnan(n), n = 500; end
runs = str2double(getenv('KX_BENCH_RUNS'));
if isnan(runs), runs = 3; end
randn('seed', 1);
A = randn(n);
B = randn(n);
b = randn(n, 1);
S = A' * A + n * eye(n);
best = inf(1, 11);
for r = 1:runs
  tic; C = A * B; best(1) = min(best(1), toc);
  tic; x = A \ b; best(2) = min(best(2), toc);
  tic; X = inv(A); best(3) = min(best(3), toc);
  tic; d = det(A); best(4) = min(best(4), toc);
  tic; e = eig(A); best(5) = min(best(5), toc);
  tic; s = svd(A); best(6) = min(best(6), toc);
  tic; [U, D, V] = svd(A); best(7) = min(best(7), toc);
  tic; [Q, T] = schur(A); best(8) = min(best(8), toc);
  tic; [Q, R] = qr(A); best(9) = min(best(9), toc);
  tic; R = chol(S); best(10) = min(best(10), toc);
  tic; [V, D] = eig(A); best(11) = min(best(11), toc);
end
names = {'mtimes', 'mldivide', 'inv', 'det', 'eig', 'svd', 'svd_full', 'schur', 'qr', 'chol', 'eig_vectors'};
for k = 1:11
  printf('%s %.6f\n', names{k}, best(k));
end
