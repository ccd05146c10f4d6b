// A drawing driver that draws nothing and logs every call as one line of
// text, with fixed font metrics, so that drawing code can be tested exactly
// and without a toolkit.
//
// Lines (numbers to 0.01, colours as #rrggbbaa):
//   clipBegin l=.. r=.. t=.. b=.. depth=D      clipEnd depth=D | clipEnd unmatched
//   polyline n=N (x,y)... STYLE                ellipse (cx,cy) rx=.. ry=.. STYLE
//   drawText (x,y) align=H,V colour=#.. "text" measureText "text" -> w h bottom centre
//   setFont "name"|none size=.. style=0x.. colour=#..|none
//   frameRect (x0,y0) (x1,y1)                  drawImage (x,y) CxR rep=HxV grey|rgb sum=........
//   getPixelScale -> 1.00 1.00
// STYLE is [w=width ls=line mk=marker fl=0xflags pen=0xpen c=#colour f=#fill].
// A call of an operation the driver was told to lack logs "UNSUPPORTED op".
//
// Font metrics: with s = size / 12 (12 points for the figure font), each
// byte is 7s wide, the line height 14s, the bottom -3s, the centre offset
// 4s. A metrics table gives other values for given font and text, so that a
// replay lays out exactly as another driver did.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "graphics/figures/drawing_driver.h"

namespace kvx {

struct TraceMetrics {
    std::string font;  // face name as given to setFont ("" for none)
    double size;       // points after the defaults (12 for none)
    uint32_t style;    // style & 7
    std::string text;
    TextMetrics metrics;
};

struct TraceOptions {
    uint32_t capabilities = kAllDriverOps;
    DriverConstants constants = kScreenDriverConstants;
    std::vector<TraceMetrics> metrics;
    // False: the driver only measures (as for a replay that needs the
    // layout, not the trace) and keeps no lines.
    bool keepLines = true;
};

class TraceDriver : public DrawingDriver {
public:
    explicit TraceDriver(TraceOptions options = {});

    const std::vector<std::string>& lines() const { return lines_; }
    // All lines, each ended by a line feed.
    std::string text() const;
    void clear() { lines_.clear(); }
    // Logs a line of the caller's own (the stand-ins of parts drawn elsewhere).
    void note(std::string line) { log(std::move(line)); }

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
    bool supported(uint32_t op, const char* name);
    void log(std::string line) {
        if (keepLines_) lines_.push_back(std::move(line));
    }

    std::vector<TraceMetrics> metrics_;
    std::vector<std::string> lines_;
    std::string fontName_;  // current font; "" for none
    double fontSize_ = 12.0;
    uint32_t fontStyle_ = 0;
    std::optional<uint32_t> textColour_;
    int32_t clipDepth_ = 0;
    bool keepLines_ = true;
};

}  // namespace kvx
