#!/usr/bin/python3
# Writes the contour tables under tests/figures/contour/ from Debian's
# python3-contourpy: for each grid, its values and limits, and per level the
# crossing points of the level lines (row i at y, column j at x). Run by
# hand from the top of the tree:
#     /usr/bin/python3 tools/oracle/contour.py
# The tests compare the points of every level as a set: the order and the
# direction of the paths differ between tracers, the crossings do not.
# Levels are chosen away from every grid value. For a level that meets no
# saddle cell (where tracers may join the corners either way) and whose
# region above has no holes, the table also gives the area of that region,
# which the outlines of a filled contour enclose.
import os

import contourpy
import numpy as np

OUT = os.path.join(os.path.dirname(__file__), '..', '..', 'tests', 'figures', 'contour')


def peaks(x, y):
    return (3 * (1 - x) ** 2 * np.exp(-x ** 2 - (y + 1) ** 2)
            - 10 * (x / 5 - x ** 3 - y ** 5) * np.exp(-x ** 2 - y ** 2)
            - np.exp(-(x + 1) ** 2 - y ** 2) / 3)


def grids():
    # A peaks-like surface on 21 rows by 25 columns over [-3, 3] x [-3, 3].
    x = np.linspace(-3, 3, 25)
    y = np.linspace(-3, 3, 21)
    xx, yy = np.meshgrid(x, y)
    yield 'peaks', peaks(xx, yy), (-3.0, 3.0, -3.0, 3.0), [-4.3, -1.7, -0.35, 0.45, 1.9, 3.3, 6.1]
    # A saddle: the middle cell has its high corners on one diagonal.
    i, j = np.meshgrid(np.arange(4.0), np.arange(4.0), indexing='ij')
    yield 'saddle', (i - 1.5) * (j - 1.5), (1.0, 4.0, 1.0, 4.0), [0.0, 0.1, -0.4, 1.3]
    # One high value in the middle of a 3 x 3 grid.
    yield 'peak3', np.array([[0, 0, 0], [0, 1, 0], [0, 0, 0]], dtype=float), (1.0, 3.0, 1.0, 3.0), [0.5]
    # A seeded random grid of 12 rows by 15 columns.
    rng = np.random.default_rng(52)
    yield 'random', rng.random((12, 15)), (1.0, 15.0, 1.0, 12.0), [0.2, 0.5, 0.8]
    # Given limits, reversed in x, on 9 rows by 11 columns.
    x = np.linspace(2.5, -1.5, 11)
    y = np.linspace(-2.0, 0.4, 9)
    xx, yy = np.meshgrid(x, y)
    yield 'limits', np.sin(xx) * np.cos(2 * yy) + 0.1 * xx, (2.5, -1.5, -2.0, 0.4), [-0.55, 0.05, 0.62]


def has_saddle(z, level):
    high = z > level
    a, b, c, d = high[:-1, :-1], high[:-1, 1:], high[1:, :-1], high[1:, 1:]
    return bool(np.any((a == d) & (b == c) & (a != b)))


def area_above(gen, level, top):
    """The area of the region above the level, or None when it has holes."""
    points, offsets = gen.filled(level, top)
    if any(len(o) > 2 for o in offsets):
        return None
    total = 0.0
    for p, o in zip(points, offsets):
        for s, e in zip(o[:-1], o[1:]):
            x, y = p[s:e, 0], p[s:e, 1]
            total += 0.5 * np.sum(x * np.roll(y, -1) - np.roll(x, -1) * y)
    return abs(total)


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, z, limits, levels in grids():
        rows, cols = z.shape
        x = np.linspace(limits[0], limits[1], cols)
        y = np.linspace(limits[2], limits[3], rows)
        xx, yy = np.meshgrid(x, y)
        for level in levels:
            assert not np.any(z == level), (name, level)
        gen = contourpy.contour_generator(xx, yy, z, name='serial', corner_mask=False,
                                         fill_type=contourpy.FillType.OuterOffset)
        with open(os.path.join(OUT, name + '.txt'), 'w') as f:
            f.write('# %s: written by tools/oracle/contour.py (contourpy %s)\n' % (name, contourpy.__version__))
            f.write('grid %d %d\n' % (rows, cols))
            f.write('limits %s\n' % ' '.join(repr(float(v)) for v in limits))
            f.write('z %s\n' % ' '.join(repr(float(v)) for v in z.ravel()))
            for level in levels:
                points = set()
                for line in gen.lines(level):
                    for px, py in line:
                        points.add((round(float(px), 12) + 0.0, round(float(py), 12) + 0.0))
                f.write('level %r %d\n' % (float(level), len(points)))
                for px, py in sorted(points):
                    f.write('%r %r\n' % (px, py))
                area = None if has_saddle(z, level) else area_above(gen, level, float(z.max()) + 1.0)
                if area is not None:
                    f.write('above %r\n' % round(area, 12))


if __name__ == '__main__':
    main()
