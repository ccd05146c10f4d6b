// Draws the control skins procedurally and writes them as C++ byte arrays
// (graphics/render/skins/skin_data.inc): rounded rectangles with vertical
// gradients, an anti-aliased check mark, rings and balls, arrows, and alpha
// planes. Shapes are sampled 4 x 4 per pixel.
//
//   skingen OUT          writes the file
//   skingen --check OUT  exits 1 when the file differs from what it would write
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Rgba {
    double r, g, b, a;
};

struct Canvas {
    int w, h;
    std::vector<Rgba> px;
    Canvas(int width, int height) : w(width), h(height), px(static_cast<size_t>(width * height), Rgba{0, 0, 0, 0}) {}
    Rgba& at(int x, int y) { return px[static_cast<size_t>(y * w + x)]; }
};

// Coverage of a shape given by an inside test, sampled 4 x 4, with the
// colour a function of the pixel's y (gradients).
using Inside = std::function<bool(double, double)>;
using Shade = std::function<Rgba(double, double)>;

void paint(Canvas& c, const Inside& inside, const Shade& shade) {
    for (int y = 0; y < c.h; ++y) {
        for (int x = 0; x < c.w; ++x) {
            int hits = 0;
            for (int sy = 0; sy < 4; ++sy) {
                for (int sx = 0; sx < 4; ++sx) {
                    if (inside(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4)) ++hits;
                }
            }
            if (!hits) continue;
            const Rgba s = shade(x + 0.5, y + 0.5);
            const double a = s.a * hits / 16.0;
            Rgba& d = c.at(x, y);
            const double out = a + d.a * (1 - a);
            if (out <= 0) continue;
            d.r = (s.r * a + d.r * d.a * (1 - a)) / out;
            d.g = (s.g * a + d.g * d.a * (1 - a)) / out;
            d.b = (s.b * a + d.b * d.a * (1 - a)) / out;
            d.a = out;
        }
    }
}

Inside roundedRect(double x0, double y0, double x1, double y1, double radius) {
    return [=](double x, double y) {
        if (x < x0 || x > x1 || y < y0 || y > y1) return false;
        const double cx = std::clamp(x, x0 + radius, x1 - radius);
        const double cy = std::clamp(y, y0 + radius, y1 - radius);
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
    };
}

Inside disc(double cx, double cy, double radius) {
    return [=](double x, double y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius; };
}

// A thick segment with round ends.
Inside capsule(double ax, double ay, double bx, double by, double half) {
    return [=](double x, double y) {
        const double dx = bx - ax, dy = by - ay;
        double t = ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy);
        t = std::clamp(t, 0.0, 1.0);
        const double ex = ax + t * dx - x, ey = ay + t * dy - y;
        return ex * ex + ey * ey <= half * half;
    };
}

Inside triangle(double ax, double ay, double bx, double by, double cx, double cy) {
    return [=](double x, double y) {
        auto side = [&](double px, double py, double qx, double qy) { return (qx - px) * (y - py) - (qy - py) * (x - px); };
        const double s1 = side(ax, ay, bx, by), s2 = side(bx, by, cx, cy), s3 = side(cx, cy, ax, ay);
        return (s1 >= 0 && s2 >= 0 && s3 >= 0) || (s1 <= 0 && s2 <= 0 && s3 <= 0);
    };
}

Shade flat(double r, double g, double b, double a = 1) {
    return [=](double, double) { return Rgba{r, g, b, a}; };
}

// A vertical gradient from grey `top` at y0 to grey `bottom` at y1.
Shade greyGradient(double y0, double y1, double top, double bottom) {
    return [=](double, double y) {
        const double t = std::clamp((y - y0) / (y1 - y0), 0.0, 1.0);
        const double v = top + (bottom - top) * t;
        return Rgba{v, v, v, 1};
    };
}

Canvas crop(const Canvas& c, int x, int y, int w, int h) {
    Canvas out(w, h);
    for (int j = 0; j < h; ++j) {
        for (int i = 0; i < w; ++i) out.at(i, j) = const_cast<Canvas&>(c).at(x + i, y + j);
    }
    return out;
}

uint8_t byteOf(double v) {
    const double r = std::floor(v + 0.5);
    return static_cast<uint8_t>(std::clamp(r, 0.0, 255.0));
}

