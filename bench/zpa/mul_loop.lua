-- A scalar loop inside a function: ten million steps of s = s + i*0.5.
local function accumulate(n)
  local s = 0.0
  for i = 1, n do s = s + i * 0.5 end
  return s
end
print(string.format("%.1f", accumulate(1e7)))
