// fgetl and fscanf over a file of numbers, line by line: through fopen
// (the file table), through standard input (a "+read" hook on descriptor 0
// over a C stream, as kvxrun serves it, the engine asking for one byte at a
// time), and a plain C loop (getline, strtod) over the same file, in the
// same run. Median of three, MB/s of file read. The aim: fgetl through
// fopen reads at least 100 MB/s.
//
//   file_read_bench [MEGABYTES]   (default 100)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "engine/textio/numtext.h"

namespace {

FILE* g_stdin = nullptr;  // what descriptor 0 reads

int32_t readStdin(kvx::EngineContext*, int32_t fd, char* buffer, int32_t size, int32_t* count, intptr_t) {
    if (fd != 0) return kvx::kBadFileID;
    const size_t got = g_stdin != nullptr ? std::fread(buffer, 1, static_cast<size_t>(size), g_stdin) : 0;
    *count = static_cast<int32_t>(got);
    return got == 0 && size > 0 ? kvx::kEof : kvx::kOk;
}

// A file of `bytes` bytes or a little more: lines of ten numbers with five
// decimals, about 80 bytes each.
bool writeNumbers(const char* path, size_t bytes) {
    FILE* out = std::fopen(path, "wb");
    if (out == nullptr) return false;
    uint32_t s = 72;
    size_t written = 0;
    char line[160];
    while (written < bytes) {
        int n = 0;
        for (int k = 0; k < 10; ++k) {
            s = s * 1664525u + 1013904223u;
            n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), k ? " %.5f" : "%.5f",
                               (s >> 8) / 16777216.0 * 1000);
        }
        line[n++] = '\n';
        written += std::fwrite(line, 1, static_cast<size_t>(n), out);
    }
    return std::fclose(out) == 0;
}

// The median of three runs of the text, in seconds (descriptor 0 reading
// stdinPath when given); -1 on failure.
double medianSeconds(kvx::bench::Engine& engine, const std::string& text, const char* stdinPath) {
    std::vector<double> times;
    for (int r = 0; r < 3; ++r) {
        if (stdinPath != nullptr) g_stdin = std::fopen(stdinPath, "rb");
        const double t = engine.run(text);
        if (g_stdin != nullptr) std::fclose(g_stdin);
        g_stdin = nullptr;
        if (t < 0) return -1;
        times.push_back(t);
    }
    return kvx::bench::median(times);
}

}  // namespace

int main(int argc, char** argv) {
    const double megabytes = argc > 1 ? std::atof(argv[1]) : 100;
    if (!(megabytes > 0)) {
        std::fprintf(stderr, "usage: file_read_bench [MEGABYTES]\n");
        return 2;
    }
    char path[] = "/tmp/file_read_benchXXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) return 1;
    ::close(fd);
    if (!writeNumbers(path, static_cast<size_t>(megabytes * 1e6))) {
        std::fprintf(stderr, "cannot write %s\n", path);
        std::remove(path);
        return 1;
    }
    FILE* probe = std::fopen(path, "rb");
    std::fseek(probe, 0, SEEK_END);
    const double mb = static_cast<double>(std::ftell(probe)) / 1e6;
    std::fclose(probe);

    kvx::bench::Engine engine(size_t(64) << 17);  // 64 MiB block
    engine.ctx->decoder = kvx::utf8DecodeCallback;
    static kvx::FunctionTableEntry console[2] = {};
    std::strcpy(console[0].name, "+read");
    console[0].function = kvx::asTableFunction(readStdin);
    kvx::registerFunctionTable(engine.ctx, console);

    const std::string name = std::string("'") + path + "'";
    const std::string lines = "n = 0; while ~feof(f), s = fgetl(f); n = n + 1; end";
    const std::string numbers = "n = 0; while ~feof(f), x = fscanf(f, '%f'); n = n + numel(x); end";
    const std::string viaFopen = "f = fopen(" + name + "); ";
    const std::string close = "; fclose(f);";
    // Standard input has no end-of-file test: the loops stop at the first
    // empty line, which is the end.
    const std::string stdinLines = "n = 0; while true, s = fgetl(0); if isempty(s), break; end, n = n + 1; end";
    const std::string stdinNumbers =
        "n = 0; while true, x = fscanf(0, '%f'); if isempty(x), break; end, n = n + numel(x); end";

    const double fgetlFopen = medianSeconds(engine, viaFopen + lines + close, nullptr);
    const double fgetlStdin = medianSeconds(engine, stdinLines, path);
    const double fscanfFopen = medianSeconds(engine, viaFopen + numbers + close, nullptr);
    const double fscanfStdin = medianSeconds(engine, stdinNumbers, path);

    size_t cLines = 0, cNumbers = 0;
    const double cGetline = kvx::bench::medianMs(3, [&] {
        FILE* in = std::fopen(path, "rb");
        char* line = nullptr;
        size_t capacity = 0;
        cLines = 0;
        while (::getline(&line, &capacity, in) >= 0) ++cLines;
        std::free(line);
        std::fclose(in);
    }) / 1000;
    const double cStrtod = kvx::bench::medianMs(3, [&] {
        FILE* in = std::fopen(path, "rb");
        char* line = nullptr;
        size_t capacity = 0;
        cNumbers = 0;
        while (::getline(&line, &capacity, in) >= 0) {
            char* p = line;
            for (char* end = nullptr;; p = end) {
                std::strtod(p, &end);
                if (end == p) break;
                ++cNumbers;
            }
        }
        std::free(line);
        std::fclose(in);
    }) / 1000;
    std::remove(path);

    auto rate = [&](double seconds) { return seconds > 0 ? mb / seconds : -1.0; };
    std::printf("%.1f MB, %zu lines, %zu numbers\n", mb, cLines, cNumbers);
    std::printf("%-28s %10s %10s\n", "read", "s", "MB/s");
    const struct {
        const char* what;
        double seconds;
    } rows[] = {{"fgetl through fopen", fgetlFopen},   {"fgetl on standard input", fgetlStdin},
                {"C getline", cGetline},               {"fscanf through fopen", fscanfFopen},
                {"fscanf on standard input", fscanfStdin}, {"C getline + strtod", cStrtod}};
    for (const auto& r : rows) std::printf("%-28s %10.3f %10.1f\n", r.what, r.seconds, rate(r.seconds));
    return fgetlFopen < 0 || fscanfFopen < 0 ? 1 : 0;
}
