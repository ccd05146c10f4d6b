# The interpreter kernels of kernels.h in Python, for
# compare_interpreters.sh: prints "name<TAB>median seconds" for each.
import math
import sys
import time


def fib(n):
    return n if n < 2 else fib(n - 1) + fib(n - 2)


def pisum():
    s = 0.0
    for _ in range(500):
        s = 0.0
        for k in range(1, 10001):
            s = s + 1.0 / (k * k)
    return s


def qsort(a):
    stack = [0] * 201
    top = 2
    stack[1], stack[2] = 1, len(a) - 1
    while top > 0:
        hi, lo = stack[top], stack[top - 1]
        top -= 2
        while lo < hi:
            p = a[(lo + hi) // 2]
            i, j = lo, hi
            while i <= j:
                while a[i] < p:
                    i += 1
                while a[j] > p:
                    j -= 1
                if i <= j:
                    a[i], a[j] = a[j], a[i]
                    i += 1
                    j -= 1
            if j - lo < hi - i:
                if i < hi:
                    top += 2
                    stack[top - 1], stack[top] = i, hi
                hi = j
            else:
                if lo < j:
                    top += 2
                    stack[top - 1], stack[top] = lo, j
                lo = i
    return a


def quicksort():
    a = [0.0] * 5001  # one-based, as in the other versions
    x = 42.0
    for k in range(1, 5001):
        x = x * 16807 - 2147483647 * math.floor(x * 16807 / 2147483647)
        a[k] = x / 2147483647
    b = qsort(a)
    return b[1] + b[5000]


def mandelbrot():
    count = 0
    for r in range(-20, 6):
        for i in range(-10, 11):
            cr, ci = r / 10, i / 10
            zr, zi, n = cr, ci, 1
            while n <= 80 and zr * zr + zi * zi <= 4:
                zr, zi = zr * zr - zi * zi + cr, 2 * zr * zi + ci
                n += 1
            count += n - 1
    return count


def complex_mandelbrot():
    count = 0
    for r in range(-20, 6):
        for i in range(-10, 11):
            c = complex(r / 10, i / 10)
            z, n = c, 1
            while n <= 80 and abs(z) <= 2:
                z = z * z + c
                n += 1
            count += n - 1
    return count


def rqsort(v, lo, hi):
    if lo < hi:
        p = v[(lo + hi) // 2]
        i, j = lo, hi
        while i <= j:
            while v[i] < p:
                i += 1
            while v[j] > p:
                j -= 1
            if i <= j:
                v[i], v[j] = v[j], v[i]
                i += 1
                j -= 1
        v = rqsort(v, lo, j)
        v = rqsort(v, i, hi)
    return v


def recursive_quicksort():
    a = [0.0] * 20001  # one-based, as in the other versions
    x = 42.0
    for k in range(1, 20001):
        x = x * 16807 - 2147483647 * math.floor(x * 16807 / 2147483647)
        a[k] = x / 2147483647
    b = rqsort(a, 1, 20000)
    return b[1] + b[20000]


def additions():
    s = 0.0
    for k in range(1, 10000001):
        s = s + k
    return s


def appends(n):
    def run():
        a = []
        for k in range(1, n + 1):
            a.append(k)
        return a[-1] + len(a)
    return run


def struct_appends():
    s = [{"f": 0}]
    for k in range(1, 100001):
        s.append({"f": k})
    return s[-1]["f"] + len(s) - 1


KERNELS = [
    ("fib(25)", lambda: fib(25)),
    ("pi_sum 500 x 10000", pisum),
    ("quicksort 5000", quicksort),
    ("recursive qsort 20000", recursive_quicksort),
    ("mandelbrot 26 x 21", mandelbrot),
    ("complex mandelbrot", complex_mandelbrot),
    ("10^7 additions", additions),
    ("10^5 a(end+1) = k", appends(100000)),
    ("10^5 c{end+1} = k", appends(100000)),
    ("10^5 s(end+1).f = k", struct_appends),
    ("10^6 a(end+1) = k", appends(1000000)),
]

repeats = int(sys.argv[1]) if len(sys.argv) > 1 else 5
for name, kernel in KERNELS:
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        kernel()
        times.append(time.perf_counter() - start)
    times.sort()
    print(f"{name}\t{times[len(times) // 2]:.6f}")
