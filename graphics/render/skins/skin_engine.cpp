/*
 * Draws skinned controls (nine-slice frames, toggles and sliders). Each control is composed as a
 * planar RGB image in memory the caller lends, then handed to the driver's drawImage. Skin
 * pictures are reduced by an integer factor k chosen from the device pixel scale, so each k x k
 * block of a picture becomes one image pixel. Colours are packed with red in the low byte and
 * alpha in the high byte. A frame is built in a fixed order: background, inner fill, stretched
 * edges, corners, selection, then the draw call. Each later step overwrites or blends over the
 * earlier ones.
 */
#include "graphics/render/skins/skin_engine.h"

#include <algorithm>
#include <cmath>

namespace kvx {

namespace {

uint32_t red(uint32_t c) { return c & 0xFF; }
uint32_t green(uint32_t c) { return (c >> 8) & 0xFF; }
uint32_t blue(uint32_t c) { return (c >> 16) & 0xFF; }
uint32_t alphaOf(uint32_t c) { return c >> 24; }
uint32_t pack(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }

// Halves each colour channel and keeps alpha; for example, (200, 101, 50) becomes (100, 50, 25).
uint32_t darkened(uint32_t c) { return pack(red(c) / 2, green(c) / 2, blue(c) / 2, alphaOf(c)); }

uint8_t clampByte(double v) {
    // NaN and values up to 0 give 0, and fractions are truncated, so 254.9 gives 254.
    if (!(v > 0)) return 0;
    if (v >= 255) return 255;
    return static_cast<uint8_t>(v);
}

size_t planeBytes(int32_t width, int32_t height) {
    return static_cast<size_t>(width) * static_cast<size_t>(height);
}

void writePixel(PlanarImage& image, int32_t x, int32_t y, uint32_t colour, uint32_t a) {
    // Alpha 0 leaves the pixel alone, 255 or more overwrites it, and anything between blends (a s
    // + (255 - a) d) / 255; for example, alpha 128 of white over black gives 128.
    if (a == 0) return;
    const size_t i = static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x);
    if (a >= 255) {
        image.r[i] = static_cast<uint8_t>(red(colour));
        image.g[i] = static_cast<uint8_t>(green(colour));
        image.b[i] = static_cast<uint8_t>(blue(colour));
        return;
    }
    auto mix = [a](uint32_t s, uint8_t d) { return static_cast<uint8_t>((a * s + (255 - a) * d) / 255); };
    image.r[i] = mix(red(colour), image.r[i]);
    image.g[i] = mix(green(colour), image.g[i]);
    image.b[i] = mix(blue(colour), image.b[i]);
}

int32_t scaled(double designLength, double scale, int32_t k) {
    // Integer-divides the truncated design length by k before scaling, so a 6-pixel margin at k 4
    // counts as 1 pixel times the scale.
    return static_cast<int32_t>(scale * static_cast<double>(static_cast<int32_t>(designLength) / k));
}

}  // namespace

SkinScale skinScaleFor(double sx, double sy, double u) {
    SkinScale s;
    s.sx = sx > 0 ? sx : 1;
    s.sy = sy > 0 ? sy : 1;
    const double e = u / std::min(s.sx, s.sy);
    // e compares u with the smaller pixel scale. e of 2 or more keeps the full design size (k 1),
    // 0.5 or less divides by 4, and anything between, NaN included, divides by 2. For example, sx
    // 2, sy 1 and u 1 give e 1 and k 2.
    s.k = e >= 2 ? 1 : e <= 0.5 ? 4 : 2;
    return s;
}

SkinScale skinScale(DrawingDriver& driver, double u) {
    double sx = 1, sy = 1;
    if (driver.has(kOpPixelScale)) driver.getPixelScale(&sx, &sy);
    return skinScaleFor(sx, sy, u);
}

// A length of 1 is kept at any k, matching blitSkinPicture, which never reduces a picture that is
// one pixel wide or high.
int32_t designPixels(int32_t length, int32_t k) { return length == 1 || k <= 1 ? length : length / k; }

