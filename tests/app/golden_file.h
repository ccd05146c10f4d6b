// Comparison of generated text with a checked-in file under tests/golden.
// With HX_UPDATE_GOLDEN=1 in the environment the file is rewritten instead,
// so that a deliberate change is one command and a reviewed diff.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "source_paths.h"

namespace kvx::testing {

inline void expectGolden(const std::string& name, const std::string& actual) {
    const std::filesystem::path file = std::filesystem::path(HX_SOURCE_DIR) / "tests/golden" / name;
    const char* update = std::getenv("HX_UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1") {
        std::ofstream out(file, std::ios::binary);
        out << actual;
        return;
    }
    std::ifstream in(file, std::ios::binary);
    ASSERT_TRUE(in) << "missing " << file;
    std::stringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(actual, expected.str()) << "generated text differs from " << file;
}

}  // namespace kvx::testing
