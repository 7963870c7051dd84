1;
% A global log: a function called in a loop appends each value it is given
% to a global row.
function record(value)
  global LOG
  LOG(end + 1) = value;
end

function global_log(n)
  global LOG
  LOG = [];
  tic;
  for k = 1:n
    record(mod(k * 7, 11));
  end
  seconds = toc;
  fprintf('%d %.6f %d %d\n', n, seconds, numel(LOG), sum(LOG));
end

for size = str2double(getenv('KX_BENCH_N')) * [1 2 4]
  global_log(size);
end