bool initPlanarImage(int32_t width, int32_t height, PlanarImage* image, std::optional<uint32_t> colour,
                     SkinBuffer buffer) {
    if (width <= 0 || height <= 0 || !buffer.bytes) return false;
    const size_t plane = planeBytes(width, height);
    // The three planes r, g and b lie back to back, so the buffer needs 3 x width x height bytes;
    // for example, 10 x 4 needs 120. Without a colour, the planes keep whatever bytes the buffer
    // held.
    if (plane > buffer.size / 3) return false;
    image->width = width;
    image->height = height;
    image->r = buffer.bytes;
    image->g = buffer.bytes + plane;
    image->b = buffer.bytes + 2 * plane;
    if (colour) {
        std::fill(image->r, image->r + plane, static_cast<uint8_t>(red(*colour)));
        std::fill(image->g, image->g + plane, static_cast<uint8_t>(green(*colour)));
        std::fill(image->b, image->b + plane, static_cast<uint8_t>(blue(*colour)));
    }
    return true;
}

uint32_t tintColour(std::optional<uint32_t> tint, uint32_t colour) {
    if (!tint) return colour;
    const double r = red(colour), g = green(colour), b = blue(colour);
    const double tr = red(*tint), tg = green(*tint), tb = blue(*tint);
    // Keeps the colour's brightness Y and takes the chroma U and V from the tint, using BT.601 YUV
    // coefficients. A grey tint has U and V near 0, so it gives a grey of the colour's brightness.
    // Alpha comes from the colour.
    const double y = 0.299 * r + 0.587 * g + 0.114 * b;
    const double u = 0.436 * tb - 0.14713 * tr - 0.28886 * tg;
    const double v = 0.615 * tr - 0.51499 * tg - 0.10001 * tb;
    return pack(clampByte(y + 1.13983 * v), clampByte(y - 0.39465 * u - 0.58060 * v), clampByte(y + 2.03211 * u),
                alphaOf(colour));
}

void fillImageRect(uint32_t colour, int32_t rows, int32_t x, int32_t y, int32_t width,
                   std::optional<uint32_t> tint, bool darken, PlanarImage& image) {
    // Darkening comes before tinting; the rectangle is clipped to the image and written opaque.
    if (darken) colour = darkened(colour);
    colour = tintColour(tint, colour);
    const int32_t x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int32_t x1 = std::min<int64_t>(int64_t{x} + width, image.width);
    const int32_t y1 = std::min<int64_t>(int64_t{y} + rows, image.height);
    for (int32_t j = y0; j < y1; ++j) {
        for (int32_t i = x0; i < x1; ++i) writePixel(image, i, j, colour, 255);
    }
}

// Stretches pixels along a line. For each of count lines (rows when horizontal, columns
// otherwise), the pixel at the line's start is copied into the next n - 1 pixels, so a one-pixel
// edge picture fills n pixels. For example, horizontal with n 5 and x 3 copies column 3 into
// columns 4..7. Lines that start outside the image are skipped, and copying stops at the image's
// edge.
void replicateImageLine(int32_t count, PlanarImage& image, int32_t x, int32_t y, bool horizontal, int32_t n) {
    uint8_t* planes[3] = {image.r, image.g, image.b};
    for (int32_t line = 0; line < count; ++line) {
        const int32_t lx = horizontal ? x : x + line;
        const int32_t ly = horizontal ? y + line : y;
        if (lx < 0 || ly < 0 || lx >= image.width || ly >= image.height) continue;
        const size_t from = static_cast<size_t>(ly) * static_cast<size_t>(image.width) + static_cast<size_t>(lx);
        for (int32_t step = 1; step < n; ++step) {
            const int32_t px = horizontal ? lx + step : lx;
            const int32_t py = horizontal ? ly : ly + step;
            if (px >= image.width || py >= image.height) break;
            const size_t to = static_cast<size_t>(py) * static_cast<size_t>(image.width) + static_cast<size_t>(px);
            for (uint8_t* p : planes) p[to] = p[from];
        }
    }
}

