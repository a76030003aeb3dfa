-- Script numbers are floats, so Lua computes with floats too.
local function loops(n)
  local s = 0.0
  local i = 0.0
  while i < n do
    local j = 0.0
    while j < n do s = s + i * j % 7; j = j + 1 end
    i = i + 1
  end
  return s
end

print(math.floor(loops(2000.0)))
