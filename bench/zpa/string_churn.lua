-- Short strings: 1500000 rounds of string.format, gsub, upper, a comparison
-- and a length on strings of a few characters.
local function churn(n)
  local c = 0
  for k = 1, n do
    local s = string.format("item%d,", k)
    local t = s:gsub("item", "x", nil)
    local u = string.upper(t)
    if u == "X7," then c = c + 1 end
    c = c + #u
  end
  return c
end
print(string.format("%d", churn(1500000)))
