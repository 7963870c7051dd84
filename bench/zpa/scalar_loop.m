% A scalar loop: ten million additions.
s = 0; for i = 1:1e7; s = s + i; end
fprintf('%.0f\n', s);
