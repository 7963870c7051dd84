1;
% A 5 x 5 binomial filter run three times over an image of n rows and 1024
% columns with conv2, rounded down to whole levels after each pass.
function [seconds, checksum] = conv2_filter(n)
  w = 1024;
  [j, i] = meshgrid(1:w, 1:n);
  img = mod(i * 31 + j * 17 + i .* j, 256);
  kernel = [1; 4; 6; 4; 1] * [1 4 6 4 1];
  tic;
  for pass = 1:3
    img = floor(conv2(img, kernel, 'same') / 256);
  end
  seconds = toc;
  checksum = sprintf('%d %d', sum(img(:)), img(n / 2, w / 2));
end

n = str2double(getenv('KX_BENCH_N'));
for size = n * [1 2 4]
  [seconds, checksum] = conv2_filter(size);
  fprintf('%d %.6f %s\n', size, seconds, checksum);
end
