1;
% Records sorted by two keys: a department number first, then a name. The
% records are built in a loop as a cell array of names and a row of
% departments, and sorted by name, then stably by department.
function sort_records(n)
  tic;
  names = cell(1, n);
  dept = zeros(1, n);
  for k = 1:n
    names{k} = sprintf('n%.5d', mod(k * 7919, 49999));
    dept(k) = mod(k * 31, 17) + 1;
  end
  [~, byname] = sort(names);
  [~, bydept] = sort(dept(byname));
  order = byname(bydept);
  seconds = toc;
  total = 0;
  for k = 1:n
    total = total + mod(k * order(k), 1000003);
  end
  fprintf('%d %.6f %d %s %s %d\n', n, seconds, dept(order(1)), names{order(1)}, names{order(n)}, total);
end

for size = str2double(getenv('KX_BENCH_N')) * [1 2 4]
  sort_records(size);
end
