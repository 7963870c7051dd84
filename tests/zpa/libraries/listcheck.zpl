// Shows a display list one record to a line, for the figure cases:
// "code id1 id2 n: payload". Payload doubles that hold bytes (packed
// styles and texts, whose bit patterns are tiny subnormal numbers) show
// as # and their bytes in decimal, separated by commas, up to the last one
// that is not 0;
// other values show with %g.

function t = cell8(v)
  if v ~= 0 && abs(v) < 1e-300
    b = typecast(v, 'uint8');
    last = max(find(b));
    t = sprintf(',%d', b(1:last));
    t(1) = '#';
  else
    t = sprintf('%g', v);
  end

function showlist(L)
  k = 1;
  while k <= numel(L)
    n = L(k + 3);
    fprintf('%g %g %g %g:', L(k), L(k + 1), L(k + 2), n);
    for j = 1:n
      fprintf(' %s', cell8(L(k + 3 + j)));
    end
    fprintf('\n');
    k = k + 4 + n;
  end
