-- A scalar loop: ten million additions.
local s = 0
for i = 1, 1e7 do s = s + i end
print(string.format("%.0f", s))
