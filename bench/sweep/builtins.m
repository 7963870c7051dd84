% The rows of bench/sweep/builtins.zpa with GNU Octave on the same data: one
% line "row seconds checksum" per row, the best wall time of KX_BENCH_RUNS
% runs (default 3). KX_SWEEP_ROWS limits the rows.
1;
function value = setting(name, fallback)
  text = getenv(name);
  value = fallback;
  if ~isempty(text)
    value = sscanf(text, '%d');
  end
endfunction

function yes = wanted(name)
  rows = getenv('KX_SWEEP_ROWS');
  yes = isempty(rows) || ~isempty(strfind([' ' rows ' '], [' ' name ' ']));
endfunction

% n values of the scrambled sequence in [-0.5, 0.5) that every peer builds
% (the indices as a full column: a range times a number would be worked
% out from its base and increment, with other roundings).
function v = sequence(n)
  k = cumsum(ones(n, 1));
  x = mod(k * 0.6180339887498949, 1);
  v = mod(x * 7919 + k * 0.7548776662466927, 1) - 0.5;
endfunction

% An n x m matrix filled row by row, as ZPA's reshape fills it.
function M = rows_of(v, n, m)
  M = reshape(v, m, n)';
endfunction

function report(name, seconds, checksum)
  fprintf('%s %.6f %.10g\n', name, seconds, checksum);
endfunction

% Loops a user writes: one step of the 5-point stencil by slices, and a
% matrix normalised by its mean and standard deviation.
function T = step_of(T, r)
  T(2:end-1, 2:end-1) = T(2:end-1, 2:end-1) + r * (T(1:end-2, 2:end-1) + T(3:end, 2:end-1) + T(2:end-1, 1:end-2) + T(2:end-1, 3:end) - 4 * T(2:end-1, 2:end-1));
endfunction

function B = normalise_of(A)
  m = mean(A(:));
  s = std(A(:));
  B = (A - m) / s;
endfunction

runs = setting('KX_BENCH_RUNS', 3);

if wanted('cov')
  X = rows_of(sequence(1e7), 1e4, 1000);
  t = inf; for r = 1:runs, tic; y = cov(X); t = min(t, toc); end
  report('cov', t, sum(abs(y(:))));
  clear X y
end

