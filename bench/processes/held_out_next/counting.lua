-- Loops without calls: digit sums by remainders, a running triangle-number
-- walk with a branch, and a three-deep nest of small counts.
local function main()
    local hits = 0
    local n = 1
    while n < 400000 do
        local m = n
        local s = 0
        while m > 0 do
            local last = m % 10
            s = s + last
            m = (m - last) / 10
        end
        if s % 7 == 0 then hits = hits + 1 end
        n = n + 1
    end

    local walk = 0
    local t = 0
    local i = 0
    while i < 2000000 do
        t = (t + i) % 65521
        if t % 2 == 0 then walk = walk + 1 else walk = walk + 3 end
        i = i + 1
    end
    walk = walk % 1000000

    local nest = 0
    local a = 0
    while a < 120 do
        local b = 0
        while b < 120 do
            local c = 0
            while c < 120 do
                if a + b + c == 180 then nest = nest + 1 end
                c = c + 1
            end
            b = b + 1
        end
        a = a + 1
    end
    return hits .. " " .. walk .. " " .. nest
end

print(main())
