1;
% A 5 x 5 binomial filter run three times over an image of n rows and 1024
% columns with conv2, rounded down to whole levels after each pass.
function conv2_filter(n)
  w = 1024;
  [j, i] = meshgrid(1:w, 1:n);
  img = mod(i * 31 + j * 17 + i .* j, 256);
  kernel = [1; 4; 6; 4; 1] * [1 4 6 4 1];
  tic;
  for pass = 1:3
    img = floor(conv2(img, kernel, 'same') / 256);
  end
  seconds = toc;
  fprintf('%d %.6f %d %d\n', n, seconds, sum(img(:)), img(n / 2, w / 2));
end

for size = str2double(getenv('KX_BENCH_N')) * [1 2 4]
  conv2_filter(size);
end
