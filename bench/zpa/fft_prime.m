% Whole arrays: the first fft of a prime length (100003) in fresh memory.
y = fft(rand(1, 100003));
fprintf('%d\n', numel(y));
