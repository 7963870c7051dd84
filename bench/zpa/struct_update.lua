-- Structure field updates in a loop: a damped oscillator kept in four
-- fields of a structure, two million steps.
local function oscillate(n)
  local p = {x = 1, v = 0, k = 0.25, steps = 0}
  for i = 1, n do
    p.v = p.v - p.k * p.x * 1e-3
    p.x = p.x + p.v * 1e-3
    p.steps = p.steps + 1
  end
  return p
end
local p = oscillate(2e6)
print(string.format("%.9f %.9f %d", p.x, p.v, p.steps))
