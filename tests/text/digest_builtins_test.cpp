// md5, sha1 and sha2 on a descriptor: a test "+read" hook serves a stream
// longer than the free data space, which must give the digest of the same
// bytes in memory; a user break and stream errors end the reading.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/operator_test_support.h"
#include "engine/services/tables.h"
#include "engine/textio/streams.h"
#include "lib/text/digest.h"
#include "lib/text/digest_builtins.h"

namespace kvx::testing {
namespace {

// The only descriptor the hooks serve; any other gets kBadFileID, as UnknownDescriptorIsAnError
// shows with 5000.
constexpr int32_t kServedFd = 2000;

// State shared by the hooks and the tests; SetUp resets it before each test.
struct Served {
    std::string bytes;
    size_t position = 0;
    int32_t failAt = -1;  // a read that fails with failStatus
    int32_t failStatus = 0;
    int32_t reads = 0;
    int32_t beforeDigest = 0;  // control operation 7 seen
    int32_t polls = 0;
    int32_t stopAtPoll = -1;
};
Served g_served;

// Read hook: it counts each call, fails the call whose zero-based index is failAt, and otherwise
// copies the next bytes from position, giving kEof once nothing is left.
int32_t serveRead(EngineContext*, int32_t fd, char* buffer, int32_t size, int32_t* count, intptr_t) {
    if (fd != kServedFd) return kBadFileID;
    if (g_served.reads++ == g_served.failAt) return g_served.failStatus;
    // At most 1000 bytes a read, so that chunks and blocks do not line up.
    const size_t n = std::min<size_t>({size_t(size), 1000, g_served.bytes.size() - g_served.position});
    std::memcpy(buffer, g_served.bytes.data() + g_served.position, n);
    g_served.position += n;
    *count = int32_t(n);
    return n == 0 ? kEof : kOk;
}

// Control hook: counts each kStreamBeforeDigest operation and answers kOk to all others.
int32_t serveControl(EngineContext*, int32_t fd, int32_t op, int32_t*, intptr_t) {
    if (fd != kServedFd) return kBadFileID;
    if (op == kStreamBeforeDigest) ++g_served.beforeDigest;
    return kOk;
}

// Counts each poll and asks for a break only on poll number stopAtPoll; the default -1 never
// matches.
bool cancelAtPoll(void*) { return ++g_served.polls == g_served.stopAtPoll; }

class DigestStream : public OperatorTest {
protected:
    void SetUp() override {
        g_served = Served{};
        // 100000 bytes, far more than the 600 spare data cells the tests allow, so the built-in
        // must read in pieces.
        for (int i = 0; i < 100000; ++i) g_served.bytes += char((i * 7919) >> 3);
        table_[0] = entry("+read", asTableFunction(serveRead), 1);
        table_[1] = entry("+iocontrol", asTableFunction(serveControl), 0);
        // An empty entry ends the table.
        table_[2] = FunctionTableEntry{};
        ASSERT_EQ(registerFunctionTable(ctx, table_), kOk);
        ctx->cancelTest = cancelAtPoll;
    }
    static FunctionTableEntry entry(const char* name, TableFunction f, int8_t mode) {
        FunctionTableEntry e{};
        e.function = f;
        std::strncpy(e.name, name, sizeof e.name - 1);
        e.minIn = mode;
        return e;
    }
    // Runs the built-in on the descriptor with `spare` free data cells.
    int32_t run(intptr_t which, int32_t spare, std::string* text) {
        const int32_t base = ctx->descTop, baseData = ctx->dataTop, capacity = ctx->dataCapacity;
        EXPECT_EQ(pushDouble(ctx, kServedFd), kOk);
        // Caps the free data space at spare cells above the current top; the old capacity and both
        // stack tops are restored afterwards, whatever the status.
        ctx->dataCapacity = ctx->dataTop + spare;
        const int32_t st = builtinDigest(ctx, 1, 1, which);
        ctx->dataCapacity = capacity;
        if (st == kOk) {
            const V v = readV(ctx, 0);
            text->clear();
            // Each result element holds one character code.
            for (double c : v.re) *text += char(c);
            EXPECT_EQ(ctx->descTop - base, 3) << "one result";
        }
        ctx->descTop = base;
        ctx->dataTop = baseData;
        return st;
    }
    FunctionTableEntry table_[3];
};

// Reference digest of the bytes in memory, as lowercase hex.
std::string hexDigest(DigestAlgorithm a, const std::string& s) {
    const HashDescriptor& h = hashDescriptor(a);
    uint8_t out[kMaxDigestBytes];
    computeDigest(h, reinterpret_cast<const uint8_t*>(s.data()), s.size(), out);
    std::string t;
    for (int32_t i = 0; i < h.digestBytes; ++i) {
        t += "0123456789abcdef"[out[i] >> 4];
        t += "0123456789abcdef"[out[i] & 15];
    }
    return t;
}

TEST_F(DigestStream, StreamLongerThanTheFreeSpaceGivesTheInMemoryDigest) {
    const struct {
        intptr_t which;
        DigestAlgorithm algorithm;
    } rows[] = {{'m', kMd5}, {'1', kSha1}, {'2', kSha256}};
    for (const auto& r : rows) {
        g_served.position = 0;
        g_served.beforeDigest = 0;
        std::string got;
        ASSERT_EQ(run(r.which, 600, &got), kOk);  // about 4.8 kB of reading buffer
        EXPECT_EQ(got, hexDigest(r.algorithm, g_served.bytes)) << char(r.which);
        EXPECT_EQ(g_served.position, g_served.bytes.size());
        // The before-digest control operation is sent exactly once per run.
        EXPECT_EQ(g_served.beforeDigest, 1);
    }
}

TEST_F(DigestStream, TheReadingPositionIsKept) {
    // Reading starts at 99000, so the digest covers only the last 1000 bytes.
    g_served.position = 99000;
    std::string got;
    ASSERT_EQ(run('m', 600, &got), kOk);
    EXPECT_EQ(got, hexDigest(kMd5, g_served.bytes.substr(99000)));
}

TEST_F(DigestStream, UserBreakStopsTheReading) {
    // The third poll asks for a break, which ends the reading before the whole stream has been
    // read.
    g_served.stopAtPoll = 3;
    std::string got;
    EXPECT_EQ(run('m', 600, &got), kHalted);
    EXPECT_LT(g_served.position, g_served.bytes.size());
}

TEST_F(DigestStream, StreamErrorsOtherThanEndOfFileAreReturned) {
    // The third read fails with a status other than kEof, which the built-in returns.
    g_served.failAt = 2;
    g_served.failStatus = kEof + 1;
    std::string got;
    EXPECT_EQ(run('2', 600, &got), kEof + 1);
    // No room for even a small reading buffer.
    g_served = Served{};
    // With no spare cells the built-in fails with kStackOverflow before reading.
    EXPECT_EQ(run('m', 0, &got), kStackOverflow);
}

TEST_F(DigestStream, UnknownDescriptorIsAnError) {
    const int32_t base = ctx->descTop, baseData = ctx->dataTop;
    ASSERT_EQ(pushDouble(ctx, 5000), kOk);
    EXPECT_EQ(builtinDigest(ctx, 1, 1, 'm'), kBadFileID);
    ctx->descTop = base;
    ctx->dataTop = baseData;
}

}  // namespace
}  // namespace kvx::testing
