// Running drawing code through the trace driver, with all operations and
// with each operation dropped in turn.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "graphics/render/trace_driver.h"

namespace kvx::test {

using DrawScene = std::function<void(DrawingDriver&)>;

inline std::vector<std::string> traceOf(const DrawScene& scene, uint32_t capabilities = kAllDriverOps,
                                        DriverConstants constants = kScreenDriverConstants) {
    TraceOptions options;
    options.capabilities = capabilities;
    options.constants = constants;
    TraceDriver driver(options);
    scene(driver);
    return driver.lines();
}

// The trace line prefix of each operation that drawing code may find missing.
inline const std::map<uint32_t, std::string>& droppableOps() {
    static const std::map<uint32_t, std::string> ops = {
        {kOpClip, "clip"},         {kOpEllipse, "ellipse "},       {kOpDrawText, "drawText "},
        {kOpMeasureText, "measureText "}, {kOpSetFont, "setFont "}, {kOpFrameRect, "frameRect "},
        {kOpDrawImage, "drawImage "}, {kOpPixelScale, "getPixelScale "},
    };
    return ops;
}

// The scene gives `full` with every operation. With one operation dropped it
// must give `full` without that operation's lines (so it never calls a
// missing operation), unless `replacements` says what it draws instead.
inline void expectTraceWithEachOpDropped(const DrawScene& scene, const std::vector<std::string>& full,
                                         const std::map<uint32_t, std::vector<std::string>>& replacements = {},
                                         DriverConstants constants = kScreenDriverConstants) {
    EXPECT_EQ(traceOf(scene, kAllDriverOps, constants), full);
    for (const auto& [op, prefix] : droppableOps()) {
        std::vector<std::string> expected;
        if (auto it = replacements.find(op); it != replacements.end()) {
            expected = it->second;
        } else {
            for (const auto& line : full) {
                if (line.rfind(prefix, 0) != 0) expected.push_back(line);
            }
        }
        EXPECT_EQ(traceOf(scene, kAllDriverOps & ~op, constants), expected) << "without " << prefix;
    }
}

}  // namespace kvx::test
