% ismember of 10^6 doubles in 10^6 doubles.
N = 1000000;
a = mod((1:N) * 48271, 1000003);
b = mod((1:N) * 16807, 2000003);
tic;
m = ismember(a, b);
t = toc;
fprintf('T %.6f\nCHK %.10g\n', t, sum(m));
