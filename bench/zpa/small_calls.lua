-- A loop of small-function calls: one million calls of a one-line function.
local function addsq(a, b) return a + b * b end
local function run(n)
  local s = 0
  for i = 1, n do s = addsq(s, 1e-3 * i) end
  return s
end
print(string.format("%.3f", run(1e6)))
