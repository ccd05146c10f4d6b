/*
 * Wraps another DrawingDriver, passing every drawing call through unchanged while keeping a table
 * of what its measureText answered. setFont tracks the active font, size and style, so each
 * measurement is filed under the font in force when it was taken. measureText adds one entry for
 * each distinct font, size, style and text. writeMetricsTable turns the table into lines of words,
 * with strings in hex and numbers in round-trip form, and readMetricsTable parses those lines
 * back, so a table of finite metrics reads back to the same entries.
 */
#include "graphics/render/metrics_recorder.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace kvx {

namespace {

// Each byte becomes two lowercase digits, high half first, so the byte 0x4a gives "4a". Spaces and
// newlines in a font name or text never reach the output, which lets readMetricsTable split lines
// on whitespace.
std::string hex(const std::string& bytes) {
    if (bytes.empty()) return "-";
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Mirrors hex: "-" gives an empty string, and only even-length lowercase digits are accepted, so
// uppercase or odd-length input fails.
bool unhex(const std::string& text, std::string* out) {
    out->clear();
    if (text == "-") return true;
    if (text.size() % 2 != 0) return false;
    auto value = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
    for (size_t i = 0; i < text.size(); i += 2) {
        const int hi = value(text[i]), lo = value(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        *out += static_cast<char>(hi * 16 + lo);
    }
    return true;
}

// Tries precisions from 1 upward and keeps the first one that strtod reads back as exactly v. For
// 0.1, "%.1g" gives "0.1", which reads back equal, so it stops there; values such as 1.0/3 need 16
// or 17 digits.
std::string number(double v) {
    char buffer[40];
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buffer, sizeof buffer, "%.*g", precision, v);
        if (std::strtod(buffer, nullptr) == v) break;
    }
    return buffer;
}

// The whole word must parse, so "1.5x" and the empty word fail, and "inf" or "nan" fail the
// finiteness test.
bool readDouble(const std::string& word, double* v) {
    char* end = nullptr;
    *v = std::strtod(word.c_str(), &end);
    return !word.empty() && end == word.c_str() + word.size() && std::isfinite(*v);
}

}  // namespace

// Copies the inner driver's capabilities and constants, so callers that test has() or read
// constants() see exactly what the inner driver offers.
MetricsRecorder::MetricsRecorder(DrawingDriver& inner)
    : DrawingDriver(inner.capabilities(), inner.constants()), inner_(inner) {}

// The drawing calls below only forward to the inner driver and record nothing.
void MetricsRecorder::clipBegin(double l, double r, double t, double b) { inner_.clipBegin(l, r, t, b); }
void MetricsRecorder::clipEnd() { inner_.clipEnd(); }
void MetricsRecorder::polyline(const double* x, const double* y, int32_t n, const PlotStyle& style) {
    inner_.polyline(x, y, n, style);
}
void MetricsRecorder::ellipse(double cx, double cy, double rx, double ry, const PlotStyle& style) {
    inner_.ellipse(cx, cy, rx, ry, style);
}
void MetricsRecorder::drawText(double x, double y, const char* utf8, int32_t length, uint32_t align,
                               std::optional<uint32_t> colour) {
    inner_.drawText(x, y, utf8, length, align, colour);
}
void MetricsRecorder::frameRect(double x0, double y0, double x1, double y1) { inner_.frameRect(x0, y0, x1, y1); }
void MetricsRecorder::drawImage(double x, double y, int32_t columns, int32_t rows, int32_t hRepeat, int32_t vRepeat,
                                const uint8_t* p1, const uint8_t* p2, const uint8_t* p3) {
    inner_.drawImage(x, y, columns, rows, hRepeat, vRepeat, p1, p2, p3);
}
void MetricsRecorder::getPixelScale(double* x, double* y) { inner_.getPixelScale(x, y); }

