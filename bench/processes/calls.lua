-- Script numbers are floats, so Lua computes with floats too.
local Counter = {}
Counter.__index = Counter
function Counter.new() return setmetatable({total = 0.0}, Counter) end
function Counter:add(x) self.total = self.total + x; return self.total end

local function calls(n)
  local c = Counter.new()
  local i = 0.0
  while i < n do c:add(1); i = i + 1 end
  return c.total
end

print(math.floor(calls(5000000.0)))
