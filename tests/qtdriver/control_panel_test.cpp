// A control panel drawn by the renderer's control flow: its trace through
// the trace driver (golden), its extent words, and PNG goldens through the
// painter back end at control-font sizes giving the skin divisors 1, 2 and
// 4, and with the image operation dropped (vector forms).
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <string>
#include <vector>

#include "graphics/figures/extent_words.h"
#include "graphics/qtdriver/qt_painter_driver.h"
#include "graphics/render/flow/control_metrics.h"
#include "graphics/render/render_service_set.h"
#include "graphics/render/renderer.h"
#include "graphics/render/trace_driver.h"
#include "qtdriver/qt_test_support.h"
#include "support/control_records.h"

namespace kvx::test {
namespace {

// Canvas size used by the axes' plot and outer boxes and by every PNG image.
constexpr int kWidth = 480;
constexpr int kHeight = 560;

// A display list with offsets of its control records: edited is the text field given focus,
// controls are the records whose extent words the trace golden lists.
struct Panel {
    DisplayListBuilder list;
    int64_t edited = -1;
    std::vector<int64_t> controls;
};

// Paragraphs, a font block, sliders (groups -1, 0 and 2 on rows, a
// logarithmic one, a dragged one whose handler widened the range), button
// rows, pop-ups (closed, then open followed by more controls) and fields.
Panel buildPanel(bool withItem33, bool vertical = false) {
    // Each record builder returns the record's offset in doubles within the list, which the trace
    // test reads back after drawing.
    Panel p;
    DisplayListBuilder& l = p.list;
    l.subplot(0);
    if (vertical) vertControlsRecord(l, true);
    paragraphRecord(l, "Settings\tcolumn 2\n");
    fontBeginRecord(l, 0, 1, 0xFF803000u, "");
    paragraphRecord(l, "Bold\ttext\n\n");
    fontEndRecord(l);
    auto keep = [&](int64_t r) { p.controls.push_back(r); };
    keep(sliderRecord(l, false, 1, 1, 0, 10, -1, {3}, {1}, "Alone"));
    keep(sliderRecord(l, false, 1, 2, 0, 10, 0, {2, 6}, {static_cast<double>(0xFF2020E0u), 1}, "Left"));
    keep(sliderRecord(l, false, 1, 3, 0, 10, 2, {5}, {1}, "Right"));
    keep(sliderRecord(l, true, 1, 4, 1, 1000, -1, {10}, {1}, "Log"));
    // Id 1, index 5 matches dragSliderId and dragSliderIndex in panelAxes; the record spans 0 to
    // 100 while the drag state holds 0 to 10.
    keep(sliderRecord(l, false, 1, 5, 0, 100, -1, {5}, {1}, "Dragged"));
    const int64_t buttons = buttonRecord(l, kRecordButton, 2, 1, 0, {}, "Buttons\tOK\tCancel");
    // Writes the pressed state straight into the record's word at kButtonPressed before drawing.
    l.data()[buttons + kButtonPressed] = 2;
    keep(buttons);
    keep(buttonRecord(l, kRecordCheckBox, 2, 2, 5, {1, static_cast<double>(0xFF20A020u)}, "Checks\ta\tb\tc"));
    keep(buttonRecord(l, kRecordRadioButton, 2, 3, 2, {}, "Radio\tx\ty"));
    // The 33-item row exists only in the trace golden; the PNG cases build without it.
    if (withItem33) {
        std::string label = "Many";
        for (int i = 1; i <= 33; ++i) label += "\t" + std::to_string(i);
        keep(buttonRecord(l, kRecordCheckBox, 2, 4, 1, {}, label));
    }
    keep(popupRecord(l, 3, 2, -1, "Closed", {"alpha", "beta", "gamma"}));
    // Controls added after this pop-up cover drawing that follows the open one.
    keep(popupRecord(l, 3, 1, 2, "Open", {"one", "two", "three"}));
    keep(fieldRecord(l, kRecordNumberField, 5, 1, 0, "Number", "3.14"));
    // Kept apart so editing() can put the focus and caret on it.
    p.edited = fieldRecord(l, kRecordTextField, 5, 2, 2, "Name", "editable");
    keep(p.edited);
    keep(fieldRecord(l, kRecordTextField, -1, 3, 0, "No id", "dimmed", static_cast<double>(0xFF0000C0u)));
    paragraphRecord(l, "End");
    return p;
}

// Axes fixed by hand: transform and margins marked current, plot box inset 10 from the canvas, and
// x limits in slider-drag mode with the drag state of slider 1, index 5.
AxesState panelAxes() {
    AxesState a;
    initAxesState(&a);
    a.transformValid = 0;
    a.marginsStale = 0;
    a.plotLeft = 10, a.plotRight = kWidth - 10, a.plotTop = 10, a.plotBottom = kHeight - 10;
    a.outerLeft = 0, a.outerRight = kWidth, a.outerTop = 0, a.outerBottom = kHeight;
    a.xLimitMode = kLimitSliderDrag;
    a.yLimitMode = 0;
    // Zero limits and offsets, so a nonzero yLimitMode or yMax after drawing comes from the
    // renderer.
    a.xMax = a.yMax = a.xOffset = a.yOffset = 0;
    a.dragSliderId = 1;
    a.dragSliderIndex = 5;
    a.dragSliderMin = 0;
    a.dragSliderMax = 10;
    a.layoutStatus = 0;
    a.optionFlags = 0;
    a.labelUnitX = 8;
    return a;
}

EditState editing(const Panel& p) {
    EditState e;
    e.focusSubplot = 0;
    e.focusRecord = static_cast<int32_t>(p.edited);
    // The caret selects positions 2 to 5 of "editable".
    e.caretStart = 2;
    e.caretEnd = 5;
    return e;
}

// Draws the whole list from position 0 with a 2^18-double scratch and fresh services; the returned
// axes carry what the renderer changed, such as yLimitMode and yMax.
AxesState drawPanel(Panel& p, DrawingDriver& driver, const FigureStyle& style) {
    AxesState axes = panelAxes();
    RenderServiceSet services;
    std::vector<double> scratch(1 << 18);
    int32_t position = 0;
    drawDisplayList({p.list.data(), p.list.length()}, position, {scratch.data(), static_cast<int64_t>(scratch.size())},
                    axes, &style, false, editing(p), driver, services.services);
    return axes;
}

TEST(ControlPanel, TraceGolden) {
    Panel p = buildPanel(true);
    TraceDriver driver;
    drawPanel(p, driver, builtinDefaultFigureStyle());
    // Trace text first, then the extent words the drawing wrote back into each control record.
    std::string text = driver.text();
    // The extent words after the drawing, one line per control.
    for (int64_t r : p.controls) {
        const double* w = p.list.data() + r;
        char line[200];
        // Word 0 is the record kind; words 4 to 7 and 8 to 11 are printed as two groups of four.
        std::snprintf(line, sizeof line, "extent kind=%d: %.2f %.2f %.2f %.2f | %.2f %.2f %.2f %.2f\n",
                      static_cast<int>(w[0]), w[4], w[5], w[6], w[7], w[8], w[9], w[10], w[11]);
        text += line;
        // Pop-ups add words 9 to 16 on a second line, overlapping the groups above.
        if (static_cast<int32_t>(w[0]) == kRecordPopupMenu) {
            std::snprintf(line, sizeof line, "  popup: %.2f %.2f %.2f %.2f | %.2f %.2f %.2f %.2f\n", w[9], w[10],
                          w[11], w[12], w[13], w[14], w[15], w[16]);
            text += line;
        }
    }
    expectTextMatchesGolden(text, "control_panel.trace");
}

// A driver that forwards to another one without the image operation.
class WithoutImages : public DrawingDriver {
public:
    // Reports the wrapped driver's capabilities without kOpDrawImage, so the renderer draws its
    // vector forms; drawImage below ignores any call that still comes.
    explicit WithoutImages(DrawingDriver& d) : DrawingDriver(d.capabilities() & ~kOpDrawImage, d.constants()), d_(d) {}
    void clipBegin(double l, double r, double t, double b) override { d_.clipBegin(l, r, t, b); }
    void clipEnd() override { d_.clipEnd(); }
    void polyline(const double* x, const double* y, int32_t n, const PlotStyle& s) override { d_.polyline(x, y, n, s); }
    void ellipse(double cx, double cy, double rx, double ry, const PlotStyle& s) override {
        d_.ellipse(cx, cy, rx, ry, s);
    }
    void drawText(double x, double y, const char* t, int32_t n, uint32_t a, std::optional<uint32_t> c) override {
        d_.drawText(x, y, t, n, a, c);
    }
    void measureText(const char* t, int32_t n, double* w, double* h, double* b, double* c) override {
        d_.measureText(t, n, w, h, b, c);
    }
    void setFont(const char* name, double size, uint32_t style, std::optional<uint32_t> c) override {
        d_.setFont(name, size, style, c);
    }
    void frameRect(double x0, double y0, double x1, double y1) override { d_.frameRect(x0, y0, x1, y1); }
    void drawImage(double, double, int32_t, int32_t, int32_t, int32_t, const uint8_t*, const uint8_t*,
                   const uint8_t*) override {}
    void getPixelScale(double* x, double* y) override { d_.getPixelScale(x, y); }

private:
    DrawingDriver& d_;
};

class ControlPanelPng : public ::testing::Test {
protected:
    void SetUp() override { ensureGuiApplication(); }
};

TEST_F(ControlPanelPng, SkinDivisorsAndVectorForms) {
    struct Case {
        double size;
        bool images;
        int32_t k;
        const char* golden;
        bool vertical = false;
    } cases[] = {
        {18, true, 1, "control_panel_k1.png"},
        {10, true, 2, "control_panel_k2.png"},
        {3, true, 4, "control_panel_k4.png"},
        {10, false, 2, "control_panel_vector.png"},
        {10, true, 2, "control_panel_vertical.png", true},  // sliders only, side by side
        {10, false, 2, "control_panel_vertical_vector.png", true},
    };
    for (const auto& c : cases) {
        FigureStyle style = builtinDefaultFigureStyle();
        // The control font size sets the skin divisor: 18, 10 and 3 give k = 1, 2 and 4 through
        // the measured height of M.
        style.fonts[kFontControl].size = c.size;
        style.styles[kStyleControlBg].fillColour = 0xFFE8ECF0u;
        // The fill flag makes the control background paint with the colour set above.
        style.styles[kStyleControlBg].flags |= kStyleFill;
        Panel p = buildPanel(false, c.vertical);
        QImage image = newScreenImage(kWidth, kHeight);
        {
            // Painter and drivers live in this block so the QPainter ends before the image is
            // compared.
            QPainter painter(&image);
            QtPainterDriver qt(painter, DrawingSurface::Screen);
            WithoutImages vector(qt);
            // Image cases draw through the painter driver directly, vector cases through the
            // wrapper.
            DrawingDriver& driver = c.images ? static_cast<DrawingDriver&>(qt) : vector;
            driver.setFont(style.fonts[kFontControl].name, c.size, 0, std::nullopt);
            double h = 0;
            driver.measureText("M", 1, nullptr, &h, nullptr, nullptr);
            // M is measured with the same driver and font the panel uses, and h / 10 goes to
            // skinScale; the message prints h for a mismatched k.
            EXPECT_EQ(skinScale(driver, h / 10).k, c.k) << c.golden << " M height " << h;
            const AxesState axes = drawPanel(p, driver, style);
            // The largest panel overflows: scrolled, "..." at the bottom.
            EXPECT_EQ(axes.yLimitMode != 0, c.k == 1) << c.golden;
            EXPECT_EQ(axes.yMax > 0, c.k == 1) << c.golden;
        }
        // Compared only after the block has closed the painter.
        expectImageMatchesGolden(image, c.golden, c.golden, 0.002, true);
    }
}

}  // namespace
}  // namespace kvx::test
