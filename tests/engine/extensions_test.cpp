// The extension loader over the test libraries of bin/KVXExt (built from
// tests/extensions beside this program).
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/runtime/builtin_manifest.h"
#include "engine/services/extensions.h"
#include "engine/services/extensions_oldstyle.h"
#include "engine/services/function_entries.h"
#include "engine/services/tables.h"
#include "engine/textio/streams.h"
#include "engine/values/stack.h"
#include "engine_fixture.h"

namespace kvx {
namespace {

namespace fs = std::filesystem;
using testing::Block;

std::string gStderr;

int32_t captureStderr(EngineContext*, int32_t fd, const char* text, int32_t length, intptr_t) {
    if (fd != 2) return kBadFileID;
    gStderr.append(text, static_cast<size_t>(length));
    return kOk;
}

std::string extensionFolder() { return executableFolder() + "/" + kDefaultExtensionFolder; }

class Loader : public ::testing::Test {
protected:
    Block block{1 << 20};
    EngineContext* ctx = nullptr;
    FunctionTableEntry streams[2] = {};

    void SetUp() override {
        ctx = block.create();
        ASSERT_NE(ctx, nullptr);
        ASSERT_EQ(registerManifestTables(ctx), kOk);
        std::strcpy(streams[0].name, "+write");
        streams[0].function = asTableFunction(captureStderr);
        ASSERT_EQ(registerFunctionTable(ctx, streams), kOk);
        gStderr.clear();
    }

    bool has(const char* name) { return findTableEntry(ctx, name, nullptr, 0, nullptr) != nullptr; }

