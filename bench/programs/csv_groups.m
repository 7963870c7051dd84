1;
% A CSV file written with fprintf, read back line by line and summed by
% group: each line holds a group name, a count and an amount; the sums by
% group are kept in structures with a field per group.
function csv_groups(n)
  tic;
  fid = fopen('groups.csv', 'w');
  fprintf(fid, 'group,count,amount\n');
  for k = 1:n
    fprintf(fid, 'g%d,%d,%.2f\n', mod(k * 37, 53), mod(k, 10), mod(k * 7919, 100003) / 100);
  end
  fclose(fid);
  totals = struct();
  counts = struct();
  fid = fopen('groups.csv');
  header = fgetl(fid);
  line = fgetl(fid);
  while ischar(line)
    parts = strsplit(line, ',');
    group = parts{1};
    count = str2double(parts{2});
    amount = str2double(parts{3});
    if isfield(totals, group)
      totals.(group) = totals.(group) + amount;
      counts.(group) = counts.(group) + count;
    else
      totals.(group) = amount;
      counts.(group) = count;
    end
    line = fgetl(fid);
  end
  fclose(fid);
  seconds = toc;
  groups = fieldnames(totals);
  weighted = 0;
  items = 0;
  for i = 1:numel(groups)
    weighted = weighted + i * totals.(groups{i});
    items = items + counts.(groups{i});
  end
  fprintf('%d %.6f %d %d %.2f\n', n, seconds, numel(groups), items, weighted);
end

for size = str2double(getenv('KX_BENCH_N')) * [1 2 4]
  csv_groups(size);
end
