% The twin of element_access.zpa (struct for structarray, fewer
% iterations: the figures are per iteration).
m = 2000; K = 100000;
p = struct('x', num2cell(zeros(1, m)), 'v', num2cell(ones(1, m)));
c = num2cell(zeros(1, m)); s.x = 0; s.v = 1; x = zeros(1, m); a = 0;
best = inf(1, 8);
for r = 1:3
  tic; for k = 1:K, j = mod(k, m) + 1; end; best(1) = min(best(1), toc);
  tic; for k = 1:K, j = mod(k, m) + 1; a = p(j).x; end; best(2) = min(best(2), toc);
  tic; for k = 1:K, j = mod(k, m) + 1; p(j).x = k; end; best(3) = min(best(3), toc);
  tic; for k = 1:K, j = mod(k, m) + 1; a = c{j}; end; best(4) = min(best(4), toc);
  tic; for k = 1:K, j = mod(k, m) + 1; c{j} = k; end; best(5) = min(best(5), toc);
  tic; for k = 1:K, j = mod(k, m) + 1; a = s.x; end; best(6) = min(best(6), toc);
  tic; for k = 1:K, j = mod(k, m) + 1; s.x = k; end; best(7) = min(best(7), toc);
  tic; for k = 1:K, j = mod(k, m) + 1; a = x(j); end; best(8) = min(best(8), toc);
end
fprintf('loop_with_j %.9f %d\n', best(1) / K, j);
fprintf('struct_array_field_read %.9f %d\n', best(2) / K, p(1).v);
fprintf('struct_array_field_write %.9f %d\n', best(3) / K, p(2).x - p(1).x);
fprintf('cell_element_read %.9f %d\n', best(4) / K, numel(c));
fprintf('cell_element_write %.9f %d\n', best(5) / K, c{2} - c{1});
fprintf('struct_field_read %.9f %d\n', best(6) / K, s.v);
fprintf('struct_field_write %.9f %d\n', best(7) / K, s.x == K);
fprintf('matrix_element_read %.9f %d\n', best(8) / K, x(j));
