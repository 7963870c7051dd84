% Two strrep calls on a text of about 10 MB.
N = 1200000;
text = sprintf('w%d ', mod((1:N) * 48271, 1000003));
tic;
r = strrep(text, '7 ', 'XYZ');
r = strrep(r, 'w1', '');
t = toc;
fprintf('T %.6f\nCHK %.10g\n', t, length(r) + sum(r == 'X'));