struct Output {
    std::ostringstream text;
    void array(const std::string& name, const std::vector<uint8_t>& bytes) {
        text << "const uint8_t " << name << "[" << bytes.size() << "] = {";
        for (size_t i = 0; i < bytes.size(); ++i) {
            if (i % 20 == 0) text << "\n   ";
            text << " " << static_cast<int>(bytes[i]) << ",";
        }
        text << "\n};\n";
    }
    // grey: one plane for R, G and B; opaque: no alpha plane.
    void picture(const std::string& name, const Canvas& c, bool grey, bool opaque) {
        std::vector<uint8_t> r, g, b, a;
        for (const Rgba& p : c.px) {
            r.push_back(byteOf(p.r));
            g.push_back(byteOf(p.g));
            b.push_back(byteOf(p.b));
            a.push_back(byteOf(p.a * 255));
        }
        const std::string base = "kPx_" + name;
        array(base + "_r", r);
        if (!grey) {
            array(base + "_g", g);
            array(base + "_b", b);
        }
        if (!opaque) array(base + "_a", a);
        text << "const SkinPicture kPic_" << name << " = {" << c.w << ", " << c.h << ", " << base << "_r, "
             << base << (grey ? "_r, " : "_g, ") << base << (grey ? "_r, " : "_b, ")
             << (opaque ? std::string("nullptr") : base + "_a") << "};\n\n";
    }
};

// Check box, 28 x 28: a rounded square with a light gradient.
Canvas checkBox(bool mark, bool pressed) {
    Canvas c(28, 28);
    if (pressed) {
        paint(c, roundedRect(1, 1, 27, 27, 5), flat(40, 110, 225));
    } else {
        paint(c, roundedRect(1, 1, 27, 27, 5), flat(128, 128, 128));
    }
    paint(c, roundedRect(2.5, 2.5, 25.5, 25.5, 3.6), greyGradient(2.5, 25.5, 255, 214));
    if (mark) {
        const double half = 2.1;
        const double r = 25, g = 55, b = 150;
        paint(c, capsule(7.5, 14.5, 12, 19.5, half), flat(r, g, b));
        paint(c, capsule(12, 19.5, 21, 8, half), flat(r, g, b));
    }
    return c;
}

// Radio button, 24 x 24: a ring, with a ball when on.
Canvas radioButton(int state) {
    Canvas c(24, 24);
    paint(c, disc(12, 12, 11), flat(128, 128, 128));
    paint(c, disc(12, 12, 9.6), greyGradient(2.4, 21.6, 255, 214));
    if (state == 1) paint(c, disc(12, 12, 5), flat(30, 90, 210));
    if (state == 2) paint(c, disc(12, 12, 5), flat(15, 45, 130));
    return c;
}

// A button-like frame drawn on a full canvas and cut into nine slices:
// corners `cl` and `cr` wide, edges `rows` high. Every piece is opaque over
// its whole height: the halves next to the middle are the flat middle of
// the frame, so a frame taller than two corners shows no gap between the
// centre fill and the bottom pieces, and on a lower one the overlapping
// pieces agree.
struct Slices {
    Canvas parts[8] = {Canvas(1, 1), Canvas(1, 1), Canvas(1, 1), Canvas(1, 1),
                       Canvas(1, 1), Canvas(1, 1), Canvas(1, 1), Canvas(1, 1)};
};

Slices slice(const Canvas& full, int cl, int cr, int rows) {
    Slices s;
    const int w = full.w, h = full.h;
    s.parts[0] = crop(full, 0, rows, cl, 1);            // left edge
    s.parts[1] = crop(full, w - cr, rows, cr, 1);       // right edge
    s.parts[2] = crop(full, cl, 0, 1, rows);            // top edge
    s.parts[3] = crop(full, cl, h - rows, 1, rows);     // bottom edge
    s.parts[4] = crop(full, 0, 0, cl, rows);            // top left
    s.parts[5] = crop(full, 0, h - rows, cl, rows);     // bottom left
    s.parts[6] = crop(full, w - cr, 0, cr, rows);       // top right
    s.parts[7] = crop(full, w - cr, h - rows, cr, rows);  // bottom right
    return s;
}

// The full canvas of a button-like frame: a grey rounded outline with a
// light top and a darker bottom, the middle flat; 8 pixels on the left,
// `right` on the right, two 24-row halves and one middle row.
Canvas buttonCanvas(int right) {
    const int w = 8 + 1 + right, h = 24 * 2 + 1;
    Canvas full(w, h);
    paint(full, roundedRect(0.5, 0.5, w - 0.5, h - 0.5, 5), flat(150, 150, 150));
    paint(full, roundedRect(1.5, 1.5, w - 1.5, h - 1.5, 4), [=](double, double y) {
        double v = 229;
        if (y < 12) v = 250 - (250 - 229) * (y - 1.5) / 10.5;
        if (y > h - 12) v = 229 - (229 - 200) * (y - (h - 12)) / 10.5;
        return Rgba{v, v, v, 1};
    });
    return full;
}

// Push button: 8-pixel sides.
Slices button() {
    return slice(buttonCanvas(8), 8, 8, 24);
}

