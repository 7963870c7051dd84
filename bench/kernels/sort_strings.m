% sort and unique of 10^5 short texts.
N = 100000;
v = mod((1:N) * 48271, 30011);
c = cell(1, N);
for k = 1:N
  c{k} = sprintf('key%d', v(k));
end
tic;
s = sort(c);
u = unique(c);
t = toc;
fprintf('T %.6f\nCHK %.10g\n', t, numel(u) + length(s{1}) + length(s{end}) + length(u{end}));
