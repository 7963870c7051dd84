1;
% Nested containers grown element by element: a cell of cells written as
% c{k}{j} and a cell in a structure's field written as s.f{k}.
function [seconds, checksum] = nested_cells(n)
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
  checksum = sprintf('%d %d %d', numel(c), numel(s.f), total);
end

n = str2double(getenv('KX_BENCH_N'));
for size = n * [1 2 4]
  [seconds, checksum] = nested_cells(size);
  fprintf('%d %.6f %s\n', size, seconds, checksum);
end
