1;
% Particles in a structure array: each p(j) holds a position and a
% velocity, moved for ten steps of a spring and turned back at the walls.
function particles(n)
  tic;
  for j = 1:n
    p(j).x = mod(j * 37, 101) / 101 - 0.5;
    p(j).v = mod(j * 53, 97) / 97 - 0.5;
  end
  dt = 0.01;
  for step = 1:10
    for j = 1:n
      p(j).v = p(j).v - dt * p(j).x;
      p(j).x = p(j).x + dt * p(j).v;
      if abs(p(j).x) > 0.45
        p(j).v = -p(j).v;
      end
    end
  end
  seconds = toc;
  sx = 0;
  sv = 0;
  for j = 1:n
    sx = sx + p(j).x;
    sv = sv + abs(p(j).v);
  end
  fprintf('%d %.6f %.9f %.9f\n', n, seconds, sx, sv);
end

for size = str2double(getenv('KX_BENCH_N')) * [1 2 4]
  particles(size);
end
