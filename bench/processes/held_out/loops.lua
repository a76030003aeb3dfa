-- Loop-heavy work without calls: Euclid's algorithm over a square of pairs,
-- primes by trial division, and lattice points inside a circle.
local function main()
    local total = 0
    local a = 1
    while a <= 1100 do
        local b = 1
        while b <= 1100 do
            local x = a
            local y = b
            while y > 0 do
                local t = x % y
                x = y
                y = t
            end
            total = (total + x) % 1000000
            b = b + 1
        end
        a = a + 1
    end

    local primes = 0
    local n = 2
    while n < 300000 do
        local d = 2
        local prime = true
        while prime and d * d <= n do
            if n % d == 0 then prime = false end
            d = d + 1
        end
        if prime then primes = primes + 1 end
        n = n + 1
    end

    local inside = 0
    local r = 1300
    local px = 0 - r
    while px <= r do
        local py = 0 - r
        while py <= r do
            if px * px + py * py <= r * r then inside = inside + 1 end
            py = py + 1
        end
        px = px + 1
    end
    return total .. " " .. primes .. " " .. inside
end

print(main())