void blitSkinPicture(int32_t k, std::optional<uint32_t> tint, bool darken, bool halfAlpha, PlanarImage& image,
                     int32_t x, int32_t y, const SkinPicture& picture) {
    // Each output pixel averages a kx x ky block of the picture, and a side of 1 is never reduced.
    // Trailing picture pixels that do not fill a whole block are dropped.
    if (k < 1) k = 1;
    const int32_t kx = picture.width == 1 ? 1 : k;
    const int32_t ky = picture.height == 1 ? 1 : k;
    const int32_t w = picture.width / kx, h = picture.height / ky;
    for (int32_t ty = 0; ty < h; ++ty) {
        const int32_t dy = y + ty;
        if (dy < 0 || dy >= image.height) continue;
        for (int32_t tx = 0; tx < w; ++tx) {
            const int32_t dx = x + tx;
            if (dx < 0 || dx >= image.width) continue;
            uint32_t weight = 0, sr = 0, sg = 0, sb = 0;
            for (int32_t j = 0; j < ky; ++j) {
                for (int32_t i = 0; i < kx; ++i) {
                    const size_t s = static_cast<size_t>(ty * ky + j) * static_cast<size_t>(picture.width) +
                                     static_cast<size_t>(tx * kx + i);
                    const uint32_t a = picture.a ? picture.a[s] : 255;
                    weight += a;
                    sr += a * picture.r[s];
                    sg += a * picture.g[s];
                    sb += a * picture.b[s];
                }
            }
            // Colour is the alpha-weighted mean of the block and alpha is its plain mean. For
            // example, at k 2, alphas 255, 255, 0, 0 with reds 100 and 200 give red 150 and alpha
            // 510 / 4 = 127. A null alpha plane counts as opaque, and a fully transparent block
            // writes nothing.
            if (weight == 0) continue;
            uint32_t colour = pack(sr / weight, sg / weight, sb / weight, 255);
            uint32_t a = weight / static_cast<uint32_t>(kx * ky);
            // Half alpha, darkening and tint are applied in that order, after the average.
            if (halfAlpha) a /= 2;
            if (darken) colour = darkened(colour);
            colour = tintColour(tint, colour);
            writePixel(image, dx, dy, colour, a);
        }
    }
}

RowMetrics frameMetrics(const FrameMargins& m, const SkinScale& s, double contentWidth, double textHeight) {
    // The extent adds the scaled left and right margins of all three groups to the floored content
    // width. Above and below each take half of the floored text height (13.7 gives 6) plus the
    // matching scaled margins.
    const double h = std::floor(textHeight);
    RowMetrics r;
    r.extent = std::floor(contentWidth) +
               s.sx * ((m.a.left + m.a.right + m.b.left + m.b.right + m.c.left + m.c.right) / s.k);
    r.above = std::floor(h / 2) + s.sy * ((m.a.top + m.b.top + m.c.top) / s.k);
    r.below = std::floor(h / 2) + s.sy * ((m.a.bottom + m.b.bottom + m.c.bottom) / s.k);
    return r;
}

double measuredTextHeight(DrawingDriver& driver, const char* text, int32_t length) {
    // Without text measurement the height is taken as 10. Null or empty text is measured as M, and
    // the sign of the answer is dropped.
    if (!driver.has(kOpMeasureText)) return 10;
    if (!text || length <= 0) text = "M", length = 1;
    double h = 0;
    driver.measureText(text, length, nullptr, &h, nullptr, nullptr);
    return std::fabs(h);
}

