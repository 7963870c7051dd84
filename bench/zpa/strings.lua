-- String building: appending 20000 short pieces to a growing string.
local function build(n)
  local s = ""
  for i = 1, n do s = s .. string.format("%d,", i) end
  return s
end
print(#build(20000))
