% The twin of fields_by_name.zpa (fewer iterations: the figures are per
% call).
K = 2000;
for F = [10 1000 4000]
  s = struct();
  for j = 1:F, s.(sprintf('w%d', j)) = j; end
  w = sprintf('w%d', F);
  best = inf(1, 3);
  for r = 1:3
    tic; for k = 1:K, t = isfield(s, w); end; best(1) = min(best(1), toc);
    tic; for k = 1:K, v = s.(w); end; best(2) = min(best(2), toc);
    tic; for k = 1:K, s.(w) = k; end; best(3) = min(best(3), toc);
  end
  fprintf('isfield_%d %.9f %d\n', F, best(1) / K, t);
  fprintf('field_read_%d %.9f %d\n', F, best(2) / K, v == F || v == K);
  fprintf('field_write_%d %.9f %d\n', F, best(3) / K, s.(w) == K);
end
