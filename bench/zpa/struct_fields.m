% Structure field updates: two fields of a structure updated a million times.
1;
function p = walk(n)
  p.x = 0;
  p.count = 0;
  for i = 1:n
    p.x = p.x + 0.5;
    p.count = p.count + 1;
  end
end
p = walk(1e6);
fprintf('%g %d\n', p.x, p.count);
