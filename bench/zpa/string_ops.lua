-- Strings: 150000 pieces appended with string.format, then replacements,
-- upper case and comparisons over the result and a list of short words.
local function build(n)
  local s = ""
  for k = 1, n do s = s .. string.format("%d,", k) end
  return s
end
local function compare(n)
  local c = 0
  local words = {"alpha", "beta", "gamma", "delta"}
  for k = 1, n do
    local w = words[k % 4 + 1]
    if w == "gamma" then c = c + 1 end
  end
  return c
end
local s = build(150000)
local t = s:gsub(",", ";")
local u = string.upper((t:gsub("1", "one")))
print(string.format("%d %d %d %d", #s, #t, #u, compare(150000)))
