-- Calls: the moves of the towers of Hanoi (four arguments), a recursive
-- digit sum, and a pair of functions that count down through each other.
local function hanoi(n, from, to, via)
    if n == 0 then return 0 end
    local before = hanoi(n - 1, from, via, to)
    local after = hanoi(n - 1, via, to, from)
    return (before + after + from * 3 + to) % 100003
end

local function digits(n, total)
    if n < 10 then return total + n end
    local last = n % 10
    return digits((n - last) / 10, total + last)
end

local down_b
local function down_a(n, k)
    if n <= 0 then return k end
    return down_b(n - 1, (k + n) % 977)
end
down_b = function(n, k)
    if n <= 0 then return k + 1 end
    return down_a(n - 2, (k * 3 + 1) % 977)
end

local function main()
    local h = hanoi(20, 1, 3, 2)
    local d = 0
    local i = 0
    while i < 300000 do
        d = (d + digits(i, 0)) % 100000
        i = i + 1
    end
    local w = 0
    i = 0
    while i < 20000 do
        w = (w + down_a(90, i)) % 100000
        i = i + 1
    end
    return h .. " " .. d .. " " .. w
end

print(main())