bool composeNineSlice(const FrameSkin& skin, const FrameMargins& margins, const SkinTarget& t, double x0, double y0,
                      double contentWidth, double contentHeight, double selX, double selWidth, double selHeight,
                      double selY) {
    const int32_t k = t.scale.k;
    const double sx = t.scale.sx, sy = t.scale.sy;
    Margins a = margins.a;
    const Margins& b = margins.b;
    const double cw = std::floor(contentWidth), ch = std::floor(contentHeight);
    // When the first margin pair would make the frame less than zero wide, each side grows by
    // floor((1 - across) / 2); for example, across -5 grows each side by 3. Height is handled the
    // same way below.
    const double across = (a.left + a.right) * sx / k + cw;
    if (across < 0) {
        const int32_t grow = static_cast<int32_t>(std::floor((1 - across) / 2));
        a.left += grow;
        a.right += grow;
    }
    const double down = (a.top + a.bottom) * sy / k + ch;
    if (down < 0) {
        const int32_t grow = static_cast<int32_t>(std::floor((1 - down) / 2));
        a.top += grow;
        a.bottom += grow;
    }
    // The image size adds the first two margin groups, reduced by k, to the content size divided
    // by the scale. The frame is drawn only for sizes from 1 to under a million, a test that NaN
    // also fails.
    const double jw = (a.left + b.left + a.right + b.right) / k + std::floor(contentWidth / sx);
    const double lh = (a.top + b.top + a.bottom + b.bottom) / k + std::floor(contentHeight / sy);
    if (!(jw >= 1 && lh >= 1 && jw < 1e6 && lh < 1e6)) return false;
    const int32_t J = static_cast<int32_t>(jw), L = static_cast<int32_t>(lh);
    PlanarImage image;
    if (!initPlanarImage(J, L, &image, t.background, t.buffer)) return false;

    // The fill covers the image inset by the second margin group reduced by k, behind the edges
    // and corners drawn next.
    fillImageRect(skin.fill, L - (b.top + b.bottom) / k, b.left / k, b.top / k, J - (b.left + b.right) / k, t.tint,
                  skin.darken != 0, image);
    const SkinPicture* p = skin.parts;
    const bool darken = skin.darken != 0;
    auto blit = [&](const SkinPicture& pic, int32_t x, int32_t y) {
        blitSkinPicture(k, t.tint, darken, t.dim, image, x, y, pic);
    };
    const int32_t tlW = designPixels(p[kFrameTopLeft].width, k), trW = designPixels(p[kFrameTopRight].width, k);
    const int32_t tlH = designPixels(p[kFrameTopLeft].height, k), blH = designPixels(p[kFrameBottomLeft].height, k);
    const int32_t trH = designPixels(p[kFrameTopRight].height, k), brH = designPixels(p[kFrameBottomRight].height, k);
    // across1, down1 and down2 are the spans left between the corners. An edge is drawn only where
    // its span is positive: its picture is placed once, then stretched by replicateImageLine.
    const int32_t across1 = J - tlW - trW, down1 = L - tlH - blH, down2 = L - trH - brH;
    if (across1 > 0) {
        const int32_t topH = designPixels(p[kFrameTopEdge].height, k);
        const int32_t botH = designPixels(p[kFrameBottomEdge].height, k);
        blit(p[kFrameTopEdge], tlW, 0);
        replicateImageLine(topH, image, tlW, 0, true, across1);
        blit(p[kFrameBottomEdge], tlW, L - botH);
        replicateImageLine(botH, image, tlW, L - botH, true, across1);
    }
    if (down1 > 0) {
        const int32_t leftW = designPixels(p[kFrameLeftEdge].width, k);
        blit(p[kFrameLeftEdge], 0, tlH);
        replicateImageLine(leftW, image, 0, tlH, false, down1);
    }
    if (down2 > 0) {
        const int32_t rightW = designPixels(p[kFrameRightEdge].width, k);
        blit(p[kFrameRightEdge], J - rightW, trH);
        replicateImageLine(rightW, image, J - rightW, trH, false, down2);
    }
    // Corners come last so they sit over the ends of the edges.
    blit(p[kFrameTopLeft], 0, 0);
    blit(p[kFrameTopRight], J - trW, 0);
    blit(p[kFrameBottomLeft], 0, L - blH);
    blit(p[kFrameBottomRight], J - trW, L - brH);
    // The selection is rounded to whole image pixels and offset past the first two margin groups.
    // It is filled on top of the frame without tint or darkening.
    if (selWidth > 0) {
        const int32_t sw = static_cast<int32_t>(std::floor(selWidth / sx + 0.5));
        const int32_t sh = static_cast<int32_t>(std::floor(selHeight / sy + 0.5));
        const int32_t sxp = static_cast<int32_t>(std::floor(selX / sx + 0.5)) + (a.left + b.left) / k;
        const int32_t syp = static_cast<int32_t>(std::floor(selY / sy + 0.5)) + (a.top + b.top) / k;
        fillImageRect(skin.selection, sh, sxp, syp, sw, std::nullopt, false, image);
    }
    DrawingDriver& d = *t.driver;
    // y steps back from the content's middle, y0, by half the content height and by the margins on
    // the side where the image starts. Those are the bottom margins when the driver's y axis
    // points up, and the top ones otherwise.
    const bool yUp = d.constants().yUpward != 0;
    const double x = x0 + scaled(margins.c.left, sx, k);
    const double y = y0 - std::floor(ch / 2) - sy * ((yUp ? a.bottom + b.bottom : a.top + b.top) / k);
    d.drawImage(x, y, J, L, 1, 1, image.r, image.g, image.b);
    return true;
}

bool drawSkinnedToggle(const ToggleSkin& skin, int32_t state, const SkinTarget& t, double x0, double y0) {
    const int32_t k = t.scale.k;
    PlanarImage image;
    // The toggle image is the skin's size divided by k; the state is clamped to 0..2 and the
    // picture is never darkened.
    if (!initPlanarImage(skin.width / k, skin.height / k, &image, t.background, t.buffer)) return false;
    blitSkinPicture(k, t.tint, false, t.dim, image, 0, 0, skin.states[std::clamp(state, 0, 2)]);
    const double x = x0 + scaled(skin.left, t.scale.sx, k);
    const double y = y0 - t.scale.sy * (skin.height / (2 * k));
    t.driver->drawImage(x, y, image.width, image.height, 1, 1, image.r, image.g, image.b);
    return true;
}

