// The offset of every field of every stored record, compared with a
// checked-in list, and the built-in default figure style byte for byte.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <sstream>

#include <gtest/gtest.h>

#include "app/model/display_list_heap.h"
#include "app/model/persisted_layouts.h"
#include "app/model/variable_names.h"
#include "app/model/variable_store.h"
#include "golden_file.h"

namespace kvx {
namespace {

// Writes one field line: two spaces, the field name as written in the call, a space, then its byte
// offset from offsetof. A field at offset 8 named size comes out as "  size 8". Any change of a
// field's type, order or padding moves later offsets and changes the text.
#define FIELD(type, field) out << "  " #field " " << offsetof(type, field) << '\n'

// Builds the text compared with persisted_layouts.txt. For each record there is a header line with
// the name and sizeof, then one line per FIELD call in call order. Reordering the calls changes
// the text even when the layout does not. A field added to a record but not listed here shows only
// through its record's sizeof line and any shifted offsets.
std::string layoutText() {
    std::ostringstream out;
    // The header line's size catches padding or trailing members that no listed offset would
    // reveal.
    out << "PlotStyle " << sizeof(PlotStyle) << '\n';
    FIELD(PlotStyle, lineWidth); FIELD(PlotStyle, size); FIELD(PlotStyle, lineStyle); FIELD(PlotStyle, marker);
    FIELD(PlotStyle, flags); FIELD(PlotStyle, penFlags); FIELD(PlotStyle, colour); FIELD(PlotStyle, fillColour);
    FIELD(PlotStyle, markerEdgeColour); FIELD(PlotStyle, markerFaceColour);

    out << "FontSpec " << sizeof(FontSpec) << '\n';
    FIELD(FontSpec, name); FIELD(FontSpec, size); FIELD(FontSpec, colour); FIELD(FontSpec, style);

    out << "PlotMargin " << sizeof(PlotMargin) << '\n';
    FIELD(PlotMargin, left); FIELD(PlotMargin, right); FIELD(PlotMargin, top); FIELD(PlotMargin, bottom);
    FIELD(PlotMargin, centeredLabelWidth); FIELD(PlotMargin, centeredLabelHeight);
    FIELD(PlotMargin, fixedControlVPos);

    out << "FigureStyle " << sizeof(FigureStyle) << '\n';
    // The offsets of styles, fonts and plotMargin are of the whole nested members. Their inner
    // layouts are checked by the sections above.
    FIELD(FigureStyle, styles); FIELD(FigureStyle, fonts); FIELD(FigureStyle, plotMargin);

    // AxesState is listed field by field, so inserting a member anywhere shifts every later offset
    // in this section.
    out << "AxesState " << sizeof(AxesState) << '\n';
    FIELD(AxesState, transformValid); FIELD(AxesState, xLimitMode); FIELD(AxesState, yLimitMode);
    FIELD(AxesState, zLimitMode); FIELD(AxesState, altYLimitMode); FIELD(AxesState, xMin); FIELD(AxesState, yMin);
    FIELD(AxesState, zMin); FIELD(AxesState, altYMin); FIELD(AxesState, xMax); FIELD(AxesState, yMax);
    FIELD(AxesState, zMax); FIELD(AxesState, altYMax); FIELD(AxesState, dragSliderId);
    FIELD(AxesState, dragSliderIndex); FIELD(AxesState, dragSliderMin); FIELD(AxesState, dragSliderMax);
    FIELD(AxesState, xMinBase); FIELD(AxesState, yMinBase); FIELD(AxesState, zMinBase);
    FIELD(AxesState, altYMinBase); FIELD(AxesState, xMaxBase); FIELD(AxesState, yMaxBase);
    FIELD(AxesState, zMaxBase); FIELD(AxesState, altYMaxBase); FIELD(AxesState, plotLeft);
    FIELD(AxesState, plotRight); FIELD(AxesState, plotTop); FIELD(AxesState, plotBottom);
    FIELD(AxesState, outerLeft); FIELD(AxesState, outerRight); FIELD(AxesState, outerTop);
    FIELD(AxesState, outerBottom); FIELD(AxesState, marginLeft); FIELD(AxesState, marginRight);
    FIELD(AxesState, marginTop); FIELD(AxesState, marginBottom); FIELD(AxesState, labelMarginLeft);
    FIELD(AxesState, labelMarginBottom); FIELD(AxesState, zoomMinRangeX); FIELD(AxesState, zoomMinRangeY);
    FIELD(AxesState, zoomMaxRangeX); FIELD(AxesState, zoomMaxRangeY); FIELD(AxesState, zoomRangeXSet);
    FIELD(AxesState, zoomRangeYSet); FIELD(AxesState, marginsStale); FIELD(AxesState, optionsFixed);
    FIELD(AxesState, altScalePresent); FIELD(AxesState, symmetricMargin); FIELD(AxesState, tickUnitX);
    FIELD(AxesState, tickUnitY); FIELD(AxesState, labelUnitX); FIELD(AxesState, labelUnitY);
    FIELD(AxesState, titleUnitY); FIELD(AxesState, xOffset); FIELD(AxesState, xScale); FIELD(AxesState, yOffset);
    FIELD(AxesState, yScale); FIELD(AxesState, altYOffset); FIELD(AxesState, altYScale);
    FIELD(AxesState, scaleFlags); FIELD(AxesState, layoutStatus); FIELD(AxesState, is3D);
    FIELD(AxesState, cameraAutoFlags); FIELD(AxesState, viewpoint); FIELD(AxesState, target);
    FIELD(AxesState, upVector); FIELD(AxesState, orthographic); FIELD(AxesState, zoomFactor);
    FIELD(AxesState, autoAspect); FIELD(AxesState, aspect); FIELD(AxesState, inverseAspect);
    FIELD(AxesState, viewMatrix); FIELD(AxesState, polarPlot); FIELD(AxesState, altYTarget);
    FIELD(AxesState, altYActive); FIELD(AxesState, altYRightAxis); FIELD(AxesState, scaleKindMask);
    FIELD(AxesState, tickScaleFactor); FIELD(AxesState, minTickSpacing); FIELD(AxesState, majorTickLength);
    FIELD(AxesState, minorTickLength); FIELD(AxesState, optionAvailability); FIELD(AxesState, optionFlags);
    FIELD(AxesState, gridOptionSet); FIELD(AxesState, legendX); FIELD(AxesState, legendY);
    FIELD(AxesState, titleText); FIELD(AxesState, axisLabels); FIELD(AxesState, overviewShown);
    FIELD(AxesState, overviewLimitMode); FIELD(AxesState, overviewXMin); FIELD(AxesState, overviewXMax);
    FIELD(AxesState, overviewYMin); FIELD(AxesState, overviewYMax); FIELD(AxesState, scaleInitialized);

    // The axes member's own layout is the AxesState section above, so a change inside it shows
    // there and in this sizeof.
    out << "SubplotRecord " << sizeof(SubplotRecord) << '\n';
    FIELD(SubplotRecord, axes); FIELD(SubplotRecord, syncGroup); FIELD(SubplotRecord, syncFlags);
    FIELD(SubplotRecord, figure); FIELD(SubplotRecord, handlers);

    // Field names such as word12 and byte17 are used as they stand.
    out << "InstanceRecord " << sizeof(InstanceRecord) << '\n';
    FIELD(InstanceRecord, id); FIELD(InstanceRecord, kind); FIELD(InstanceRecord, initialised);
    FIELD(InstanceRecord, figureHandlerActive); FIELD(InstanceRecord, suppressResize);
    FIELD(InstanceRecord, plainFigure); FIELD(InstanceRecord, word12); FIELD(InstanceRecord, inputsFromPreviousLevel);
    FIELD(InstanceRecord, byte17); FIELD(InstanceRecord, sandboxed); FIELD(InstanceRecord, idleState);
    FIELD(InstanceRecord, idleEnabled); FIELD(InstanceRecord, idleMode); FIELD(InstanceRecord, idleDue);
    FIELD(InstanceRecord, idleLastRun); FIELD(InstanceRecord, uiOptions); FIELD(InstanceRecord, centeredLabels);
    FIELD(InstanceRecord, figureStyle); FIELD(InstanceRecord, maxSubplots); FIELD(InstanceRecord, rows);
    FIELD(InstanceRecord, columns); FIELD(InstanceRecord, selectedMask); FIELD(InstanceRecord, freeLayout);
    FIELD(InstanceRecord, figureExtent); FIELD(InstanceRecord, designSize); FIELD(InstanceRecord, messageShown);
    FIELD(InstanceRecord, hoverSubplot); FIELD(InstanceRecord, focusSubplot); FIELD(InstanceRecord, focusRecord);
    FIELD(InstanceRecord, caretStart); FIELD(InstanceRecord, caretEnd); FIELD(InstanceRecord, progress);
    FIELD(InstanceRecord, subplots); FIELD(InstanceRecord, springs); FIELD(InstanceRecord, flags);
    FIELD(InstanceRecord, initFailed); FIELD(InstanceRecord, menuStateKey); FIELD(InstanceRecord, menuStates);
    FIELD(InstanceRecord, importStates); FIELD(InstanceRecord, exportStates);
    FIELD(InstanceRecord, languageRecord); FIELD(InstanceRecord, hostWindow); FIELD(InstanceRecord, firstRun);
    FIELD(InstanceRecord, scriptRunning); FIELD(InstanceRecord, rerunScript);

    // The variable-store, arena, name-table and heap headers are stored records too, so their
    // sizes and offsets are fixed the same way.
    out << "VariableStoreHeader " << sizeof(VariableStoreHeader) << '\n';
    FIELD(VariableStoreHeader, size); FIELD(VariableStoreHeader, levelsPerSet);
    FIELD(VariableStoreHeader, setAreaCapacity); FIELD(VariableStoreHeader, setCount);
    FIELD(VariableStoreHeader, arenaCells); FIELD(VariableStoreHeader, arenaStart);
    FIELD(VariableStoreHeader, compacted);

    out << "ArenaBlockHeader " << sizeof(ArenaBlockHeader) << '\n';
    FIELD(ArenaBlockHeader, refCount); FIELD(ArenaBlockHeader, dataCells);

    out << "VariableNameTable " << sizeof(VariableNameTable) << '\n';
    FIELD(VariableNameTable, capacity); FIELD(VariableNameTable, count);

    out << "VariableNameEntry " << sizeof(VariableNameEntry) << '\n';
    FIELD(VariableNameEntry, id); FIELD(VariableNameEntry, name);

    out << "DisplayListHeap " << sizeof(DisplayListHeap) << '\n';
    FIELD(DisplayListHeap, cellCount); FIELD(DisplayListHeap, compacted);
    // Returns the whole listing as one string, every line ending in a newline.
    return out.str();
}

#undef FIELD

// A difference from the checked-in list fails the test.
TEST(PersistedLayouts, OffsetsMatchTheCheckedInList) { testing::expectGolden("persisted_layouts.txt", layoutText()); }

// The built-in default style as 16 bytes a line of hexadecimal.
TEST(PersistedLayouts, DefaultFigureStyleBytes) {
    // The style object's raw storage is compared, not its fields one by one.
    const FigureStyle& style = builtinDefaultFigureStyle();
    // Copying sizeof(FigureStyle) bytes takes padding bytes too, so whatever they hold is part of
    // the compared text.
    unsigned char bytes[sizeof(FigureStyle)];
    std::memcpy(bytes, &style, sizeof bytes);
    std::string text;
    // Each piece is two hex digits, one separator and the terminator, four bytes, which fits in
    // eight.
    char line[8];
    for (size_t i = 0; i < sizeof bytes; ++i) {
        // A newline follows every sixteenth byte (i % 16 == 15) and a space follows the others.
        // Bytes 0 to 15 make the first line, and byte 15 ends it. When the size is not a multiple
        // of 16, the last line ends with a space and no newline.
        std::snprintf(line, sizeof line, "%02x%c", bytes[i], i % 16 == 15 ? '\n' : ' ');
        text += line;
    }
    // A change to any default value, or to the layout, changes this text and fails the comparison.
    testing::expectGolden("default_figure_style.hex", text);
}

}  // namespace
}  // namespace kvx
