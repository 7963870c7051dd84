% Sorting: 10^6 doubles in a scrambled order, sorted six times with and six
% times without the index output.
n = 1e6;
x = mod((1:n) * 0.6180339887498949, 1);
t = 0;
for k = 1:6
  y = sort(x + k);
  [z, i] = sort(x - k);
  t = t + y(1) + z(end) + i(1) + i(end);
end
fprintf('%.6f\n', t);
