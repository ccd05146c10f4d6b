// MD5, SHA-1, SHA-256 and SHA-512 of the same 256 MiB: through the C++
// contexts, through the built-ins (md5, sha1, sha2 reading a descriptor that
// a "+read" hook serves from memory, in chunks of the free data space), and
// by coreutils md5sum, sha1sum, sha256sum and sha512sum on a temporary file
// of those bytes, in the same run. Median of three, seconds, and the ratio
// of the built-in to the tool (the aim: at most 1.5).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/context/context.h"
#include "engine/context/symbols.h"
#include "engine/services/tables.h"
#include "engine/textio/streams.h"
#include "engine/values/stack.h"
#include "lib/text/digest.h"
#include "lib/text/digest_builtins.h"

namespace {

using Clock = std::chrono::steady_clock;
// The 256 << 20 bytes come to 268435456, which is 256 MiB. The C++ contexts, the built-ins and the
// tools all hash this same buffer.
constexpr size_t kBytes = size_t(256) << 20;
// The built-in gets this descriptor as its first argument. serve answers only this number and
// returns kBadFileID for any other.
constexpr int32_t kFd = 3000;

std::vector<uint8_t> g_data;
// This is the read cursor of serve into g_data. Each built-in run sets it back to 0, or the second
// and third runs would start at the end and see no data.
size_t g_position = 0;

// The "+read" hook copies up to size bytes from the cursor and advances it. For example, with 10
// bytes left and a size of 4096 it copies 10 and returns kOk. The next call copies 0 bytes and
// returns kEof.
int32_t serve(kvx::EngineContext*, int32_t fd, char* buffer, int32_t size, int32_t* count, intptr_t) {
    if (fd != kFd) return kvx::kBadFileID;
    const size_t n = std::min(size_t(size), g_data.size() - g_position);
    std::memcpy(buffer, g_data.data() + g_position, n);
    g_position += n;
    *count = int32_t(n);
    return n == 0 ? kvx::kEof : kvx::kOk;
}

// The body runs three times. After sorting, the middle time is the median, so one slow outlier
// does not move the result.
template <typename Body>
double medianSeconds(Body body) {
    std::vector<double> t;
    for (int r = 0; r < 3; ++r) {
        const auto start = Clock::now();
        body();
        t.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::sort(t.begin(), t.end());
    return t[1];
}

}  // namespace

int main() {
    g_data.resize(kBytes);
    // A fixed seed gives the same bytes on every run. Each byte is the high byte of the linear
    // congruential state, because the low bits of a power-of-two-modulus generator repeat with
    // short periods.
    uint32_t s = 2104;
    for (auto& b : g_data) {
        s = s * 1664525u + 1013904223u;
        b = uint8_t(s >> 24);
    }
    // mkstemp replaces the XXXXXX with a unique name. The file is kept until std::remove at the
    // end, so each tool reads the very bytes hashed in memory.
    char path[] = "/tmp/digest_benchXXXXXX";
    const int file = mkstemp(path);
    if (file < 0 || write(file, g_data.data(), g_data.size()) != ssize_t(g_data.size())) {
        std::fprintf(stderr, "cannot write %s\n", path);
        return 1;
    }
    close(file);

    // This is 64 << 17 cells of 8 bytes each.
    std::vector<uint64_t> cells(size_t(64) << 17);  // 64 MiB engine block
    kvx::EngineContext* ctx = nullptr;
    kvx::createEngineContext(int64_t(cells.size() * 8), cells.data(), &ctx);
    static kvx::FunctionTableEntry table[2] = {};
    std::strcpy(table[0].name, "+read");
    table[0].function = kvx::asTableFunction(serve);
    table[0].minIn = 1;
    kvx::registerFunctionTable(ctx, table);

    const struct {
        const char* name;
        kvx::DigestAlgorithm algorithm;
        // This character is the last argument of builtinDigest. sha256 and sha512 share '2' and
        // differ only by variant.
        intptr_t builtin;
        int32_t variant;
        const char* tool;
    } rows[] = {{"md5", kvx::kMd5, 'm', 0, "md5sum"},
                {"sha1", kvx::kSha1, '1', 0, "sha1sum"},
                {"sha256", kvx::kSha256, '2', 256, "sha256sum"},
                {"sha512", kvx::kSha512, '2', 512, "sha512sum"}};
    std::printf("%-8s %10s %10s %10s %8s\n", "digest", "C++ s", "built-in s", "tool s", "ratio");
    for (const auto& r : rows) {
        const kvx::HashDescriptor& h = kvx::hashDescriptor(r.algorithm);
        uint8_t out[kvx::kMaxDigestBytes];
        const double cpp = medianSeconds([&] { kvx::computeDigest(h, g_data.data(), g_data.size(), out); });
        const double builtin = medianSeconds([&] {
            g_position = 0;
            // Both stack tops are restored after the call. Otherwise the pushed arguments and the
            // result would pile up over three runs and four rows.
            const int32_t base = ctx->descTop, baseData = ctx->dataTop;
            kvx::pushDouble(ctx, kFd);
            int32_t nargin = 1;
            // For the SHA-2 rows, the key "variant" and its number follow the descriptor, giving
            // three inputs. md5 and sha1 pass the descriptor alone.
            if (r.variant != 0) {
                int32_t id = 0;
                kvx::internSymbol(ctx, "variant", -1, 255, &id);
                kvx::pushKey(ctx, id);
                kvx::pushDouble(ctx, r.variant);
                nargin = 3;
            }
            if (kvx::builtinDigest(ctx, nargin, 1, r.builtin) != kvx::kOk) std::fprintf(stderr, "built-in failed\n");
            ctx->descTop = base;
            ctx->dataTop = baseData;
        });
        // The digest text goes to /dev/null. The tool time covers reading the file, hashing and
        // starting the process through std::system.
        const std::string command = std::string(r.tool) + " " + path + " > /dev/null";
        const double tool = medianSeconds([&] {
            if (std::system(command.c_str()) != 0) std::fprintf(stderr, "%s failed\n", r.tool);
        });
        std::printf("%-8s %10.3f %10.3f %10.3f %8.2f\n", r.name, cpp, builtin, tool, builtin / tool);
    }
    std::remove(path);
    return 0;
}
