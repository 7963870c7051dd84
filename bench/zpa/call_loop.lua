-- A loop of calls to a two-argument function: three million calls.
local function hypot2(x, y) return x * x + y * y end
local function sweep(n)
  local s = 0.0
  for i = 1, n do s = s + hypot2(i * 1e-3, 0.5) end
  return s
end
print(string.format("%.1f", sweep(3e6)))
