-- Method calls on objects of three classes with several members: fields read
-- and written, methods calling methods of their own object, and call sites in
-- one loop that see all three classes in turn.
local Body = {}
Body.__index = Body
function Body.new(x, y, vx, vy, mass)
    return setmetatable({x = x, y = y, vx = vx, vy = vy, mass = mass, hits = 0}, Body)
end
function Body:move()
    self.x = self.x + self.vx
    self.y = self.y + self.vy
end
function Body:bounce()
    self.vx = -self.vx
    self.hits = self.hits + 1
end
function Body:energy()
    return (self.vx * self.vx + self.vy * self.vy) * self.mass % 997
end
function Body:update(k)
    self:move()
    if self.x > 1000 or self.x < 0 then self:bounce() end
    if self.y > 1000 or self.y < 0 then self.vy = -self.vy end
    return self:energy()
end

local Account = {}
Account.__index = Account
function Account.new(balance, rate, fees)
    return setmetatable({balance = balance, rate = rate, fees = fees, count = 0, hits = 0}, Account)
end
function Account:deposit(n)
    self.balance = (self.balance + n) % 100000
    self.count = self.count + 1
end
function Account:fee()
    self.balance = self.balance - self.fees
    if self.balance < 0 then self.balance = self.balance + 100000 end
    self.hits = self.hits + 1
end
function Account:interest()
    return self.balance * self.rate % 1000
end
function Account:update(k)
    self:deposit(k % 50)
    if self.count % 10 == 0 then self:fee() end
    return self:interest()
end

local Ring = {}
Ring.__index = Ring
function Ring.new(step, limit)
    return setmetatable({value = 0, step = step, limit = limit, hits = 0}, Ring)
end
function Ring:advance()
    self.value = self.value + self.step
    if self.value >= self.limit then
        self.value = self.value - self.limit
        self.hits = self.hits + 1
    end
end
function Ring:update(k)
    self:advance()
    self:advance()
    return self.value + self.hits % 10
end

local function main()
    local a = Body.new(10, 500, 7, 3, 2)
    local b = Account.new(1000, 3, 17)
    local c = Ring.new(13, 101)
    local total = 0
    local i = 0
    while i < 3000000 do
        local o = a
        local r = i % 3
        if r == 1 then o = b elseif r == 2 then o = c end
        total = (total + o:update(i) + o.hits) % 100000
        i = i + 1
    end
    return total .. " " .. a.hits .. " " .. b.hits .. " " .. c.hits
end

print(main())