// Closed pop-up menu: a 28-pixel right part holding a divider and the up
// and down arrows.
Slices popup() {
    Canvas full = buttonCanvas(28);
    const int w = full.w, h = full.h;
    const double divider = w - 28 + 3;
    paint(full, [=](double x, double y) { return x >= divider && x < divider + 1 && y > 4 && y < h - 4; },
          flat(170, 170, 170));
    const double cx = w - 12.5;
    paint(full, triangle(cx - 5, 10.5, cx + 5, 10.5, cx, 5), flat(60, 60, 60));
    paint(full, triangle(cx - 5, h - 10.5, cx + 5, h - 10.5, cx, h - 5), flat(60, 60, 60));
    return slice(full, 8, 28, 24);
}

// Text field: a thin grey frame, white inside, with a blue upper edge.
Slices textField() {
    const int rows = 4, w = 4 + 1 + 4, h = rows * 2 + 1;
    Canvas full(w, h);
    paint(full, roundedRect(0.5, 0.5, w - 0.5, h - 0.5, 2), flat(150, 150, 150));
    paint(full, roundedRect(0.5, 0.5, w - 0.5, h - 0.5, 2), [](double, double y) {
        return Rgba{40, 120, 220, y < 1.6 ? 1.0 : 0.0};
    });
    paint(full, roundedRect(1.5, 1.5, w - 1.5, h - 1.5, 1), flat(255, 255, 255));
    return slice(full, 4, 4, rows);
}

// Open menu list: plain grey outline, white inside, opaque.
Slices menuList() {
    const int rows = 4, w = 4 + 1 + 4, h = rows * 2 + 1;
    Canvas full(w, h);
    paint(full, roundedRect(0, 0, w, h, 0), flat(140, 140, 140));
    paint(full, roundedRect(1, 1, w - 1, h - 1, 0), flat(255, 255, 255));
    return slice(full, 4, 4, rows);
}

// Slider track parts (8 high: a rounded groove) and the thumbs.
Canvas sliderTrack() {
    Canvas c(17, 8);
    paint(c, roundedRect(0.5, 0.5, 16.5, 7.5, 3.5), flat(140, 140, 140));
    paint(c, roundedRect(1.5, 1.5, 15.5, 6.5, 2.5), greyGradient(1.5, 6.5, 190, 225));
    return c;
}

Canvas thumb(int width) {
    Canvas c(width, 36);
    const double radius = width > 12 ? 5 : 3.5;
    paint(c, roundedRect(0.5, 0.5, width - 0.5, 35.5, radius), flat(110, 110, 110));
    paint(c, roundedRect(1.5, 1.5, width - 1.5, 34.5, radius - 1), greyGradient(1.5, 34.5, 255, 210));
    paint(c, [=](double x, double y) { return y >= 17.5 && y < 18.5 && x > 3.5 && x < width - 3.5; },
          flat(150, 150, 150));
    return c;
}

std::string generate() {
    Output out;
    out.text << "// Generated by tools/skingen; do not edit.\n\n";
    out.picture("check_off", checkBox(false, false), true, false);
    out.picture("check_on", checkBox(true, false), false, false);
    out.picture("check_pressed", checkBox(true, true), false, false);
    out.picture("radio_off", radioButton(0), true, false);
    out.picture("radio_on", radioButton(1), false, false);
    out.picture("radio_pressed", radioButton(2), false, false);
    const char* partNames[8] = {"l", "r", "t", "b", "tl", "bl", "tr", "br"};
    auto frame = [&](const std::string& name, const Slices& s, bool grey, bool opaque) {
        for (int i = 0; i < 8; ++i) out.picture(name + "_" + partNames[i], s.parts[i], grey, opaque);
    };
    frame("button", button(), true, false);
    frame("popup", popup(), true, false);
    frame("field", textField(), false, false);
    frame("menu", menuList(), true, true);
    const Canvas track = sliderTrack();
    out.picture("slider_lcap", crop(track, 0, 0, 8, 8), true, false);
    out.picture("slider_mid", crop(track, 8, 0, 1, 8), true, false);
    out.picture("slider_rcap", crop(track, 9, 0, 8, 8), true, false);
    out.picture("slider_thumb", thumb(20), true, false);
    out.picture("slider_thumb_small", thumb(12), true, false);
    return out.text.str();
}

}  // namespace

int main(int argc, char** argv) {
    const bool check = argc == 3 && std::string(argv[1]) == "--check";
    if (!(argc == 2 || check)) {
        std::cerr << "usage: skingen [--check] skin_data.inc\n";
        return 2;
    }
    const std::string path = argv[argc - 1];
    const std::string text = generate();
    if (check) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream have;
        have << in.rdbuf();
        if (!in || have.str() != text) {
            std::cerr << path << " differs from the generator's output\n";
            return 1;
        }
        return 0;
    }
    std::ofstream out(path, std::ios::binary);
    out << text;
    return out ? 0 : 1;
}
