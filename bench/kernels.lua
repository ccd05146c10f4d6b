-- The interpreter kernels of kernels.h in Lua, for compare_interpreters.sh:
-- prints "name<TAB>median seconds" for each.
local repeats = tonumber(arg[1]) or 5

local function fib(n)
  if n < 2 then return n end
  return fib(n - 1) + fib(n - 2)
end

local function pisum()
  local s = 0
  for _ = 1, 500 do
    s = 0
    for k = 1, 10000 do s = s + 1 / (k * k) end
  end
  return s
end

local function qsort(a)
  local stack, top = {}, 2
  stack[1], stack[2] = 1, #a
  while top > 0 do
    local hi, lo = stack[top], stack[top - 1]
    top = top - 2
    while lo < hi do
      local p = a[(lo + hi) // 2]
      local i, j = lo, hi
      while i <= j do
        while a[i] < p do i = i + 1 end
        while a[j] > p do j = j - 1 end
        if i <= j then
          a[i], a[j] = a[j], a[i]
          i, j = i + 1, j - 1
        end
      end
      if j - lo < hi - i then
        if i < hi then top = top + 2; stack[top - 1], stack[top] = i, hi end
        hi = j
      else
        if lo < j then top = top + 2; stack[top - 1], stack[top] = lo, j end
        lo = i
      end
    end
  end
  return a
end

local function quicksort()
  local a, x = {}, 42
  for k = 1, 5000 do
    x = x * 16807 - 2147483647 * math.floor(x * 16807 / 2147483647)
    a[k] = x / 2147483647
  end
  local b = qsort(a)
  return b[1] + b[5000]
end

local function mandelbrot()
  local count = 0
  for r = -20, 5 do
    for i = -10, 10 do
      local cr, ci = r / 10, i / 10
      local zr, zi, n = cr, ci, 1
      while n <= 80 and zr * zr + zi * zi <= 4 do
        local t = zr * zr - zi * zi + cr
        zi = 2 * zr * zi + ci
        zr = t
        n = n + 1
      end
      count = count + n - 1
    end
  end
  return count
end

-- Lua has no complex numbers: the pair of reals, multiplied as z*z.
local function complexMandelbrot()
  local count = 0
  for r = -20, 5 do
    for i = -10, 10 do
      local cr, ci = r / 10, i / 10
      local zr, zi, n = cr, ci, 1
      while n <= 80 and math.sqrt(zr * zr + zi * zi) <= 2 do
        zr, zi = zr * zr - zi * zi + cr, zr * zi + zi * zr + ci
        n = n + 1
      end
      count = count + n - 1
    end
  end
  return count
end

local function rqsort(v, lo, hi)
  if lo < hi then
    local p = v[(lo + hi) // 2]
    local i, j = lo, hi
    while i <= j do
      while v[i] < p do i = i + 1 end
      while v[j] > p do j = j - 1 end
      if i <= j then
        v[i], v[j] = v[j], v[i]
        i, j = i + 1, j - 1
      end
    end
    v = rqsort(v, lo, j)
    v = rqsort(v, i, hi)
  end
  return v
end

local function recursiveQuicksort()
  local a, x = {}, 42
  for k = 1, 20000 do
    x = x * 16807 - 2147483647 * math.floor(x * 16807 / 2147483647)
    a[k] = x / 2147483647
  end
  local b = rqsort(a, 1, 20000)
  return b[1] + b[20000]
end

local function additions()
  local s = 0
  for k = 1, 10000000 do s = s + k end
  return s
end

local function appends(n)
  return function()
    local a = {}
    for k = 1, n do a[#a + 1] = k end
    return a[#a] + #a
  end
end

local function structAppends()
  local s = {{f = 0}}
  for k = 1, 100000 do s[#s + 1] = {f = k} end
  return s[#s].f + #s - 1
end

local kernels = {
  {"fib(25)", function() return fib(25) end},
  {"pi_sum 500 x 10000", pisum},
  {"quicksort 5000", quicksort},
  {"recursive qsort 20000", recursiveQuicksort},
  {"mandelbrot 26 x 21", mandelbrot},
  {"complex mandelbrot", complexMandelbrot},
  {"10^7 additions", additions},
  {"10^5 a(end+1) = k", appends(100000)},
  {"10^5 c{end+1} = k", appends(100000)},
  {"10^5 s(end+1).f = k", structAppends},
  {"10^6 a(end+1) = k", appends(1000000)},
}

for _, k in ipairs(kernels) do
  local times = {}
  for r = 1, repeats do
    local start = os.clock()
    k[2]()
    times[r] = os.clock() - start
  end
  table.sort(times)
  print(string.format("%s\t%.6f", k[1], times[(repeats + 1) // 2]))
end
