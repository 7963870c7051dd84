% Cell arrays read element by element: loops that read every element of
% cell arrays of 10^4, 10^5 and 10^6 numbers once each (c{k}), then every
% element of the 10^5 one as a one-element cell (c(k)).
1;
function s = brace_sum(c)
  s = 0;
  for k = 1:numel(c)
    s = s + c{k};
  end
endfunction
function s = paren_sum(c)
  s = 0;
  for k = 1:numel(c)
    x = c(k);
    s = s + x{1};
  end
endfunction
for n = [1e4 1e5 1e6]
  fprintf('%d %.0f\n', n, brace_sum(num2cell(1:n)));
end
fprintf('%.0f\n', paren_sum(num2cell(1:1e5)));