void MetricsRecorder::setFont(const char* name, double sizePoints, uint32_t style, std::optional<uint32_t> colour) {
    inner_.setFont(name, sizePoints, style, colour);
    // The font as the trace driver keys it.
    if (name || sizePoints > 0 || colour) {
        // A null name is kept as the empty string and a non-positive size as 12, and only the low
        // three bits of style are kept, matching the 0 to 7 range that readMetricsTable accepts.
        // For example, setFont(nullptr, 0, 5, colour) records ("", 12, 5), but setFont(nullptr, 0,
        // 5, no colour) takes the else branch and records style 0.
        font_ = name ? name : "";
        size_ = sizePoints > 0 ? sizePoints : 12.0;
        style_ = style & 7;
    } else {
        font_.clear();
        size_ = 12.0;
        style_ = 0;
    }
}

void MetricsRecorder::measureText(const char* utf8, int32_t length, double* width, double* lineHeight,
                                  double* bottom, double* centreOffset) {
    // The inner driver always gets non-null pointers to this local, so the full metrics are
    // recorded even when the caller asks for only some of them.
    TextMetrics m{0, 0, 0, 0};
    inner_.measureText(utf8, length, &m.width, &m.lineHeight, &m.bottom, &m.centreOffset);
    if (width) *width = m.width;
    if (lineHeight) *lineHeight = m.lineHeight;
    if (bottom) *bottom = m.bottom;
    if (centreOffset) *centreOffset = m.centreOffset;
    // Null or empty text is measured and returned but never recorded.
    if (length <= 0 || utf8 == nullptr) return;
    const std::string text(utf8, static_cast<size_t>(length));
    // Only the first answer for a given font, size, style and text is kept; later measurements of
    // the same key are skipped even if the inner driver answers differently. The search is linear
    // over the whole table.
    for (const TraceMetrics& e : table_)
        if (e.font == font_ && e.size == size_ && e.style == style_ && e.text == text) return;
    table_.push_back(TraceMetrics{font_, size_, style_, text, m});
}

// Style is written as a plain integer and the other numbers through number(), so each line holds
// exactly the eight words that readMetricsTable requires.
std::string writeMetricsTable(const std::vector<TraceMetrics>& table) {
    std::string out;
    for (const TraceMetrics& e : table)
        out += number(e.size) + " " + std::to_string(e.style) + " " + hex(e.font) + " " + hex(e.text) + " " +
               number(e.metrics.width) + " " + number(e.metrics.lineHeight) + " " + number(e.metrics.bottom) + " " +
               number(e.metrics.centreOffset) + "\n";
    return out;
}

// The table is cleared first, so on failure it holds only the entries from the lines before the
// bad one. Blank lines are skipped but still counted, so the line number in the error matches the
// text.
bool readMetricsTable(const std::string& text, std::vector<TraceMetrics>* table, std::string* error) {
    std::istringstream lines(text);
    std::string line;
    table->clear();
    for (int number = 1; std::getline(lines, line); ++number) {
        std::istringstream in(line);
        std::vector<std::string> w;
        for (std::string word; in >> word;) w.push_back(word);
        if (w.empty()) continue;
        TraceMetrics e{};
        double style = 0;
        // Style is read as a double and must be a whole number from 0 to 7.
        bool ok = w.size() == 8 && readDouble(w[0], &e.size) && readDouble(w[1], &style) && style >= 0 &&
                  style <= 7 && style == std::floor(style) && unhex(w[2], &e.font) && unhex(w[3], &e.text) &&
                  readDouble(w[4], &e.metrics.width) && readDouble(w[5], &e.metrics.lineHeight) &&
                  readDouble(w[6], &e.metrics.bottom) && readDouble(w[7], &e.metrics.centreOffset);
        if (!ok) {
            *error = "metrics line " + std::to_string(number) + " is malformed";
            return false;
        }
        e.style = static_cast<uint32_t>(style);
        table->push_back(std::move(e));
    }
    return true;
}

}  // namespace kvx
