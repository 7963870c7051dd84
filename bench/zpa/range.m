% Whole arrays: the range 1:1e7 in fresh memory.
k = 1:1e7;
fprintf('%d\n', k(end));
