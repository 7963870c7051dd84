1;
% A binary search tree of nested cells, {key, left, right}, built by
% recursive insertion of n pseudo-random keys and walked recursively in
% order.
function t = insert(t, key)
  if isempty(t)
    t = {key, {}, {}};
  elseif key < t{1}
    t{2} = insert(t{2}, key);
  else
    t{3} = insert(t{3}, key);
  end
end

function [count, total, deepest] = walk(t, count, total, level)
  if isempty(t)
    deepest = level - 1;
    return;
  end
  [count, total, left] = walk(t{2}, count, total, level + 1);
  count = count + 1;
  total = total + count * mod(t{1}, 1000);
  [count, total, right] = walk(t{3}, count, total, level + 1);
  deepest = max(left, right);
end

function search_tree(n)
  tic;
  tree = {};
  key = 12345;
  for k = 1:n
    key = mod(key * 16807, 2147483647);
    tree = insert(tree, key);
  end
  [count, total, deepest] = walk(tree, 0, 0, 1);
  seconds = toc;
  fprintf('%d %.6f %d %d %d\n', n, seconds, count, total, deepest);
end

for size = str2double(getenv('KX_BENCH_N')) * [1 2 4]
  search_tree(size);
end
