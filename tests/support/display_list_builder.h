// Test-only builder of display-list records, so that renderer tests need no
// engine: records are appended word by word, styles packed by bit pattern,
// texts as a length word and padded bytes, colours of controls and fonts as
// numbers.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/model/figure_style.h"
#include "graphics/figures/display_list.h"

namespace kvx::test {

inline PlotStyle lineStyle(char line, char marker, uint32_t colour, uint8_t flags = 0) {
    PlotStyle s{};
    s.lineStyle = line;
    s.marker = marker;
    s.flags = flags;
    s.colour = s.fillColour = s.markerEdgeColour = colour;
    s.markerFaceColour = kColourWhite;
    return s;
}

// A text as record words: the length, then the bytes padded to whole words.
inline std::vector<double> textWordsOf(const std::string& text) {
    std::vector<double> w(1 + (text.size() + 7) / 8, 0.0);
    w[0] = static_cast<double>(text.size());
    if (!text.empty()) std::memcpy(w.data() + 1, text.data(), text.size());
    return w;
}

// Bytes packed into words, zero padded.
inline std::vector<double> bytesAsWords(const std::vector<uint8_t>& bytes) {
    std::vector<double> w((bytes.size() + 7) / 8, 0.0);
    if (!bytes.empty()) std::memcpy(w.data(), bytes.data(), bytes.size());
    return w;
}

inline std::vector<double> operator+(std::vector<double> a, const std::vector<double>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class DisplayListBuilder {
public:
    DisplayListBuilder& subplot(int32_t index) {
        record(kRecordSubplot, {static_cast<double>(index)});
        return *this;
    }
    // A record of `kind` with the payload words given; its start.
    int64_t record(int32_t kind, const std::vector<double>& payload, double id = -1, double index = 0) {
        const int64_t start = static_cast<int64_t>(words.size());
        words.push_back(kind);
        words.push_back(id);
        words.push_back(index);
        words.push_back(static_cast<double>(payload.size()));
        words.insert(words.end(), payload.begin(), payload.end());
        return start;
    }
    // A record whose payload starts with a packed style (8 words, or 4 for
    // the line form) followed by `rest`.
    int64_t styled(int32_t kind, const PlotStyle& style, bool lineOnly, const std::vector<double>& rest) {
        std::vector<double> payload(lineOnly ? kLineStyleWords : kFullStyleWords, 0.0);
        const int64_t start = record(kind, payload + rest);
        packStyleIntoRecord(style, words.data(), start, lineOnly);
        return start;
    }
    // Kind 1 with m points.
    int64_t plot(const PlotStyle& style, const std::vector<double>& x, const std::vector<double>& y) {
        return styled(kRecordPlot, style, false, std::vector<double>{static_cast<double>(x.size())} + x + y);
    }
    int64_t figureStyle(const FigureStyle& style) {
        std::vector<double> payload(kSubplotStyleWords, 0.0);
        const int64_t start = record(kRecordSubplotStyle, payload);
        storeRecordFigureStyle(words.data(), start, style);
        return start;
    }
    double* data() { return words.data(); }
    int32_t length() const { return static_cast<int32_t>(words.size()); }

    std::vector<double> words;
};

}  // namespace kvx::test
