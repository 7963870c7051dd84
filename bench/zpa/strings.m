% String building: appending 20000 short pieces to a growing string.
1;
function s = build(n)
  s = '';
  for i = 1:n
    s = [s, sprintf('%d,', i)];
  end
end
s = build(20000);
fprintf('%d\n', length(s));
