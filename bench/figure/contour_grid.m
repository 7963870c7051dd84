% Octave's twin of contour_grid.zpa: contourc on the same grids and levels.
1;
function Z = surface(nr, nc, x0, x1, y0, y1)
  [X, Y] = meshgrid(linspace(x0, x1, nc), linspace(y0, y1, nr));
  Z = sin(2 * X) .* cos(1.5 * Y) + 0.3 * X .* Y;
end

Z = surface(40, 50, 0, 3, -1, 2);
x = linspace(0, 3, 50); y = linspace(-1, 2, 40);
for v = [-0.7 -0.35 0.05 0.4 0.75 1.1]
  C = contourc(x, y, Z, [v v]);
  k = 1;
  while k <= columns(C)
    n = C(2, k);
    for j = 1:n
      printf('%.17g %.17g %.17g\n', v, C(1, k + j), C(2, k + j));
    end
    k = k + n + 1;
  end
end
Z = surface(500, 500, 0, 6, -3, 3);
x = linspace(0, 6, 500); y = linspace(-3, 3, 500);
levels = linspace(-1.5, 1.5, 20) + 0.0123;
best = Inf;
for r = 1:5
  tic; C = contourc(x, y, Z, levels); t = toc;
  best = min(best, t);
end
printf('time %.6f\n', best);
