-- Structure field updates: two fields of a table updated a million times.
local function walk(n)
  local p = {x = 0, count = 0}
  for i = 1, n do
    p.x = p.x + 0.5
    p.count = p.count + 1
  end
  return p
end
local p = walk(1e6)
print(string.format("%g %d", p.x, p.count))
