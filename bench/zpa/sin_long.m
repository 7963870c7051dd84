% Whole arrays: sin over 10^7 doubles.
d = 2 * (1:1e7) / 1e7;
s = sin(d);
fprintf('%.3f\n', sum(s));
