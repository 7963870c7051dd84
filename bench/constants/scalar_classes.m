% The twin of scalar_classes.zpa (fewer iterations: the figures are per
% iteration).
K = 100000;
a = 'acgt'; b = double(a); x = 'c'; y = 'g'; p = 99; q = 103; t = true;
best = inf(1, 7);
for r = 1:3
  tic; for k = 1:K, end; best(1) = min(best(1), toc);
  tic; for k = 1:K, c = a(2); end; best(2) = min(best(2), toc); c1 = double(c);
  tic; for k = 1:K, c = b(2); end; best(3) = min(best(3), toc); c2 = c;
  tic; for k = 1:K, v = x ~= y; end; best(4) = min(best(4), toc); v1 = double(v);
  tic; for k = 1:K, v = p ~= q; end; best(5) = min(best(5), toc); v2 = double(v);
  s = 0; tic; for k = 1:K, s = s + t; end; best(6) = min(best(6), toc); s1 = s;
  s = 0; tic; for k = 1:K, s = s + 1; end; best(7) = min(best(7), toc); s2 = s;
end
fprintf('empty_loop %.9f %d\n', best(1) / K, 0);
fprintf('char_element %.9f %d\n', best(2) / K, c1);
fprintf('double_element %.9f %d\n', best(3) / K, c2);
fprintf('char_compare %.9f %d\n', best(4) / K, v1);
fprintf('double_compare %.9f %d\n', best(5) / K, v2);
fprintf('plus_logical %.9f %d\n', best(6) / K, s1 / K);
fprintf('plus_one %.9f %d\n', best(7) / K, s2 / K);
