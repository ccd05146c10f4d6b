// Generates engine/textio/unicode_table.inc, the category and case table of the
// Basic Multilingual Plane, from the Unicode Character Database.
//
//   unicode_table_gen UCD_DIR OUTPUT        write the table
//   unicode_table_gen --check UCD_DIR FILE  compare FILE with a fresh table:
//       0 equal, 1 different, 77 skipped (no database, or a database of
//       another version than the one FILE records), 2 bad input
//
// UCD_DIR holds UnicodeData.txt (general category, simple case mappings)
// and DerivedAge.txt, whose first line names the Unicode version.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kSkip = 77;
constexpr int kBadInput = 2;
constexpr int kUnits = 0x10000;

const char* const kCategories[30] = {"Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Mc", "Me", "Nd", "Nl",
                                     "No", "Pc", "Pd", "Ps", "Pe", "Pi", "Pf", "Po", "Sm", "Sc",
                                     "Sk", "So", "Zs", "Zl", "Zp", "Cc", "Cf", "Cs", "Co", "Cn"};
constexpr int kLu = 0, kLl = 1, kCn = 29;
constexpr int kCasePairs = 30, kLongRun = 31;

struct Unit {
    int category = kCn;
    int32_t delta = 0;
};

struct Entry {
    int kind;
    int run;
    int32_t delta;
    int32_t start;
};

bool parseHex(const std::string& s, int64_t* value) {
    if (s.empty() || s.size() > 8) return false;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(s.c_str(), &end, 16);
    if (end == nullptr || *end != '\0') return false;
    *value = static_cast<int64_t>(v);
    return true;
}

int categoryNumber(const std::string& name) {
    for (int i = 0; i < 30; ++i)
        if (name == kCategories[i]) return i;
    return -1;
}

// Reads UnicodeData.txt into units; false with a message on bad input.
bool readUnicodeData(const std::string& path, std::vector<Unit>* units, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    units->assign(kUnits, Unit{});
    std::string line;
    int64_t lineNumber = 0;
    int64_t rangeFirst = -1;
    while (std::getline(in, line)) {
        ++lineNumber;
        if (line.empty()) continue;
        std::vector<std::string> fields;
        std::stringstream ss(line);
        std::string field;
        while (std::getline(ss, field, ';')) fields.push_back(field);
        if (!line.empty() && line.back() == ';') fields.push_back("");
        int64_t code = 0;
        const int category = fields.size() >= 15 ? categoryNumber(fields[2]) : -1;
        if (fields.size() < 15 || !parseHex(fields[0], &code) || code > 0x10FFFF || category < 0) {
            *error = path + ":" + std::to_string(lineNumber) + ": malformed line";
            return false;
        }
        const std::string& name = fields[1];
        const bool first = name.size() > 8 && name.compare(name.size() - 8, 8, ", First>") == 0;
        const bool last = name.size() > 7 && name.compare(name.size() - 7, 7, ", Last>") == 0;
        if (first) {
            rangeFirst = code;
            continue;
        }
        int64_t from = code;
        if (last) {
            if (rangeFirst < 0 || rangeFirst > code) {
                *error = path + ":" + std::to_string(lineNumber) + ": range end without its start";
                return false;
            }
            from = rangeFirst;
        }
        rangeFirst = -1;
        for (int64_t u = from; u <= code && u < kUnits; ++u) {
            Unit& unit = (*units)[u];
            unit.category = category;
            unit.delta = 0;
            // Lu units keep their lowercase mapping, Ll units their uppercase
            // one; a mapping outside the plane cannot be one unit's delta.
            const std::string& mapping = category == kLu ? fields[13] : category == kLl ? fields[12] : "";
            int64_t target = 0;
            if (!mapping.empty()) {
                if (!parseHex(mapping, &target)) {
                    *error = path + ":" + std::to_string(lineNumber) + ": malformed case mapping";
                    return false;
                }
                if (target < kUnits) unit.delta = static_cast<int32_t>(target - u);
            }
        }
    }
    return true;
}

// The Unicode version from the first line of DerivedAge.txt ("# DerivedAge-15.0.0.txt").
bool readVersion(const std::string& dir, std::string* version) {
    std::ifstream in(dir + "/DerivedAge.txt");
    std::string line;
    if (!in || !std::getline(in, line)) return false;
    const std::string prefix = "# DerivedAge-";
    if (line.compare(0, prefix.size(), prefix) != 0) return false;
    const size_t end = line.find(".txt", prefix.size());
    if (end == std::string::npos || end == prefix.size()) return false;
    *version = line.substr(prefix.size(), end - prefix.size());
    for (char c : *version)
        if (!(c == '.' || (c >= '0' && c <= '9'))) return false;
    return true;
}

