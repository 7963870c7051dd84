1;
% A structure holding 10^5 doubles passed through a function that writes
% one element and a counter, 2*10^4 times: s = record(s, k). Prints "row
% seconds checksum".
function s = record(s, k)
  s.data(k) = k;
  s.count = s.count + 1;
end
N = 20000;
s.data = zeros(1, 100000); s.count = 0;
tic;
for k = 1:N
  s = record(s, k);
end
t = toc;
fprintf('struct_write %.6f %.10g\n', t, sum(s.data) + s.count);
