% A scalar loop inside a function: ten million steps of s = s + i*0.5.
1;
function s = accumulate(n)
  s = 0;
  for i = 1:n
    s = s + i*0.5;
  end
end
fprintf('%.1f\n', accumulate(1e7));
