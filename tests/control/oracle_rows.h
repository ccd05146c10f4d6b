// What the control kernel tests share: the rows of an oracle table, numbers
// from one comma-separated field ("-" for none), and a scratch array with guard cells
// behind it that show a kernel never writes past the room it was given.
#pragma once
#include <complex>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kvx::testing {

inline std::vector<double> oracleNumbers(const std::string& text) {
    std::vector<double> v;
    if (text == "-") return v;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) v.push_back(std::stod(item));
    return v;
}

// Complex numbers from one field of re,im pairs.
inline std::vector<std::complex<double>> oracleComplexes(const std::string& text) {
    const std::vector<double> v = oracleNumbers(text);
    std::vector<std::complex<double>> z;
    for (size_t i = 0; i + 1 < v.size(); i += 2) z.emplace_back(v[i], v[i + 1]);
    return z;
}

// The rows of the table at `path` (comment lines starting with '#' and
// empty lines skipped), each split at its tabs, an empty field kept as "-";
// no rows when it is missing.
inline std::vector<std::vector<std::string>> oracleTableRows(const std::string& path) {
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::stringstream ls(line);
        std::string item;
        while (std::getline(ls, item, '\t')) fields.push_back(item.empty() ? "-" : item);
        if (line.back() == '\t') fields.push_back("-");
        rows.push_back(fields);
    }
    return rows;
}

constexpr double kScratchGuard = 12345.678;

// `cells` of scratch followed by 8 guard cells.
struct GuardedScratch {
    explicit GuardedScratch(int64_t cells) : cells(cells), data(static_cast<size_t>(cells) + 8, kScratchGuard) {}
    double* get() { return data.data(); }
    bool guardsIntact() const {
        for (size_t k = static_cast<size_t>(cells); k < data.size(); ++k)
            if (data[k] != kScratchGuard) return false;
        return true;
    }
    int64_t cells;
    std::vector<double> data;
};

}  // namespace kvx::testing