if wanted('mtimes') || wanted('norm') || wanted('svd') || wanted('eig_sym') || wanted('svd_vectors') || wanted('pinv')
  A = rows_of(sequence(1e6), 1000, 1000);
  S = A + A';
  if wanted('mtimes')
    t = inf; for r = 1:runs, tic; y = A * A; t = min(t, toc); end
    report('mtimes', t, sum(abs(y(:))));
  end
  if wanted('norm')
    % a failure (the core decomposition's "does not converge") leaves the row out
    try
      t = inf; for r = 1:runs, tic; y = norm(A); t = min(t, toc); end
      report('norm', t, y);
    catch err
      fprintf(2, 'norm: %s\n', err.message);
    end
  end
  if wanted('svd')
    t = inf; for r = 1:runs, tic; y = svd(A); t = min(t, toc); end
    report('svd', t, sum(y));
  end
  if wanted('eig_sym')
    t = inf; for r = 1:runs, tic; y = eig(S); t = min(t, toc); end
    report('eig_sym', t, sum(abs(y)));
  end
  if wanted('svd_vectors')
    t = inf; for r = 1:runs, tic; [U, D, V] = svd(A); t = min(t, toc); end
    report('svd_vectors', t, sum(abs(U(:))) + sum(abs(V(:))));
    clear U D V
  end
  if wanted('pinv')
    t = inf; for r = 1:runs, tic; y = pinv(A); t = min(t, toc); end
    report('pinv', t, sum(abs(y(:))));
  end
  clear A S y
end

if wanted('sum1') || wanted('mean1') || wanted('sum2') || wanted('prod1') || wanted('any1') || wanted('all1')
  M = rows_of(sequence(16e6), 4000, 4000);
  if wanted('sum1')
    t = inf; for r = 1:runs, tic; y = sum(M, 1); t = min(t, toc); end
    report('sum1', t, sum(abs(y)));
  end
  if wanted('mean1')
    t = inf; for r = 1:runs, tic; y = mean(M, 1); t = min(t, toc); end
    report('mean1', t, sum(abs(y)));
  end
  if wanted('sum2')
    t = inf; for r = 1:runs, tic; y = sum(M, 2); t = min(t, toc); end
    report('sum2', t, sum(abs(y)));
  end
  if wanted('prod1')
    P = 1 + M / 1000;
    t = inf; for r = 1:runs, tic; y = prod(P, 1); t = min(t, toc); end
    report('prod1', t, sum(y));
    clear P
  end
  if wanted('any1')
    L = M > 0.4999;
    t = inf; for r = 1:runs, tic; y = any(L, 1); t = min(t, toc); end
    report('any1', t, sum(double(y)));
  end
  if wanted('all1')
    L = M > -0.4999;
    t = inf; for r = 1:runs, tic; y = all(L, 1); t = min(t, toc); end
    report('all1', t, sum(double(y)));
  end
  clear M L y
end

if wanted('dot') || wanted('norm_vector') || wanted('find') || wanted('round') || wanted('floor') || wanted('unique')
  v = sequence(1e7);
  if wanted('dot')
    w = flipud(v);
    t = inf; for r = 1:runs, tic; y = dot(v, w); t = min(t, toc); end
    report('dot', t, y);
  end
  if wanted('norm_vector')
    t = inf; for r = 1:runs, tic; y = norm(v); t = min(t, toc); end
    report('norm_vector', t, y);
  end
  if wanted('find')
    L = v > 0.25;
    t = inf; for r = 1:runs, tic; y = find(L); t = min(t, toc); end
    report('find', t, sum(y));
    clear L
  end
  w = v * 100;
  if wanted('round')
    t = inf; for r = 1:runs, tic; y = round(w); t = min(t, toc); end
    report('round', t, sum(abs(y)));
  end
  if wanted('floor')
    t = inf; for r = 1:runs, tic; y = floor(w); t = min(t, toc); end
    report('floor', t, sum(abs(y)));
  end
  if wanted('unique')
    u = round(v * 1e6);
    t = inf; for r = 1:runs, tic; y = unique(u); t = min(t, toc); end
    report('unique', t, sum(abs(y)) + numel(y));
    clear u
  end
  clear v w y
end

if wanted('fft2')
  F = rows_of(sequence(2048 * 2048), 2048, 2048);
  t = inf; for r = 1:runs, tic; y = fft2(F); t = min(t, toc); end
  report('fft2', t, sum(abs(y(:))));
  clear F y
end

if wanted('conv')
  a = sequence(1e5);
  b = sequence(1e3 + 7);
  b = b(8:end);
  t = inf; for r = 1:runs, tic; y = conv(a, b); t = min(t, toc); end
  report('conv', t, sum(abs(y)));
end

% conv2 of an n x n grid with a k x k kernel ('same'; 'full' and 'valid'
% at two sizes), calls times in one loop; the stencil and the
% normalisation through their functions and in line; sum of 10^7 values.
conv2_rows = {'conv2_small', 201, 3, 'same', 1000; 'conv2_50_3', 50, 3, 'same', 1000;
              'conv2_50_5', 50, 5, 'same', 1000; 'conv2_201_5', 201, 5, 'same', 200;
              'conv2_500_3', 500, 3, 'same', 100; 'conv2_500_5', 500, 5, 'same', 40;
              'conv2_2000_3', 2000, 3, 'same', 3; 'conv2_2000_5', 2000, 5, 'same', 2;
              'conv2_201_3_full', 201, 3, 'full', 1000; 'conv2_201_3_valid', 201, 3, 'valid', 1000;
              'conv2_2000_5_full', 2000, 5, 'full', 2; 'conv2_2000_5_valid', 2000, 5, 'valid', 2};
for q = 1:size(conv2_rows, 1)
  name = conv2_rows{q, 1};
  if wanted(name)
    n = conv2_rows{q, 2};
    k = conv2_rows{q, 3};
    shape = conv2_rows{q, 4};
    calls = conv2_rows{q, 5};
    A = rows_of(sequence(n * n), n, n);
    B = rows_of(sequence(k * k), k, k);
    t = inf; for r = 1:runs, tic; for c = 1:calls, C = conv2(A, B, shape); end; t = min(t, toc); end
    report(name, t, sum(abs(C(:))));
    clear A B C
  end
end

if wanted('stencil_201') || wanted('stencil_201_inline')
  T0 = zeros(201); T0(101, 101) = 1000; T0(1, :) = 1;
  if wanted('stencil_201')
    t = inf; for r = 1:runs, T = T0; tic; for k = 1:1000, T = step_of(T, 0.2); end; t = min(t, toc); end
    report('stencil_201', t, sum(T(:)));
  end
  if wanted('stencil_201_inline')
    t = inf;
    for r = 1:runs
      T = T0; tic;
      for k = 1:1000
        T(2:end-1, 2:end-1) = T(2:end-1, 2:end-1) + 0.2 * (T(1:end-2, 2:end-1) + T(3:end, 2:end-1) + T(2:end-1, 1:end-2) + T(2:end-1, 3:end) - 4 * T(2:end-1, 2:end-1));
      end
      t = min(t, toc);
    end
    report('stencil_201_inline', t, sum(T(:)));
  end
  clear T T0
end

if wanted('normalise_100') || wanted('normalise_100_inline')
  A0 = rows_of(sequence(1e6), 1000, 1000);
  if wanted('normalise_100')
    t = inf;
    for r = 1:runs
      A = A0; acc = 0; tic;
      for f = 1:100, A(1, 1) = f / 1000; B = normalise_of(A); acc = acc + B(5, 5); end
      t = min(t, toc);
    end
    report('normalise_100', t, acc);
  end
  if wanted('normalise_100_inline')
    t = inf;
    for r = 1:runs
      A = A0; acc = 0; tic;
      for f = 1:100, A(1, 1) = f / 1000; m = mean(A(:)); s = std(A(:)); B = (A - m) / s; acc = acc + B(5, 5); end
      t = min(t, toc);
    end
    report('normalise_100_inline', t, acc);
  end
  clear A A0 B
end

if wanted('sum_vector')
  v = sequence(1e7);
  t = inf; for r = 1:runs, tic; y = sum(v); t = min(t, toc); end
  report('sum_vector', t, y);
  clear v
end

if wanted('cellfun_sscanf') || wanted('str2double')
  v = sequence(1e5);
  text = sprintf('%.6f,', v);
  c = strsplit(text(1:end-1), ',');
  if wanted('cellfun_sscanf')
    t = inf; for r = 1:runs, tic; y = cellfun(@(s) sscanf(s, '%f'), c); t = min(t, toc); end
    report('cellfun_sscanf', t, sum(y));
  end
  if wanted('str2double')
    t = inf; for r = 1:runs, tic; y = str2double(c); t = min(t, toc); end
    report('str2double', t, sum(y));
  end
  clear c v y text
end

for n = [1e4 1e5 1e6]
  index = sprintf('cell_index_%d', round(log10(n)));
  over = sprintf('cell_for_%d', round(log10(n)));
  each = sprintf('cellfun_%d', round(log10(n)));
  pairs = sprintf('map_outputs_%d', round(log10(n)));
  if wanted(index) || wanted(over) || wanted(each) || wanted(pairs)
    c = num2cell(sequence(n)');
    if wanted(each)
      t = inf; for r = 1:runs, tic; y = cellfun(@(x) 2 * x, c); t = min(t, toc); end
      report(each, t, sum(y));
    end
    if wanted(pairs)
      t = inf;
      for r = 1:runs, tic; [a, b] = cellfun(@max, c, 'UniformOutput', false); t = min(t, toc); end
      report(pairs, t, sum([a{:}]) + sum([b{:}]));
      clear a b
    end
    if wanted(index)
      t = inf;
      for r = 1:runs, tic; s = 0; for k = 1:n, s = s + c{k}; end; t = min(t, toc); end
      report(index, t, s);
    end
    if wanted(over)
      t = inf;
      for r = 1:runs, tic; s = 0; for x = c, s = s + x{1}; end; t = min(t, toc); end
      report(over, t, s);
    end
    clear c
  end
end

% Values passed on (the rows pass_*, assign*, objective_capture_*,
% mean_vector and the solvers that capture 10^6 points of builtins.zpa).
function r = first_of(v)
  r = v(1);
endfunction
function r = first_written(v)
  v(2) = 0;
  r = v(1);
endfunction
function r = identity_of(v)
  r = v;
endfunction
function r = field_first(s)
  r = s.data(1);
endfunction

% Earlier rows leave numbers in s: the structure starts anew.
clear s
for n = [1e3 1e5 1e7]
  e = sprintf('_%d', round(log10(n)));
  v = sequence(n);
  s.data = v;
  s.name = 'x';
  c = cell(1, 1);
  c{1} = v;
  g = @() v(5);
  fa = @(u) u(1);
  K = 100;
  if wanted(['assign' e])
    t = inf; for r = 1:runs, tic; for k = 1:K, y = v; end; t = min(t, toc); end
    report(['assign' e], t, y(1));
  end
  if wanted(['assign_field' e])
    t = inf; for r = 1:runs, tic; for k = 1:K, z = s.data; end; t = min(t, toc); end
    report(['assign_field' e], t, z(1));
  end
  if wanted(['assign_cell' e])
    t = inf; for r = 1:runs, tic; for k = 1:K, z = c{1}; end; t = min(t, toc); end
    report(['assign_cell' e], t, z(1));
  end
  if wanted(['assign_struct' e])
    t = inf; for r = 1:runs, tic; for k = 1:K, s2 = s; end; t = min(t, toc); end
    report(['assign_struct' e], t, s2.data(1));
  end
  if wanted(['pass_numel' e])
    t = inf; for r = 1:runs, tic; for k = 1:K, y = numel(v); end; t = min(t, toc); end
    report(['pass_numel' e], t, y);
  end
  if wanted(['pass_size' e])
    t = inf; for r = 1:runs, tic; for k = 1:K, y = size(v); end; t = min(t, toc); end
    report(['pass_size' e], t, y(1));
  end
  if wanted(['pass_isempty' e])
    t = inf; for r = 1:runs, tic; for k = 1:K, y = isempty(v); end; t = min(t, toc); end
    report(['pass_isempty' e], t, y);
  end
  if wanted(['pass_class' e])
    t = inf; for r = 1:runs, tic; for k = 1:K, y = class(v); end; t = min(t, toc); end
    report(['pass_class' e], t, numel(y));
  end
  if wanted(['pass_function' e])
    t = inf; for r = 1:runs, tic; for k = 1:K, y = first_of(v); end; t = min(t, toc); end
    report(['pass_function' e], t, y);
  end
  if wanted(['pass_anon' e])
    t = inf; for r = 1:runs, tic; for k = 1:K, y = fa(v); end; t = min(t, toc); end
    report(['pass_anon' e], t, y);
  end
  if wanted(['pass_handle' e])
    t = inf; for r = 1:runs, tic; for k = 1:K, y = g(); end; t = min(t, toc); end
    report(['pass_handle' e], t, y);
  end
  if wanted(['pass_return' e])
    t = inf; for r = 1:runs, tic; for k = 1:K, y = identity_of(v); end; t = min(t, toc); end
    report(['pass_return' e], t, y(1));
  end
  if wanted(['pass_struct' e])
    t = inf; for r = 1:runs, tic; for k = 1:K, y = field_first(s); end; t = min(t, toc); end
    report(['pass_struct' e], t, y);
  end
  if wanted(['pass_field' e])
    t = inf; for r = 1:runs, tic; for k = 1:K, y = numel(s.data); end; t = min(t, toc); end
    report(['pass_field' e], t, y);
  end
  if wanted(['pass_cell' e])
    t = inf; for r = 1:runs, tic; for k = 1:K, y = numel(c{1}); end; t = min(t, toc); end
    report(['pass_cell' e], t, y);
  end
  if wanted(['pass_field_function' e])
    t = inf; for r = 1:runs, tic; for k = 1:K, y = first_of(s.data); end; t = min(t, toc); end
    report(['pass_field_function' e], t, y);
  end
  if wanted(['pass_cell_function' e])
    t = inf; for r = 1:runs, tic; for k = 1:K, y = first_of(c{1}); end; t = min(t, toc); end
    report(['pass_cell_function' e], t, y);
  end
  if wanted(['pass_written' e])
    t = inf; for r = 1:runs, tic; for k = 1:K, y = first_written(v); end; t = min(t, toc); end
    report(['pass_written' e], t, y);
  end
  % One whole fminsearch whose cheap objective captured v (made before
  % the timing): its cost is that of its evaluations, whatever the size
  % of v.
  if wanted(['objective_capture' e])
    objective = @(q) (q(1) - v(5)) ^ 2 + (q(2) - 1) ^ 2;
    t = inf;
    for r = 1:runs, tic; q = fminsearch(objective, [1 0]); t = min(t, toc); end
    report(['objective_capture' e], t, round(100 * sum(q)) / 100);
  end
  if n == 1e7 && wanted('mean_vector')
    t = inf; for r = 1:runs, tic; y = mean(v); t = min(t, toc); end
    report('mean_vector', t, y);
  end
  clear v s c g fa y z s2 objective
end

if wanted('fzero_capture_6') || wanted('fminsearch_capture_6')
  xd = linspace(0, 1, 1e6);
  yd = 3 * xd + 0.5;
  if wanted('fzero_capture_6')
    t = inf;
    for r = 1:runs, tic; z = fzero(@(p) sum(xd .* (yd - p * xd)), [0 10]); t = min(t, toc); end
    report('fzero_capture_6', t, z);
  end
  if wanted('fminsearch_capture_6')
    t = inf;
    for r = 1:runs
      tic; q = fminsearch(@(q) sum((yd - q(1) * xd - q(2)) .^ 2), [1 0]); t = min(t, toc);
    end
    report('fminsearch_capture_6', t, round(100 * sum(q)) / 100);
  end
  clear xd yd
end

% Results grown in a loop (the grow_* rows of builtins.zpa).
function x = grown_end(n)
  x = [];
  for k = 1:n, x(end + 1) = k; end
endfunction
function c = grown_cell(n)
  c = {};
  for k = 1:n, c{k} = k; end
endfunction
function c = grown_cell_end(n)
  c = {};
  for k = 1:n, c{end + 1} = k; end
endfunction
function s = grown_struct(n)
  for k = 1:n, s(k).a = k; end
endfunction
function j = grown_join(p)
  j = '';
  for k = 1:numel(p), j = [j p{k} ',']; end
endfunction

for n = [1e4 1e5]
  e = sprintf('_%d', round(log10(n)));
  if wanted(['grow_end' e])
    t = inf; for r = 1:runs, tic; x = grown_end(n); t = min(t, toc); end
    report(['grow_end' e], t, sum(x));
  end
  if wanted(['grow_cell' e])
    t = inf; for r = 1:runs, tic; c = grown_cell(n); t = min(t, toc); end
    report(['grow_cell' e], t, numel(c) + c{end});
  end
  if wanted(['grow_cell_end' e])
    t = inf; for r = 1:runs, tic; c = grown_cell_end(n); t = min(t, toc); end
    report(['grow_cell_end' e], t, numel(c) + c{end});
  end
  if wanted(['grow_struct' e])
    t = inf; for r = 1:runs, tic; g = grown_struct(n); t = min(t, toc); end
    report(['grow_struct' e], t, numel(g) + g(end).a);
  end
  if wanted(['grow_join' e])
    p = cell(1, n);
    for k = 1:n, p{k} = sprintf('%d', k); end
    t = inf; for r = 1:runs, tic; j = grown_join(p); t = min(t, toc); end
    report(['grow_join' e], t, numel(j));
  end
  clear x c g p j
end
