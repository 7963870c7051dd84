1;
% Table rows collected in a cell array, one cell per row, then printed to a
% file line by line with sprintf and fprintf.
function table_rows(n)
  tic;
  rows = {};
  for k = 1:n
    name = sprintf('item%d', mod(k * 7919, 10007));
    rows{end+1} = {k, name, mod(k * 37, 1000) / 8};
  end
  fid = fopen('rows.txt', 'w');
  chars = 0;
  total = 0;
  for k = 1:numel(rows)
    row = rows{k};
    line = sprintf('%6d  %-10s %10.3f\n', row{1}, row{2}, row{3});
    chars = chars + length(line);
    total = total + row{3};
    fprintf(fid, '%s', line);
  end
  fclose(fid);
  seconds = toc;
  fprintf('%d %.6f %d %d %.3f\n', n, seconds, numel(rows), chars, total);
end

for size = str2double(getenv('KX_BENCH_N')) * [1 2 4]
  table_rows(size);
end
