1;
% The edit distance of a text of n characters and one of 200, by the table
% of distances between their prefixes, filled cell by cell.
function edit_distance(n)
  m = 200;
  i = 1:n;
  a = char('a' + mod(i .* i * 7 + i, 26));
  j = 1:m;
  b = char('a' + mod(j .* j * 5 + 3 * j, 26));
  tic;
  d = zeros(n + 1, m + 1);
  d(:, 1) = (0:n)';
  d(1, :) = 0:m;
  for i = 1:n
    for j = 1:m
      cost = a(i) ~= b(j);
      d(i + 1, j + 1) = min([d(i, j + 1) + 1, d(i + 1, j) + 1, d(i, j) + cost]);
    end
  end
  seconds = toc;
  fprintf('%d %.6f %d %d\n', n, seconds, d(n + 1, m + 1), sum(d(n + 1, :)));
end

for size = str2double(getenv('KX_BENCH_N')) * [1 2 4]
  edit_distance(size);
end