bool drawSkinnedSlider(const SkinTarget& t, double x0, double y0, double length, const double* fractions,
                       const std::optional<uint32_t>* colours, int32_t count, bool several, bool rotate) {
    const int32_t k = t.scale.k;
    const SliderSkin& s = sliderSkin();
    // Track length in image pixels is the length divided by the scale along the drawn axis, sy
    // when rotated. The image adds 20 / k pixels for the caps by integer division, so k 4 adds 5.
    const double along = std::floor(length / (rotate ? t.scale.sy : t.scale.sx));
    if (!(along >= 0 && along < 1e6)) return false;
    const int32_t track = static_cast<int32_t>(along);
    const int32_t D = track + 20 / k, H = s.height / k;
    const size_t pixels = planeBytes(D, H);
    SkinBuffer first = t.buffer;
    if (rotate) {
        // A rotated slider needs two images in the buffer, the strip and its turned copy, each 3 x
        // pixels bytes, so the first image is limited to half the buffer.
        if (pixels > t.buffer.size / 6) return false;
        first.size = 3 * pixels;
    }
    PlanarImage image;
    if (!initPlanarImage(D, H, &image, t.background, first)) return false;
    // Track pictures sit at integer divisions of design offsets: the middle at 10 / k, stretched
    // over track pixels, and the caps at 2 / k and D - 10 / k.
    const int32_t ty = (H - 8 / k) / 2;
    blitSkinPicture(k, std::nullopt, false, t.dim, image, 10 / k, ty, s.middle);
    replicateImageLine(designPixels(s.middle.height, k), image, 10 / k, ty, true, track);
    blitSkinPicture(k, std::nullopt, false, t.dim, image, 2 / k, ty, s.leftCap);
    blitSkinPicture(k, std::nullopt, false, t.dim, image, D - 10 / k, ty, s.rightCap);
    for (int32_t i = 0; i < count; ++i) {
        const double f = fractions[i];
        // With a single thumb, a fraction outside 0..1, or NaN, is not drawn. With several thumbs,
        // any fraction giving an offset under a million either way is drawn, shifted by 4 / k.
        // Each thumb is tinted by its own colour when colours is given.
        if (!several && !(f >= 0 && f <= 1)) continue;
        const double px = std::floor(f * track);
        if (!(px > -1e6 && px < 1e6)) continue;
        const int32_t at = static_cast<int32_t>(px) + (several ? 4 / k : 0);
        blitSkinPicture(k, colours ? colours[i] : std::nullopt, false, t.dim, image, at, 0,
                        several ? s.thumbSmall : s.thumb);
    }
    DrawingDriver& d = *t.driver;
    if (!rotate) {
        // The offsets use integer 2 / k and 18 / k, so at k 4 the x offset is 0.
        d.drawImage(x0 + t.scale.sx * (2 / k), y0 - t.scale.sy * (18 / k), D, H, 1, 1, image.r, image.g, image.b);
        return true;
    }
    // Turned a quarter left: the track's start at the bottom.
    PlanarImage turned;
    SkinBuffer second{t.buffer.bytes + 3 * pixels, 3 * pixels};
    if (!initPlanarImage(H, D, &turned, std::nullopt, second)) return false;
    for (int32_t row = 0; row < D; ++row) {
        for (int32_t col = 0; col < H; ++col) {
            // Turned row r takes image column D - 1 - r, so row 0 holds the track's far end and
            // the last row holds its start; for example, with D 100, column 99 goes to row 0.
            const size_t from = static_cast<size_t>(col) * static_cast<size_t>(D) + static_cast<size_t>(D - 1 - row);
            const size_t to = static_cast<size_t>(row) * static_cast<size_t>(H) + static_cast<size_t>(col);
            turned.r[to] = image.r[from];
            turned.g[to] = image.g[from];
            turned.b[to] = image.b[from];
        }
    }
    // Drawn with the coordinates exchanged: y0 gives x and x0 gives y, with the image H wide and D
    // high.
    d.drawImage(y0 - t.scale.sx * (18 / k), x0 - t.scale.sy * (2 / k) - D + 1, H, D, 1, 1, turned.r, turned.g,
                turned.b);
    return true;
}

}  // namespace kvx