    int32_t load(const char* filter, uint8_t* found) {
        return loadExtensionFolder(found, nullptr, ctx, filter, static_cast<int32_t>(std::strlen(filter)));
    }
};

TEST(ExtensionNames, FilterTakesTheWholeBaseName) {
    struct Case {
        const char* file;
        const char* filter;
        bool matches;
    } cases[] = {
        {"AbCdE.so", "abcde", true},   {"abcdef.so", "abcde", false}, {"abcd.so", "abcde", false},
        {"ABCDE.x.so", "abcde", true}, {"abcde", "abcde", true},      {"abcdE_so", "abcde", false},
    };
    for (const Case& c : cases) EXPECT_EQ(extensionNameMatches(c.file, c.filter, 5), c.matches) << c.file;
}

TEST_F(Loader, FilterLoadsOnlyTheNamedLibrary) {
    uint8_t found = 0;
    EXPECT_EQ(load("abcde", &found), kOk);
    EXPECT_EQ(found, 1);
    EXPECT_TRUE(has("fn_AbCdE"));
    EXPECT_FALSE(has("fn_abcdef"));
    EXPECT_FALSE(has("fn_abcd"));
    EXPECT_EQ(gStderr, "");
}

TEST_F(Loader, NoMatchingFileLeavesTheFlagClear) {
    uint8_t found = 0;
    EXPECT_EQ(load("nosuchlibrary", &found), kOk);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(loadExtensionFolder(&found, "/nonexistent/folder", ctx, nullptr, 0), kOk);
    EXPECT_EQ(found, 0);
}

TEST_F(Loader, BothInterfacesLoadAsNewStyle) {
    uint8_t found = 0;
    const int32_t before = oldStyleEntryCount();
    EXPECT_EQ(load("bothext", &found), kOk);
    EXPECT_EQ(found, 1);
    EXPECT_TRUE(has("both_style"));
    EXPECT_FALSE(has("both_old"));
    EXPECT_EQ(oldStyleEntryCount(), before);

    // Installed again into the same context, its table is there already.
    found = 0;
    EXPECT_EQ(load("bothext", &found), kExt);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(gStderr, "Extension error: bothext.so: table not registered: KVX:init\n");
}

// Each broken library gives 601 and its line; the scan goes on past them.
TEST_F(Loader, BrokenLibrariesAreReportedAndTheScanGoesOn) {
    struct Case {
        const char* filter;
        const char* line;  // after "Extension error: <file>: "
    } cases[] = {
        {"broken_version", "version 62999\n"},
        {"broken_noentry", "no extension interface\n"},
        {"broken_undef", "undefined symbol: kvx_test_symbol_nobody_defines\n"},
        {"broken_notelf", "invalid ELF header\n"},
    };
    for (const Case& c : cases) {
        gStderr.clear();
        uint8_t found = 0;
        EXPECT_EQ(load(c.filter, &found), kExt) << c.filter;
        EXPECT_EQ(found, 0) << c.filter;
        EXPECT_EQ(gStderr, std::string("Extension error: ") + c.filter + ".so: " + c.line);
    }

    // The whole folder: every broken library reported in name order, the
    // good ones loaded all the same.
    gStderr.clear();
    uint8_t found = 0;
    EXPECT_EQ(loadExtensionFolder(&found, nullptr, ctx, nullptr, 0), kExt);
    EXPECT_EQ(found, 1);
    const size_t version = gStderr.find("broken_version.so");
    EXPECT_LT(gStderr.find("broken_noentry.so"), gStderr.find("broken_notelf.so"));
    EXPECT_LT(gStderr.find("broken_undef.so"), version);
    EXPECT_NE(version, std::string::npos);
    EXPECT_TRUE(has("ext_echo"));
    EXPECT_TRUE(has("oldval"));
    EXPECT_TRUE(has("@oldext"));
}

// Truncated or corrupted copies of a good library are refused before the
// system loader maps them (it would fault inside); the scan goes on.
TEST_F(Loader, DamagedLibrariesAreRefusedBeforeLoading) {
    std::string good;
    {
        std::ifstream in(extensionFolder() + "/testext.so", std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_GT(good.size(), sizeof(Elf64_Ehdr));
    Elf64_Ehdr header;
    std::memcpy(&header, good.data(), sizeof header);
    const size_t tableEnd = header.e_phoff + size_t{header.e_phnum} * sizeof(Elf64_Phdr);
    auto firstLoad = [&header](std::string& bytes) {
        for (size_t i = 0; i < header.e_phnum; ++i) {
            auto* p = reinterpret_cast<Elf64_Phdr*>(bytes.data() + header.e_phoff + i * sizeof(Elf64_Phdr));
            if (p->p_type == PT_LOAD) return p;
        }
        return static_cast<Elf64_Phdr*>(nullptr);
    };
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::vector<Case> cases = {
        {"cut_half", good.substr(0, good.size() / 2)},
        {"cut_tables", good.substr(0, tableEnd)},
        {"cut_header", good.substr(0, 40)},
        {"cut_last_byte", good.substr(0, good.size() - 1)},
    };
    std::string far = good;
    firstLoad(far)->p_offset = good.size() + 4096;
    cases.push_back({"segment_past_end", far});
    std::string huge = good;
    firstLoad(huge)->p_filesz = uint64_t{1} << 62;
    cases.push_back({"segment_huge", huge});
    std::string tables = good;
    reinterpret_cast<Elf64_Ehdr*>(tables.data())->e_phoff = good.size() - 8;
    cases.push_back({"tables_past_end", tables});
    const fs::path dir = fs::path(::testing::TempDir()) / ("damaged_ext_" + std::to_string(getpid()));
    fs::create_directories(dir);
    struct Cleanup {
        fs::path dir;
        ~Cleanup() {
            std::error_code ec;
            fs::remove_all(dir, ec);
        }
    } cleanup{dir};
    for (const Case& c : cases) std::ofstream(dir / (std::string(c.name) + ".so"), std::ios::binary) << c.bytes;
    std::ofstream(dir / "zz_good.so", std::ios::binary) << good;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gStderr.clear();
        uint8_t found = 0;
        const std::string path = (dir / (std::string(c.name) + ".so")).string();
        EXPECT_EQ(loadExtensionLibrary(&found, nullptr, ctx, path.c_str(), 0), kExt);
        EXPECT_EQ(found, 0);
        EXPECT_EQ(gStderr, std::string("Extension error: ") + c.name + ".so: damaged library\n");
    }
    // The whole folder: each damaged file reported, the good copy loaded.
    gStderr.clear();
    uint8_t found = 0;
    EXPECT_EQ(loadExtensionFolder(&found, dir.c_str(), ctx, nullptr, 0), kExt);
    EXPECT_EQ(found, 1);
    for (const Case& c : cases)
        EXPECT_NE(gStderr.find(std::string(c.name) + ".so: damaged library\n"), std::string::npos) << c.name;
    EXPECT_TRUE(has("ext_echo"));
}

// Tables go in by byte-wise file name, the old-style entries of the scan
// last: the search order (newest first) and so every global index and class
// id is the same on every machine.
TEST_F(Loader, RegistrationFollowsTheSortedNames) {
    const int32_t tables = ctx->tableCount;
    uint8_t found = 0;
    loadExtensionFolder(&found, nullptr, ctx, nullptr, 0);
    std::vector<std::string> firstNames;
    for (int32_t t = ctx->tableCount - tables - 1; t >= 0; --t) firstNames.push_back(ctx->tables()[t].entries[0].name);
    const std::vector<std::string> expected = {"fn_AbCdE", "fn_abcd", "fn_abcdef", "both_style", "@testext",
                                               "@oldext"};
    EXPECT_EQ(firstNames, expected);
}

// Neither a KVXExt folder under the working directory nor a relative folder
// name reaches the working directory; the working directory stays.
TEST_F(Loader, WorkingDirectoryIsNeverSearchedNorChanged) {
    const fs::path temp = fs::temp_directory_path() / ("kvx_ext_cwd_" + std::to_string(getpid()));
    fs::create_directories(temp / "KVXExt");
    fs::copy_file(extensionFolder() + "/abcd.so", temp / "KVXExt" / "evil.so", fs::copy_options::overwrite_existing);
    const fs::path before = fs::current_path();
    fs::current_path(temp);
    uint8_t found = 0;
    EXPECT_EQ(load("evil", &found), kOk);
    EXPECT_EQ(loadExtensionFolder(&found, "KVXExt", ctx, "evil", 4), kOk);
    EXPECT_EQ(found, 0);
    EXPECT_FALSE(has("fn_abcd"));
    EXPECT_EQ(fs::current_path(), temp);
    // A relative folder is the executable's.
    EXPECT_EQ(loadExtensionFolder(&found, "KVXExt", ctx, "abcd", 4), kOk);
    EXPECT_EQ(found, 1);
    EXPECT_TRUE(has("fn_abcd"));
    EXPECT_EQ(fs::current_path(), temp);
    fs::current_path(before);
    fs::remove_all(temp);
}

// A method is reached through objects of its class only: called as a
// table function it is refused with 47; the tied constructor runs.
TEST_F(Loader, MethodsAreNotCalledDirectly) {
    uint8_t found = 0;
    ASSERT_EQ(load("testext", &found), kOk);
    int32_t method = -1, constructor = -1;
    ASSERT_NE(findTableEntry(ctx, "counter_value", nullptr, 0, &method), nullptr);
    ASSERT_NE(findTableEntry(ctx, "counter", nullptr, 0, &constructor), nullptr);
    ASSERT_EQ(pushDouble(ctx, 5), kOk);
    EXPECT_EQ(callTableEntry(ctx, method, 1, 1, false), kWrongType47);
    EXPECT_EQ(callTableEntry(ctx, constructor, 1, 1, false), kOk);
    EXPECT_EQ(callTableEntry(ctx, method, 1, 1, false), kWrongType47);
    EXPECT_EQ(callTableEntry(ctx, method, 1, 1, true), kSecViolation);  // "@testext" in a sandbox
}

TEST_F(Loader, SingleLibraryByPath) {
    uint8_t found = 0;
    const std::string path = extensionFolder() + "/oldext.so";
    EXPECT_EQ(loadExtensionLibrary(&found, "testext", ctx, path.c_str(), 7), kOk);  // skipped by the filter
    EXPECT_EQ(found, 0);
    EXPECT_EQ(loadExtensionLibrary(&found, nullptr, ctx, "oldext.so", 0), kExt);  // not absolute
    // A path too long to open is refused, never cut to another file's.
    const std::string longPath = "/" + std::string(5000, 'a') + ".so";
    gStderr.clear();
    EXPECT_EQ(loadExtensionLibrary(&found, nullptr, ctx, longPath.c_str(), 0), kExt);
    EXPECT_EQ(gStderr, "Extension error: " + longPath.substr(1) + ": path too long\n");
    EXPECT_EQ(loadExtensionLibrary(&found, nullptr, ctx, path.c_str(), 0), kOk);
    EXPECT_EQ(found, 1);
    const FunctionTableEntry* plus = findTableEntry(ctx, "plus", nullptr, 0, nullptr);
    ASSERT_NE(plus, nullptr);
    EXPECT_EQ(plus->classField, 1);  // a method of the library's class
    const FunctionTableEntry* value = findTableEntry(ctx, "oldval", nullptr, 0, nullptr);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->classField, -1);
    EXPECT_EQ(value->function, asTableFunction(oldStyleTrampoline));
}

// 70 libraries: the first 64 in name order are installed. The count is the
// process's, so the scan runs in a child process of its own.
TEST(LoaderLimit, AtMost64NewStyleLibraries) {
    const fs::path temp = fs::temp_directory_path() / ("kvx_ext_many_" + std::to_string(getpid()));
    fs::create_directories(temp);
    std::vector<std::string> paths;
    for (int i = 0; i < 70; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "lib%02d.so", i);
        paths.push_back((temp / name).string());
        fs::copy_file(extensionFolder() + "/AbCdE.so", paths.back(), fs::copy_options::overwrite_existing);
    }
    EXPECT_EXIT(
        {
            Block block{1 << 22};
            EngineContext* ctx = block.create();
            const int32_t before = newStyleExtensionCount();
            const int32_t tables = ctx->tableCount;
            uint8_t found = 0;
            loadExtensionFolder(&found, temp.c_str(), ctx, nullptr, 0);
            bool ok = newStyleExtensionCount() == kMaxNewStyleExtensions &&
                      ctx->tableCount - tables == kMaxNewStyleExtensions - before;
            for (int i = 0; i < 70; ++i) {
                void* handle = dlopen(paths[static_cast<size_t>(i)].c_str(), RTLD_NOW | RTLD_NOLOAD);
                ok = ok && (handle != nullptr) == (i < kMaxNewStyleExtensions - before);
            }
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    fs::remove_all(temp);
}

}  // namespace
}  // namespace kvx
