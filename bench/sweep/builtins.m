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

% Values passed on (the rows pass_*, assign*, sum_vector, mean_vector and
% the solvers that capture 10^6 points of builtins.zpa).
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

for n = [1e3 1e5 1e7]
  e = sprintf('_%d', round(log10(n)));
  v = sequence(n);
  s.data = v;
  s.name = 'x';
  c = {v};
  g = @() v(5);
  fa = @(u) u(1);
  K = 100;
  if wanted(['pass_numel' e])
    t = inf; for r = 1:runs, tic; for k = 1:K, y = numel(v); end; t = min(t, toc); end
    report(['pass_numel' e], t, y);
  end
  if wanted(['pass_function' e])
    t = inf; for r = 1:runs, tic; for k = 1:K, y = first_of(v); end; t = min(t, toc); end
    report(['pass_function' e], t, y);
  end
  if wanted(['pass_handle' e])
    t = inf; for r = 1:runs, tic; for k = 1:K, y = g(); end; t = min(t, toc); end
    report(['pass_handle' e], t, y);
  end
  if wanted(['pass_field' e])
    t = inf; for r = 1:runs, tic; for k = 1:K, y = numel(s.data); end; t = min(t, toc); end
    report(['pass_field' e], t, y);
  end
  if wanted(['pass_cell' e])
    t = inf; for r = 1:runs, tic; for k = 1:K, y = numel(c{1}); end; t = min(t, toc); end
    report(['pass_cell' e], t, y);
  end
  if wanted(['assign' e])
    t = inf; for r = 1:runs, tic; for k = 1:K, y = v; end; t = min(t, toc); end
    report(['assign' e], t, y(1));
  end
  if n == 1e7
    if wanted('pass_size_7')
      t = inf; for r = 1:runs, tic; for k = 1:K, y = size(v); end; t = min(t, toc); end
      report('pass_size_7', t, y(1));
    end
    if wanted('pass_isempty_7')
      t = inf; for r = 1:runs, tic; for k = 1:K, y = isempty(v); end; t = min(t, toc); end
      report('pass_isempty_7', t, y);
    end
    if wanted('pass_class_7')
      t = inf; for r = 1:runs, tic; for k = 1:K, y = class(v); end; t = min(t, toc); end
      report('pass_class_7', t, numel(y));
    end
    if wanted('pass_anon_7')
      t = inf; for r = 1:runs, tic; for k = 1:K, y = fa(v); end; t = min(t, toc); end
      report('pass_anon_7', t, y);
    end
    if wanted('pass_return_7')
      t = inf; for r = 1:runs, tic; for k = 1:K, y = identity_of(v); end; t = min(t, toc); end
      report('pass_return_7', t, y(1));
    end
    if wanted('pass_struct_7')
      t = inf; for r = 1:runs, tic; for k = 1:K, y = field_first(s); end; t = min(t, toc); end
      report('pass_struct_7', t, y);
    end
    if wanted('pass_written_7')
      t = inf; for r = 1:runs, tic; for k = 1:K, y = first_written(v); end; t = min(t, toc); end
      report('pass_written_7', t, y);
    end
    if wanted('assign_field_7')
      t = inf; for r = 1:runs, tic; for k = 1:K, z = s.data; end; t = min(t, toc); end
      report('assign_field_7', t, z(1));
    end
    if wanted('assign_cell_7')
      t = inf; for r = 1:runs, tic; for k = 1:K, z = c{1}; end; t = min(t, toc); end
      report('assign_cell_7', t, z(1));
    end
    if wanted('assign_struct_7')
      t = inf; for r = 1:runs, tic; for k = 1:K, s2 = s; end; t = min(t, toc); end
      report('assign_struct_7', t, s2.data(1));
    end
    if wanted('sum_vector')
      t = inf; for r = 1:runs, tic; y = sum(v); t = min(t, toc); end
      report('sum_vector', t, y);
    end
    if wanted('mean_vector')
      t = inf; for r = 1:runs, tic; y = mean(v); t = min(t, toc); end
      report('mean_vector', t, y);
    end
  end
  clear v s c g fa y z s2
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
