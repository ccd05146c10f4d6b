// Text metrics recorded from one driver for a trace-driver replay: a
// driver that forwards every call to another one and keeps what each
// measureText answered, keyed by the font as the trace driver tracks it,
// so that a TraceDriver given the table lays a figure out to the bit as the
// recorded driver did. The table is written and read as text.
#pragma once
#include <string>
#include <vector>

#include "graphics/render/trace_driver.h"

namespace kvx {

class MetricsRecorder : public DrawingDriver {
public:
    // Same capabilities and constants as `inner`.
    explicit MetricsRecorder(DrawingDriver& inner);

    const std::vector<TraceMetrics>& table() const { return table_; }

    void clipBegin(double left, double right, double top, double bottom) override;
    void clipEnd() override;
    void polyline(const double* x, const double* y, int32_t n, const PlotStyle& style) override;
    void ellipse(double cx, double cy, double rx, double ry, const PlotStyle& style) override;
    void drawText(double x, double y, const char* utf8, int32_t length, uint32_t align,
                  std::optional<uint32_t> colour) override;
    void measureText(const char* utf8, int32_t length, double* width, double* lineHeight, double* bottom,
                     double* centreOffset) override;
    void setFont(const char* name, double sizePoints, uint32_t style, std::optional<uint32_t> colour) override;
    void frameRect(double x0, double y0, double x1, double y1) override;
    void drawImage(double x, double y, int32_t columns, int32_t rows, int32_t hRepeat, int32_t vRepeat,
                   const uint8_t* plane1, const uint8_t* plane2, const uint8_t* plane3) override;
    void getPixelScale(double* x, double* y) override;

private:
    DrawingDriver& inner_;
    std::vector<TraceMetrics> table_;
    std::string font_;
    double size_ = 12.0;
    uint32_t style_ = 0;
};

// One entry a line: size, style, the font and the text as hexadecimal
// bytes ("-" when empty), then width, line height, bottom and centre offset
// in the shortest form that reads back exactly.
std::string writeMetricsTable(const std::vector<TraceMetrics>& table);
// False with the line number in `error` for a malformed line.
bool readMetricsTable(const std::string& text, std::vector<TraceMetrics>* table, std::string* error);

}  // namespace kvx
