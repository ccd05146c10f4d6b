// Reports of the engine-information built-ins that KVX tests cannot pin
// down: byte sizes, the built-in, error and table listings.
#include <gtest/gtest.h>

#include <string>

#include "engine/services/info_builtins.h"
#include "vm_fixture.h"

namespace kvx {
namespace {

using testing::capturedOut;
using InfoTest = testing::VmTest;

// 65535 bytes stays in bytes, and 65536 = 64 × 1024 switches to KB; 67108863 still rounds down to
// 65535 KB, while 67108864 = 64 × 1048576 switches to MB, and 3 << 30 stays in MB as 3072.
TEST_F(InfoTest, ByteSizesPickTheirUnitAtTheBoundaries) {
    const struct {
        int64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 bytes"},           {9200, "9200 bytes"},      {65535, "65535 bytes"}, {65536, "64 KB"},
        {67108863, "65535 KB"},   {67108864, "64 MB"},       {int64_t{3} << 30, "3072 MB"},
    };
    for (const auto& c : cases) {
        // Captured output accumulates, so it is cleared before each call to compare only that
        // call's text.
        capturedOut().clear();
        EXPECT_EQ(formatByteSize(ctx, 1, c.bytes), kOk);
        EXPECT_EQ(capturedOut(), c.text) << c.bytes;
    }
}

TEST_F(InfoTest, BuiltinListingMarksFunctionsOutsideTheLibrariesUntrusted) {
    ASSERT_EQ(runCommandLine("info('b')"), kOk);
    const std::string& out = capturedOut();
    // rfind with position 0 checks that the listing starts with this row.
    EXPECT_EQ(out.rfind("KVX/abs\n", 0), 0u);                   // the core functions first
    EXPECT_NE(out.find("\nKVX/sind\n"), std::string::npos);      // a "!KVX" row
    EXPECT_NE(out.find("\nKVX/sandbox u\n"), std::string::npos); // an "@KVX" row
    // With an output, info('b') returns records whose first row carries module "KVX" and trusted
    // true.
    ASSERT_EQ(runCommandLine("b = info('b'); disp(b(1).module); disp(b(1).trusted)"), kOk);
    EXPECT_EQ(capturedOut(), "KVX\ntrue\n");
}

TEST_F(InfoTest, ErrorListingLeavesOutFormattedMessages) {
    ASSERT_EQ(runCommandLine("info('e')"), kOk);
    EXPECT_NE(capturedOut().find("KVX:badArg Bad argument\n"), std::string::npos);
    // No '%' may appear anywhere in the listing.
    EXPECT_EQ(capturedOut().find('%'), std::string::npos);
}

TEST_F(InfoTest, InternalListingSeparatesTablesInSearchOrder) {
    ASSERT_EQ(runCommandLine("t = info('internal'); disp(t{1}); disp(t{2}); disp(t{3}); disp(t{4})"), kOk);
    // The internal listing returns a cell whose first four entries print as the rows shown, in
    // search order.
    EXPECT_EQ(capturedOut(), "+write\n-\n@KVX\ninfo\n");
}

}  // namespace
}  // namespace kvx
