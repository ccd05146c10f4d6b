/*
 * Each operation first checks the capability mask through supported, then formats its arguments
 * into one line and appends it unless lines are not kept. setFont holds the current font, which
 * drawText reads for its default colour and measureText for its size and table lookup. drawImage
 * logs a hash of its planes instead of the pixels.
 */
#include "graphics/render/trace_driver.h"

#include <cinttypes>
#include <cstdio>
#include <utility>

namespace kvx {

namespace {

std::string num(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    std::string s = buf;
    // A value such as -0.004 would print as "-0.00"; it is written as "0.00" so the trace does not
    // depend on the sign of a near-zero value.
    if (s == "-0.00") s = "0.00";
    return s;
}

std::string point(double x, double y) { return "(" + num(x) + "," + num(y) + ")"; }

std::string hex8(uint32_t v) {
    char buf[16];
    // At least two hex digits: 5 gives 0x05, and 0x1234 stays 0x1234.
    std::snprintf(buf, sizeof buf, "0x%02" PRIx32, v);
    return buf;
}

// RGBA (red lowest) as #rrggbbaa.
std::string colourText(uint32_t c) {
    char buf[16];
    // Red is the lowest byte, so 0x80FF0000 prints as #0000ff80.
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x%02x", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, c >> 24);
    return buf;
}

std::string charText(char c) {
    const auto u = static_cast<uint8_t>(c);
    // Visible ASCII other than quote and backslash prints quoted. Any other byte, space included,
    // prints as an escape such as '\x20'.
    if (u == 0) return "none";
    if (u > 0x20 && u < 0x7F && u != '\'' && u != '\\') return std::string("'") + c + "'";
    char buf[16];
    std::snprintf(buf, sizeof buf, "'\\x%02x'", u);
    return buf;
}

std::string quoted(const char* bytes, int32_t length) {
    std::string s = "\"";
    // A null pointer prints as "" whatever the length.
    for (int32_t i = 0; bytes && i < length; ++i) {
        const auto u = static_cast<uint8_t>(bytes[i]);
        if (u >= 0x20 && u < 0x7F && u != '"' && u != '\\') {
            s += static_cast<char>(u);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", u);
            s += buf;
        }
    }
    return s + "\"";
}

std::string styleText(const PlotStyle& s) {
    // The width is multiplied by 1e-6, so 1500000 prints as w=1.50.
    return "[w=" + num(s.lineWidth * 1e-6) + " ls=" + charText(s.lineStyle) + " mk=" + charText(s.marker) +
           " fl=" + hex8(s.flags) + " pen=" + hex8(s.penFlags) + " c=" + colourText(s.colour) +
           " f=" + colourText(s.fillColour) + "]";
}

// FNV-1a over one plane of bytes.
uint32_t fnv1a(uint32_t h, const uint8_t* p, int64_t n) {
    for (int64_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

}  // namespace

TraceDriver::TraceDriver(TraceOptions options)
    : DrawingDriver(options.capabilities, options.constants),
      metrics_(std::move(options.metrics)),
      keepLines_(options.keepLines) {}

std::string TraceDriver::text() const {
    std::string s;
    for (const auto& line : lines_) s += line + "\n";
    return s;
}

bool TraceDriver::supported(uint32_t op, const char* name) {
    // A missing operation logs one UNSUPPORTED line, and the caller returns without logging its
    // own line.
    if (has(op)) return true;
    log(std::string("UNSUPPORTED ") + name);
    return false;
}

void TraceDriver::clipBegin(double left, double right, double top, double bottom) {
    if (!supported(kOpClip, "clipBegin")) return;
    ++clipDepth_;
    log("clipBegin l=" + num(left) + " r=" + num(right) + " t=" + num(top) + " b=" + num(bottom) +
                     " depth=" + std::to_string(clipDepth_));
}

void TraceDriver::clipEnd() {
    if (!supported(kOpClip, "clipEnd")) return;
    // An unmatched end logs a line and leaves the depth at zero.
    if (clipDepth_ == 0) {
        log("clipEnd unmatched");
        return;
    }
    --clipDepth_;
    log("clipEnd depth=" + std::to_string(clipDepth_));
}

void TraceDriver::polyline(const double* x, const double* y, int32_t n, const PlotStyle& style) {
    if (!supported(kOpPolyline, "polyline")) return;
    std::string line = "polyline n=" + std::to_string(n);
    for (int32_t i = 0; x && y && i < n; ++i) line += " " + point(x[i], y[i]);
    log(line + " " + styleText(style));
}

void TraceDriver::ellipse(double cx, double cy, double rx, double ry, const PlotStyle& style) {
    if (!supported(kOpEllipse, "ellipse")) return;
    log("ellipse " + point(cx, cy) + " rx=" + num(rx) + " ry=" + num(ry) + " " + styleText(style));
}

void TraceDriver::drawText(double x, double y, const char* utf8, int32_t length, uint32_t align,
                           std::optional<uint32_t> colour) {
    if (!supported(kOpDrawText, "drawText")) return;
    // Left wins over right, and bottom over top. The colour falls back from the argument to the
    // setFont colour, then to black.
    const char* h = (align & kAlignLeft) ? "left" : (align & kAlignRight) ? "right" : "centre";
    const char* v = (align & kAlignBottom) ? "bottom" : (align & kAlignTop) ? "top" : "middle";
    const uint32_t c = colour ? *colour : textColour_ ? *textColour_ : kColourBlack;
    log("drawText " + point(x, y) + " align=" + h + "," + v + " colour=" + colourText(c) + " " +
                     quoted(utf8, length));
}

void TraceDriver::measureText(const char* utf8, int32_t length, double* width, double* lineHeight, double* bottom,
                              double* centreOffset) {
    if (!supported(kOpMeasureText, "measureText")) return;
    // Null or empty text measures all zeros. Otherwise the defaults scale with size: at 24 points
    // "abc" gives 42, 28, -6, 8. The first table entry matching font, size, style and text exactly
    // replaces them.
    TextMetrics m{0, 0, 0, 0};
    if (length > 0 && utf8) {
        const std::string text(utf8, static_cast<size_t>(length));
        const double s = fontSize_ / 12.0;
        m = TextMetrics{7.0 * s * length, 14.0 * s, -3.0 * s, 4.0 * s};
        for (const auto& entry : metrics_) {
            if (entry.font == fontName_ && entry.size == fontSize_ && entry.style == fontStyle_ && entry.text == text) {
                m = entry.metrics;
                break;
            }
        }
    }
    // Null outputs are skipped; values are produced even when lines are not kept.
    if (width) *width = m.width;
    if (lineHeight) *lineHeight = m.lineHeight;
    if (bottom) *bottom = m.bottom;
    if (centreOffset) *centreOffset = m.centreOffset;
    log("measureText " + quoted(utf8, length) + " -> " + num(m.width) + " " + num(m.lineHeight) + " " +
                     num(m.bottom) + " " + num(m.centreOffset));
}

void TraceDriver::setFont(const char* name, double sizePoints, uint32_t style, std::optional<uint32_t> colour) {
    if (!supported(kOpSetFont, "setFont")) return;
    log("setFont " + (name ? quoted(name, static_cast<int32_t>(std::char_traits<char>::length(name)))
                                        : std::string("none")) +
                     " size=" + num(sizePoints) + " style=" + hex8(style) +
                     " colour=" + (colour ? colourText(*colour) : std::string("none")));
    // With no name, no positive size and no colour, everything resets and the style argument is
    // ignored. Otherwise a missing name becomes "", a non-positive size becomes 12, and the colour
    // is replaced even when absent.
    if (name || sizePoints > 0 || colour) {
        fontName_ = name ? name : "";
        fontSize_ = sizePoints > 0 ? sizePoints : 12.0;
        fontStyle_ = style & 7;
        textColour_ = colour;
    } else {
        fontName_.clear();
        fontSize_ = 12.0;
        fontStyle_ = 0;
        textColour_.reset();
    }
}

void TraceDriver::frameRect(double x0, double y0, double x1, double y1) {
    if (!supported(kOpFrameRect, "frameRect")) return;
    log("frameRect " + point(x0, y0) + " " + point(x1, y1));
}

void TraceDriver::drawImage(double x, double y, int32_t columns, int32_t rows, int32_t hRepeat, int32_t vRepeat,
                            const uint8_t* plane1, const uint8_t* plane2, const uint8_t* plane3) {
    if (!supported(kOpDrawImage, "drawImage")) return;
    // Without both second and third planes the image counts as grey and only the first plane is
    // hashed. An empty size or null first plane logs the unchanged FNV offset basis. Repeat counts
    // are logged, not applied.
    const bool rgb = plane2 && plane3;
    uint32_t sum = 2166136261u;
    if (columns > 0 && rows > 0 && plane1) {
        const int64_t n = int64_t(columns) * rows;
        sum = fnv1a(sum, plane1, n);
        if (rgb) sum = fnv1a(fnv1a(sum, plane2, n), plane3, n);
    }
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08" PRIx32, sum);
    log("drawImage " + point(x, y) + " " + std::to_string(columns) + "x" + std::to_string(rows) +
                     " rep=" + std::to_string(hRepeat) + "x" + std::to_string(vRepeat) + (rgb ? " rgb" : " grey") +
                     " sum=" + buf);
}

void TraceDriver::getPixelScale(double* x, double* y) {
    if (!supported(kOpPixelScale, "getPixelScale")) return;
    if (x) *x = 1.0;
    if (y) *y = 1.0;
    log("getPixelScale -> 1.00 1.00");
}

}  // namespace kvx
