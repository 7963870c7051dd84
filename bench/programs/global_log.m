1;
% A global log: a function called in a loop appends each value it is given
% to a global row.
function record(value)
  global LOG
  LOG(end + 1) = value;
end

function [seconds, checksum] = global_log(n)
  global LOG
  LOG = [];
  tic;
  for k = 1:n
    record(mod(k * 7, 11));
  end
  seconds = toc;
  checksum = sprintf('%d %d', numel(LOG), sum(LOG));
end

n = str2double(getenv('KX_BENCH_N'));
for size = n * [1 2 4]
  [seconds, checksum] = global_log(size);
  fprintf('%d %.6f %s\n', size, seconds, checksum);
end
