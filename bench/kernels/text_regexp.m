% regexp start and end positions on a text of about 10 MB.
N = 1200000;
text = sprintf('w%d ', mod((1:N) * 48271, 1000003));
tic;
[a, b] = regexp(text, '[0-9]*7 ');
t = toc;
fprintf('T %.6f\nCHK %.10g\n', t, numel(a) + sum(b - a));
