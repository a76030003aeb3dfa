-- Objects: three shapes behind one call site, each with several members and
-- methods that call one another, and a tally object that every shape
-- reports to through a member of its own.
local Tally = {}
Tally.__index = Tally
function Tally.new() return setmetatable({sum = 0, count = 0, largest = 0}, Tally) end
function Tally:add(x)
    self.sum = (self.sum + x) % 1000003
    self.count = self.count + 1
    if x > self.largest then self.largest = x end
end

local Rect = {}
Rect.__index = Rect
function Rect.new(w, h, tally) return setmetatable({w = w, h = h, tally = tally, grown = 0}, Rect) end
function Rect:area() return self.w * self.h end
function Rect:grow(k)
    self.w = (self.w + k) % 97 + 1
    self.grown = self.grown + 1
end
function Rect:step(k)
    self:grow(k)
    self.tally:add(self:area())
end

local Square = {}
Square.__index = Square
function Square.new(side, tally) return setmetatable({side = side, tally = tally, grown = 0}, Square) end
function Square:area() return self.side * self.side end
function Square:grow(k)
    self.side = (self.side + k * 2) % 89 + 1
    self.grown = self.grown + 1
end
function Square:step(k)
    self:grow(k)
    self.tally:add(self:area())
end

local Strip = {}
Strip.__index = Strip
function Strip.new(length, tally) return setmetatable({length = length, width = 3, tally = tally, grown = 0}, Strip) end
function Strip:area() return self.length * self.width end
function Strip:grow(k)
    self.length = (self.length + k + self.width) % 211 + 1
    self.grown = self.grown + 1
end
function Strip:step(k)
    self:grow(k)
    self:grow(1)
    self.tally:add(self:area())
end

local function main()
    local tally = Tally.new()
    local r = Rect.new(3, 5, tally)
    local s = Square.new(4, tally)
    local t = Strip.new(10, tally)
    local k = 0
    while k < 1500000 do
        local shape = r
        if k % 3 == 1 then shape = s elseif k % 3 == 2 then shape = t end
        shape:step(k % 13)
        k = k + 1
    end
    return tally.sum .. " " .. tally.count .. " " .. tally.largest .. " " .. (r.grown + s.grown + t.grown)
end

print(main())
