% Whole arrays: elementwise expressions over 10^7 doubles, several
% statements in a row.
n = 1e7;
b = (1:n) / n;
c = 1 - b;
d = 2 * b;
a = b .* c + sin(d);
e = a .* a - b ./ (c + 1);
f = exp(-b) + sqrt(d) .* c;
g = abs(e - f) + b .^ 2;
fprintf('%.3f %.3f %.3f\n', sum(a), sum(e), sum(g));
