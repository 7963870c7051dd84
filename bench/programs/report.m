1;
% A report built by joining texts made with sprintf: a line per item and a
% subtotal after every hundred items.
function report(n)
  tic;
  text = sprintf('Report of %d items\n', n);
  subtotal = 0;
  for k = 1:n
    amount = mod(k * 7919, 10007) / 4;
    subtotal = subtotal + amount;
    code = sprintf('code-%d', mod(k * 31, 997));
    text = [text sprintf('  item %6d  %-12s %12.2f\n', k, code, amount)];
    if mod(k, 100) == 0
      text = [text sprintf('Subtotal after %d items: %.2f\n', k, subtotal)];
    end
  end
  seconds = toc;
  fprintf('%d %.6f %d %d\n', n, seconds, length(text), sum(double(text)));
end

for size = str2double(getenv('KX_BENCH_N')) * [1 2 4]
  report(size);
end
