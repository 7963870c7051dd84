% The twin of text_pieces.zpa: strsplit for split, and str2double for
% the row text_to_number (fewer iterations: the figures are per call).
K = 10000; l = '12345,item17,45.123,3';
p = strsplit(l, ','); q = p{3};
best = inf(1, 6);
for r = 1:3
  tic; for k = 1:K, end; best(1) = min(best(1), toc);
  tic; for k = 1:K, p = strsplit(l, ','); end; best(2) = min(best(2), toc);
  tic; for k = 1:K, v = sscanf(p{3}, '%f'); end; best(3) = min(best(3), toc);
  tic; for k = 1:K, w = sscanf(q, '%f'); end; best(4) = min(best(4), toc);
  tic; for k = 1:K, u = str2double(q); end; best(5) = min(best(5), toc);
  tic; for k = 1:K, g = p{2}(5:end); end; best(6) = min(best(6), toc);
end
fprintf('empty_loop %.9f %d\n', best(1) / K, 0);
fprintf('split %.9f %d\n', best(2) / K, numel(p));
fprintf('number_of_element %.9f %.6f\n', best(3) / K, v);
fprintf('number_of_text %.9f %.6f\n', best(4) / K, w);
fprintf('text_to_number %.9f %.6f\n', best(5) / K, u);
fprintf('tail_of_element %.9f %d\n', best(6) / K, double(g(1)) + double(g(2)));
