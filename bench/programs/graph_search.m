1;
% A breadth-first search over adjacency lists: a ring of n nodes with a
% chord from each node, the lists grown by joins, then the distances from
% node 1 found with a queue.
function graph_search(n)
  tic;
  adj = cell(1, n);
  for u = 1:n
    v = mod(u, n) + 1;
    adj{u} = [adj{u} v];
    adj{v} = [adj{v} u];
    w = mod(u * 7919, n) + 1;
    if w ~= u
      adj{u} = [adj{u} w];
      adj{w} = [adj{w} u];
    end
  end
  dist = -ones(1, n);
  queue = zeros(1, n);
  queue(1) = 1;
  dist(1) = 0;
  head = 1;
  tail = 1;
  while head <= tail
    u = queue(head);
    head = head + 1;
    neighbours = adj{u};
    for i = 1:numel(neighbours)
      v = neighbours(i);
      if dist(v) < 0
        dist(v) = dist(u) + 1;
        tail = tail + 1;
        queue(tail) = v;
      end
    end
  end
  seconds = toc;
  fprintf('%d %.6f %d %d %d\n', n, seconds, tail, max(dist), sum(dist));
end

for size = str2double(getenv('KX_BENCH_N')) * [1 2 4]
  graph_search(size);
end
