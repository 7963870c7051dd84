1;
% Nested containers grown element by element: a cell of cells written as
% c{k}{j} and a cell in a structure's field written as s.f{k}.
function nested_cells(n)
  tic;
  c = {};
  s.f = {};
  for k = 1:n
    for j = 1:3
      c{k}{j} = k * j;
    end
    s.f{k} = sprintf('%d', k);
  end
  seconds = toc;
  total = 0;
  for k = 1:numel(c)
    total = total + c{k}{3} + length(s.f{k});
  end
  fprintf('%d %.6f %d %d %d\n', n, seconds, numel(c), numel(s.f), total);
end

for size = str2double(getenv('KX_BENCH_N')) * [1 2 4]
  nested_cells(size);
end