// Run-length encoding of the units: case-pair runs where they cover more
// than a plain run would, long runs for plain runs of 256 units and more.
std::vector<Entry> encode(const std::vector<Unit>& units) {
    std::vector<Entry> entries;
    int32_t u = 0;
    while (u < kUnits) {
        int32_t plain = 1;
        while (u + plain < kUnits && units[u + plain].category == units[u].category &&
               units[u + plain].delta == units[u].delta)
            ++plain;
        int32_t pairs = 0;
        const int32_t d = units[u].delta;
        if (units[u].category == kLu && d != 0) {
            while (u + pairs < kUnits) {
                const Unit& x = units[u + pairs];
                const bool even = (pairs & 1) == 0;
                if (x.category != (even ? kLu : kLl) || x.delta != (even ? d : -d)) break;
                ++pairs;
            }
        }
        if (pairs >= 2 && pairs > plain) {
            const int32_t run = pairs < 255 ? pairs : 254;  // an even cap keeps the next run's parity
            entries.push_back({kCasePairs, run, d, u});
            u += run;
            continue;
        }
        if (plain >= 256) {
            int32_t k = plain / 256 < 255 ? plain / 256 : 255;
            int32_t rest = plain - k * 256 < 255 ? plain - k * 256 : 255;
            if (rest == 0) {
                --k;
                rest = 255;
            }
            if (k > 0) entries.push_back({kLongRun, k, 0, u});
            entries.push_back({units[u].category, rest, units[u].delta, u + k * 256});
            u += k * 256 + rest;
            continue;
        }
        entries.push_back({units[u].category, plain, units[u].delta, u});
        u += plain;
    }
    return entries;
}

std::string render(const std::vector<Entry>& entries, const std::string& version) {
    std::string out = "// Unicode " + version +
                      ": generated from UnicodeData.txt by tools/unicode_table_gen; do not edit.\n";
    out += "#define KVX_UNICODE_TABLE_VERSION \"" + version + "\"\n";
    char line[96];
    for (const Entry& e : entries) {
        const char* what = e.kind == kCasePairs ? "case pairs" : e.kind == kLongRun ? "x 256" : kCategories[e.kind];
        std::snprintf(line, sizeof line, "{%d, %d, 0, %d},  // U+%04X %s\n", e.kind, e.run,
                      static_cast<int>(e.delta), static_cast<unsigned>(e.start), what);
        out += line;
    }
    return out;
}

bool readFile(const std::string& path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream ss;
    ss << in.rdbuf();
    *text = ss.str();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const bool check = argc == 4 && std::string(argv[1]) == "--check";
    if (!(argc == 3 || check)) {
        std::fprintf(stderr, "usage: unicode_table_gen UCD_DIR OUTPUT\n"
                             "       unicode_table_gen --check UCD_DIR FILE\n");
        return kBadInput;
    }
    const std::string dir = argv[check ? 2 : 1];
    const std::string target = argv[check ? 3 : 2];
    std::string version;
    if (!readVersion(dir, &version)) {
        std::fprintf(stderr, "no Unicode version in %s/DerivedAge.txt\n", dir.c_str());
        return check ? kSkip : kBadInput;
    }
    std::vector<Unit> units;
    std::string error;
    if (!readUnicodeData(dir + "/UnicodeData.txt", &units, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return check ? kSkip : kBadInput;
    }
    const std::string table = render(encode(units), version);
    if (!check) {
        std::ofstream out(target, std::ios::binary);
        out << table;
        if (!out.flush()) {
            std::fprintf(stderr, "cannot write %s\n", target.c_str());
            return kBadInput;
        }
        return 0;
    }
    std::string current;
    if (!readFile(target, &current)) {
        std::fprintf(stderr, "cannot read %s\n", target.c_str());
        return kBadInput;
    }
    const std::string recorded = current.substr(0, current.find('\n'));
    const std::string expected = table.substr(0, table.find('\n'));
    if (recorded != expected) {
        std::printf("skipped: %s records another Unicode version than the installed %s; regenerate with\n"
                    "  %s %s %s\n",
                    target.c_str(), version.c_str(), argv[0], dir.c_str(), target.c_str());
        return kSkip;
    }
    if (current != table) {
        std::printf("%s differs from the table generated from %s; regenerate with\n  %s %s %s\n",
                    target.c_str(), dir.c_str(), argv[0], dir.c_str(), target.c_str());
        return 1;
    }
    std::printf("%s matches Unicode %s\n", target.c_str(), version.c_str());
    return 0;
}
