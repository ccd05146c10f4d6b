// Test-only writers of control records (kinds 60, 69 to 80) in the layouts
// the control built-ins write, for the control-flow and panel tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "support/display_list_builder.h"

namespace kvx::test {

inline std::vector<double> stringWords(const std::string& bytes) {
    return bytesAsWords(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

inline int64_t paragraphRecord(DisplayListBuilder& l, const std::string& text) {
    return l.record(kRecordText, textWordsOf(text));
}

inline int64_t sliderRecord(DisplayListBuilder& l, bool logarithmic, double id, double index, double min, double max,
                            double group, const std::vector<double>& values, const std::vector<double>& colours,
                            const std::string& label) {
    std::vector<double> payload{min, max, group, 0, 0, 0, 0, static_cast<double>(values.size())};
    return l.record(logarithmic ? kRecordSliderLine : kRecordSlider, payload + values + colours + textWordsOf(label),
                    id, index);
}

inline int64_t buttonRecord(DisplayListBuilder& l, int32_t kind, double id, double index, double state,
                            const std::vector<double>& colours, const std::string& label) {
    std::vector<double> payload{state, 0, 0, 0, 0, static_cast<double>(colours.size())};
    return l.record(kind, payload + colours + textWordsOf(label), id, index);
}

inline int64_t popupRecord(DisplayListBuilder& l, double id, double selected, double open, const std::string& label,
                           const std::vector<std::string>& items, double colour = 1) {
    std::string bytes = label;
    size_t itemsLength = 0;
    for (const auto& item : items) {
        bytes += item + '\0';
        itemsLength += item.size();  // the zero bytes are not counted
    }
    std::vector<double> payload{selected, open, static_cast<double>(items.size()), static_cast<double>(label.size()),
                                static_cast<double>(itemsLength), 0, 0, 0, 0, 0, 0, 0, 0, colour};
    return l.record(kRecordPopupMenu, payload + stringWords(bytes), id, 0);
}

inline int64_t fieldRecord(DisplayListBuilder& l, int32_t kind, double id, double index, double group,
                           const std::string& label, const std::string& text, double colour = 1) {
    const size_t width = text.size() + 4;
    std::string bytes = label + '\0' + text;
    bytes.resize(label.size() + width + 2, '\0');
    std::vector<double> payload{0, 0, 0, 0, group, 0, colour, kind == kRecordNumberField ? 10.0 : 0.0,
                                static_cast<double>(width), static_cast<double>(bytes.size())};
    return l.record(kind, payload + stringWords(bytes), id, index);
}

inline int64_t tabsRecord(DisplayListBuilder& l, int32_t stops, const std::string& text) {
    std::vector<double> payload{static_cast<double>(stops)};
    payload.resize(1 + static_cast<size_t>(stops), 0.0);
    return l.record(kRecordTabs, payload + textWordsOf(text));
}

inline int64_t fontBeginRecord(DisplayListBuilder& l, double size, double style, uint32_t colour,
                               const std::string& name) {
    return l.record(kRecordFontBegin, std::vector<double>{size, style, static_cast<double>(colour)} +
                                          stringWords(name + '\0'));
}

inline int64_t fontEndRecord(DisplayListBuilder& l) { return l.record(kRecordFontEnd, {}); }

inline int64_t vertControlsRecord(DisplayListBuilder& l, bool on) {
    return l.record(kRecordVertControls, {on ? 1.0 : 0.0});
}

}  // namespace kvx::test
