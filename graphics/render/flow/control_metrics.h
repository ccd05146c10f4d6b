// The layout sizes of figure controls, the shared inputs of every control
// drawing, the control font and the start of a block of controls.
#pragma once
#include <cstdint>
#include <optional>

#include "app/model/figure_style.h"
#include "graphics/figures/axes_state.h"
#include "graphics/figures/drawing_driver.h"
#include "graphics/render/render_services.h"
#include "graphics/render/skins/skin_engine.h"

namespace kvx {

// The seven entries of the control metrics, in order.
enum ControlEntry : int32_t {
    kEntryLabel,
    kEntryCheckBox,
    kEntryRadio,
    kEntryButton,
    kEntryTextField,
    kEntryPopup,
    kEntrySlider,
    kControlEntryCount
};

// Per entry {extent, above, below}: the extent is the extra width a control
// needs beyond its text or track (for the label, the text's left padding);
// a row's height is above + below.
struct ControlMetrics {
    RowMetrics entries[kControlEntryCount];
    SkinScale scale;
    bool skins = false;  // the driver draws images: skinned controls
    double unit = 1;     // the control unit u: height of "M" / 10
    double textHeight = 10;  // height of "M" in the control font
    const RowMetrics& operator[](ControlEntry e) const { return entries[e]; }
    double rowHeight(ControlEntry e) const { return entries[e].above + entries[e].below; }
    // The larger halves of the label and the entry.
    RowMetrics withLabel(ControlEntry e) const;
};

// The entries one by one, for text as high as textHeight (the height of
// "M" in the control font), skinned or in vector form.
RowMetrics measureLabelMetrics(double textHeight, int32_t k);
RowMetrics measureCheckbox(bool skins, const SkinScale& scale, double u);
RowMetrics measureRadio(bool skins, const SkinScale& scale, double u);
RowMetrics measureButton(bool skins, const SkinScale& scale, double u, double textHeight);
RowMetrics measureTextField(bool skins, const SkinScale& scale, double u, double textHeight);
RowMetrics measurePopup(bool skins, const SkinScale& scale, double u, double textHeight);
RowMetrics measureSlider(const SkinScale& scale);

// Sets the control font on the driver and fills the metrics for the font
// unit u.
ControlMetrics measureControlMetrics(const FontSpec& controlFont, DrawingDriver& driver, double u);

// Sets the driver font, each property from the font where it is set and
// from the fallback otherwise: name (non-empty), size (> 0), colour (unless
// the font has no colour); the style bits are the font's.
void selectControlFont(DrawingDriver& driver, const FontSpec& font, const FontSpec& fallback);

// Start of a block of controls of `size` pixels inside the subplot's plot
// rectangle (horizontal: along x, else along y): centred, or at the start
// when anchored; content larger than the rectangle sets the scroll state
// (x or y limit mode, largest offset in xMax/yMax, offset in xOffset/yOffset)
// and starts at start - offset. The slider-drag bit of the limit mode is kept.
double controlBlockStart(AxesState& axes, bool horizontal, bool anchoredAtStart, double size);

// Everything a control drawing shares: the driver, metrics, style, the area
// and its columns, the background under the controls and the work memory.
struct ControlEnv {
    DrawingDriver* driver;
    const ControlMetrics* metrics;
    const FigureStyle* style;
    uint32_t background;
    ScratchArea work;
    bool math = false;
    bool measureOnly = false;
    double areaStart = 0, areaEnd = 0;  // the layout axis' start and end (x, or y with vertical controls)
    int32_t columns = 1;
    const double* tabStops = nullptr;
    int32_t tabCount = 0;
    double down = 1;           // +1 when the page's y grows downward, else -1
    double labelCharWidth = 8;  // the subplot's label-font character width

    double column(int32_t index) const;
    SkinTarget skinTarget(std::optional<uint32_t> tint, bool dim) const;
    double k() const { return metrics->scale.k; }
};

// An item colour word: 1 is the default look (none), any other value the
// colour (its low 32 bits).
std::optional<uint32_t> itemColour(double word);

}  // namespace kvx
