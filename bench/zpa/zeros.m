% Whole arrays: 10^7 zeros in fresh memory, every page of them read.
z = zeros(1, 1e7);
fprintf('%g\n', sum(z));
