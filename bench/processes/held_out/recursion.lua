-- Call-heavy recursion: a doubly recursive fib, a pair of functions that
-- call each other, and a recursion with three arguments and several locals.
local function fib(n)
    if n < 2 then return n end
    return fib(n - 1) + fib(n - 2)
end

local ping, pong
ping = function(n, acc)
    if n <= 0 then return acc % 1000 end
    return (pong(n - 1, acc + 1) + pong(n - 2, acc + 3)) % 1000
end
pong = function(n, acc)
    if n <= 0 then return (acc * 7) % 1000 end
    return (ping(n - 1, acc + 2) + ping(n - 3, acc)) % 1000
end

local function tak(x, y, z)
    if y >= x then return z end
    local a = tak(x - 1, y, z)
    local b = tak(y - 1, z, x)
    local c = tak(z - 1, x, y)
    return tak(a, b, c)
end

local function main()
    local f = fib(32)
    local p = ping(32, 0)
    local t = tak(24, 16, 8)
    return f .. " " .. p .. " " .. t
end

print(main())
