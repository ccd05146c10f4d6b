// The library manager: use lists and visibility, loading through the
// "+readlib" hook, include splicing and depth, lazy compilation, code
// removal and table growth.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/compiler/bytecode.h"
#include "engine/context/context.h"
#include "engine/context/status.h"
#include "engine/context/symbols.h"
#include "engine/services/dir_readlib.h"
#include "engine/services/library.h"
#include "engine/services/tables.h"
#include "engine/textio/streams.h"
#include "engine_fixture.h"

namespace kvx::testing {
namespace {

// Library sources served by the test hook, and the names it was asked for.
struct SourceStore {
    // The key is name + "." + extension. A null extension gives a bare trailing dot, which is why
    // IncludeErrors stores its text under "T.".
    std::map<std::string, std::string> files;  // "name.ext" -> text
    // Every key requested is recorded in order, misses included. This lets tests check extension
    // order and show that rejected names never reached the hook.
    std::vector<std::string> asked;
    bool sandboxed = false;
};

// The "+readlib" hook. data carries the SourceStore address set in SetUp, and the unnamed
// parameters are ignored. An unknown key yields kFileNotFound; text longer than size yields
// kDataOverflow. Text of exactly size bytes fits, since no terminator is written and callers rely
// on *length. firstLine is always reported as 1.
int32_t serveSource(EngineContext*, const char* name, const char* extension, const char*, char* buffer, int32_t size,
                    int32_t* length, int32_t, int32_t* firstLine, uint8_t* sandboxed, intptr_t data) {
    auto* store = reinterpret_cast<SourceStore*>(data);
    const std::string key = std::string(name) + "." + (extension ? extension : "");
    store->asked.push_back(key);
    auto it = store->files.find(key);
    if (it == store->files.end()) return kFileNotFound;
    if (static_cast<int32_t>(it->second.size()) > size) return kDataOverflow;
    std::memcpy(buffer, it->second.data(), it->second.size());
    *length = static_cast<int32_t>(it->second.size());
    *firstLine = 1;
    *sandboxed = store->sandboxed ? 1 : 0;
    return kOk;
}

class LibraryTest : public ::testing::Test {
protected:
    LibraryTest() : block_(4 << 20) {}

    void SetUp() override {
        ctx = block_.create();
        ASSERT_NE(ctx, nullptr);
        resetEngine(ctx);
        // Only entry 0 is filled in; the second entry of table_ stays zero-initialised. The table
        // stores &store, so store must live as long as the context uses the hook, which holds
        // because both belong to the fixture.
        std::strcpy(table_[0].name, "+readlib");
        table_[0].function = asTableFunction(serveSource);
        table_[0].data = reinterpret_cast<intptr_t>(&store);
        ASSERT_EQ(registerFunctionTable(ctx, table_), kOk);
    }

    // Returns the library's entry index, or -1 after recording a test failure when the call does
    // not return kOk.
    int32_t library(const char* name) {
        int32_t index = -1;
        EXPECT_EQ(findOrCreateLibrary(name, -1, ctx, true, &index), kOk);
        return index;
    }
    int32_t declare(const std::string& text, int32_t lib, bool strict = false) {
        return declareLibraryFunctions(static_cast<int32_t>(text.size()), ctx, lib, text.data(), nullptr, 1, false,
                                       strict);
    }
    // Passing true lets the lookup follow lib's use lists; -1 means the name is not visible from
    // lib.
    int32_t find(const char* name, int32_t lib) {
        return findFunction(nullptr, name, static_cast<int32_t>(std::strlen(name)), ctx, 0, lib, true, nullptr);
    }
    int32_t libraryOf(int32_t index) { return entryLibrary(functionEntryTable(ctx)[index]); }
    // Only a negative symbol id is mapped to a library entry. Any other result of findSymbol,
    // including an unknown name, gives -1.
    int32_t libraryIndex(const char* name) {
        const int32_t id = findSymbol(ctx, name, -1);
        return id < 0 ? findLibraryEntry(ctx, id) : -1;
    }

    EngineContext* ctx = nullptr;
    SourceStore store;

private:
    Block block_;
    FunctionTableEntry table_[2] = {};
};

// A and B both define f. The lookup from L picks the library listed later in L's use list, so at
// first B's f is found.
TEST_F(LibraryTest, LaterUseStatementDecidesWhichLibraryServesAName) {
    store.files["A.kvl"] = "function r = f\nr = 1;\n";
    store.files["B.kvl"] = "function r = f\nr = 2;\n";
    const int32_t l = library("L");
    ASSERT_EQ(declare("use A\nuse B\nfunction g\n", l), kOk);
    const int32_t a = libraryIndex("A"), b = libraryIndex("B");
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    EXPECT_EQ(libraryOf(find("f", l)), b);
    // A further use of A moves it to the end of the list: now A's f.
    ASSERT_EQ(declare("use A\n", l), kOk);
    EXPECT_EQ(libraryOf(find("f", l)), a);
    // Use is one-directional: L uses A, but A does not use L.
    EXPECT_TRUE(isLibraryUsed(ctx, l, a));
    EXPECT_FALSE(isLibraryUsed(ctx, a, l));
}

TEST_F(LibraryTest, PrivateFunctionsAreVisibleOnlyInTheirOwnLibrary) {
    // The private keyword applies to the headers after it, so pub stays public and hidden is
    // private to A.
    store.files["A.kvl"] = "function pub\nprivate\nfunction hidden\n";
    const int32_t l = library("L");
    ASSERT_EQ(declare("use A\n", l), kOk);
    const int32_t a = libraryIndex("A");
    EXPECT_GE(find("pub", l), 0);
    EXPECT_EQ(find("hidden", l), -1);
    // Inside A itself the private function is still found.
    EXPECT_GE(find("hidden", a), 0);
    EXPECT_EQ(findFunction(nullptr, "pub", 3, ctx, 0, l, false, nullptr), -1);  // use lists not followed
}

TEST_F(LibraryTest, MissingLibrariesUnderUseAndUseifexists) {
    store.files["A.kvl"] = "function fa\n";
    const int32_t l = library("L");
    // useifexists skips a missing library silently and creates no entry for it.
    EXPECT_EQ(declare("useifexists Nowhere\nuse A\n", l), kOk);
    EXPECT_EQ(libraryIndex("Nowhere"), -1);
    // Plain use: the other libraries still load, the error comes at the end.
    const int32_t m = library("M");
    EXPECT_EQ(declare("use Missing, A\nfunction fm\n", m), kLibNotFound);
    EXPECT_GE(find("fa", m), 0);
    EXPECT_EQ(functionEntryTable(ctx)[libraryIndex("Missing")].word2, 0);  // marked loaded
}

// Each of these names is refused before anything is loaded: one starts with a digit, one holds
// "..", and one holds a slash.
TEST_F(LibraryTest, BadNamesInUseStatements) {
    const int32_t l = library("L");
    EXPECT_EQ(declare("use 9lives\n", l), kBadLibName);
    EXPECT_EQ(declare("use ../etc\n", l), kBadLibName);
    EXPECT_EQ(declare("use a/b\n", l), kBadLibName);
}

TEST_F(LibraryTest, PathLikeSourceNamesNeverReachTheHooks) {
    char buffer[256];
    SourceText out;
    // The empty name is refused too, and so is one with a dot; store.asked stays empty afterwards.
    for (const char* name : {"../secret", "a/b", "dir\\x", "a.b", ""}) {
        SourceRequest request;
        request.name = name;
        request.length = static_cast<int32_t>(std::strlen(name));
        request.library = true;
        request.quiet = true;
        EXPECT_EQ(readSourceText(ctx, request, buffer, sizeof buffer, &out), kLibNotFound) << name;
    }
    EXPECT_TRUE(store.asked.empty());
}

// Only H.hlp exists. The last two requests show that "kvl" was tried first and "hlp" only after
// that miss.
TEST_F(LibraryTest, ExtensionsAreTriedInOrder) {
    store.files["H.hlp"] = "function fromHelp\n";
    const int32_t l = library("L");
    ASSERT_EQ(declare("use H\n", l), kOk);
    EXPECT_GE(find("fromHelp", l), 0);
    ASSERT_GE(store.asked.size(), 2u);
    EXPECT_EQ(store.asked[store.asked.size() - 2], "H.kvl");
    EXPECT_EQ(store.asked.back(), "H.hlp");
}

// Top includes I1, which includes I2, then I3, then I4: four nested levels, which
// kLibraryIncludeDepth allows. All include lines are replaced by the included text.
TEST_F(LibraryTest, IncludesNestFourLevelsAndLinesRestartInIncludedText) {
    store.files["I1.kvl"] = "include I2\n";
    store.files["I2.kvl"] = "include I3\n";
    store.files["I3.kvl"] = "include I4\n";
    store.files["I4.kvl"] = "\n\nfunction deep\n";
    store.files["Top.kvl"] = "include I1\nfunction after\n";
    store.files["I5.kvl"] = "include I4\n";
    std::vector<char> buffer(8192);
    SourceRequest request;
    request.name = "Top";
    request.length = 3;
    request.library = true;
    request.includeDepth = kLibraryIncludeDepth;
    // The extension list ends with nullptr, so only "kvl" is tried.
    const char* ext[] = {"kvl", nullptr};
    request.extensions = ext;
    SourceText out;
    ASSERT_EQ(readSourceText(ctx, request, buffer.data(), 8192, &out), kOk);
    const std::string text(buffer.data(), static_cast<size_t>(out.length));
    EXPECT_EQ(text.find("include"), std::string::npos);
    // deep is on line 3 of its file; after is on line 2 of Top.
    HeaderScanState state;
    FunctionHeaderScan header;
    ASSERT_EQ(scanFunctionHeader(ctx, text.data(), out.length, &state, false, &header), kOk);
    EXPECT_EQ(std::string(text.data() + header.nameStart, 4), "deep");
    EXPECT_EQ(header.line, 3);
    ASSERT_EQ(scanFunctionHeader(ctx, text.data(), out.length, &state, false, &header), kOk);
    EXPECT_EQ(header.line, 2);
    // One level more is refused.
    store.files["I4.kvl"] = "include I5\n";
    store.files["I5.kvl"] = "function tooDeep\n";
    EXPECT_EQ(readSourceText(ctx, request, buffer.data(), 8192, &out), kIncludeDepth);
}

TEST_F(LibraryTest, IncludeErrors) {
    std::vector<char> buffer(4096);
    SourceRequest request;
    // No extensions are set, and the hook is looked up under "T.", the key for a null extension.
    request.name = "T";
    request.length = 1;
    request.library = true;
    request.includeDepth = kLibraryIncludeDepth;
    SourceText out;
    store.files["T."] = "include\n";
    // Both an include without a name and one with two names are syntax errors.
    EXPECT_EQ(readSourceText(ctx, request, buffer.data(), 4096, &out), kIncludeSyntax);
    store.files["T."] = "include a b\n";
    EXPECT_EQ(readSourceText(ctx, request, buffer.data(), 4096, &out), kIncludeSyntax);
    // includeifexists with a missing library is skipped, while plain include of the same name
    // fails with kLibNotFound.
    store.files["T."] = "includeifexists Gone\nfunction f\n";
    EXPECT_EQ(readSourceText(ctx, request, buffer.data(), 4096, &out), kOk);
    store.files["T."] = "include Gone\n";
    EXPECT_EQ(readSourceText(ctx, request, buffer.data(), 4096, &out), kLibNotFound);
    // A buffer too small for the text.
    store.files["T."] = std::string(100, '%') + "\n";
    EXPECT_EQ(readSourceText(ctx, request, buffer.data(), 50, &out), kDataOverflow);
}

// In the last two cases the names are 33 characters (three runs of ten letters plus "abc") and 32
// characters (plus "ab"), marking the length limit.
TEST_F(LibraryTest, HeaderScanning) {
    struct Case {
        const char* text;
        int32_t status;
        const char* name;
        const char* qualifier;
    };
    const Case cases[] = {
        {"function f(a)\n", kOk, "f", ""},
        {"function y = g(a)\n", kOk, "g", ""},
        {"function [a, b] = h(x)\n", kOk, "h", ""},
        {"function (a, b) = k2(x)\n", kOk, "k2", ""},
        {"function ( a ) = k3\n", kOk, "k3", ""},
        {"function (a, b = k4(x)\n", kBadFunHeader, "", ""},
        {"function (a, b] = k5(x)\n", kBadFunHeader, "", ""},
        {"function cls::m(x)\n", kOk, "m", "cls"},
        {"function r = cls::m2\n", kOk, "m2", "cls"},
        {"define k = 3\n", kOk, "k", ""},
        {"function (x)\n", kBadFunHeader, "", ""},
        {"function [a = f\n", kBadFunHeader, "", ""},
        {"define\n", kBadDefinition, "", ""},
        {"x = 1;\n", kEof, "", ""},
        {"include X\nfunction f\n", kIncludeNotPermitted, "", ""},
        {"function abcdefghijabcdefghijabcdefghijabc\n", kNameTooLong, "", ""},
        {"function abcdefghijabcdefghijabcdefghijab\n", kOk, "abcdefghijabcdefghijabcdefghijab", ""},
    };
    // Each case scans with a new state. On kOk the name and qualifier are cut from the text at
    // their reported start and length, and an unqualified name gives an empty qualifier.
    for (const Case& c : cases) {
        HeaderScanState state;
        FunctionHeaderScan header;
        const int32_t length = static_cast<int32_t>(std::strlen(c.text));
        ASSERT_EQ(scanFunctionHeader(ctx, c.text, length, &state, false, &header), c.status) << c.text;
        if (c.status != kOk) continue;
        EXPECT_EQ(std::string(c.text + header.nameStart, static_cast<size_t>(header.nameLength)), c.name);
        EXPECT_EQ(std::string(c.text + header.qualifierStart, static_cast<size_t>(header.qualifierLength)),
                  c.qualifier);
    }
    // Strict mode refuses statements outside every function.
    HeaderScanState state;
    FunctionHeaderScan header;
    // In strict mode the first header is accepted. Then "y=2", which comes after endfunction and
    // outside every function, is refused.
    const char* text = "function f\nx=1\nendfunction\ny=2\n";
    const int32_t length = static_cast<int32_t>(std::strlen(text));
    ASSERT_EQ(scanFunctionHeader(ctx, text, length, &state, true, &header), kOk);
    EXPECT_EQ(scanFunctionHeader(ctx, text, length, &state, true, &header), kExpectedFunHeader);
}

TEST_F(LibraryTest, AnUnbalancedBracketDoesNotHideLaterHeaders) {
    const int32_t l = library("L");
    // Function a has an unclosed "(" and b has a "..." continuation line, yet the headers b and c
    // are still registered.
    ASSERT_EQ(declare("function a\n x = f(;\nfunction b\n y = [1 2 ...\n 3];\nfunction c\n", l), kOk);
    EXPECT_GE(find("b", l), 0);
    EXPECT_GE(find("c", l), 0);
}

TEST_F(LibraryTest, VisibilityKeywordsAndHiddenImplementation) {
    const int32_t l = library("L");
    // private marks b. public then ends that, and hideimplementation marks c hidden but not
    // private. The flags are read from word1.
    ASSERT_EQ(declare("function a\nprivate\nfunction b\npublic\nhideimplementation\nfunction c\n", l), kOk);
    const FunctionEntry* e = functionEntryTable(ctx);
    const uint32_t a = static_cast<uint32_t>(e[find("a", l)].word1);
    const uint32_t b = static_cast<uint32_t>(e[find("b", l)].word1);
    const uint32_t c = static_cast<uint32_t>(e[find("c", l)].word1);
    EXPECT_EQ(a & (kEntryPrivate | kEntryHidden), 0u);
    EXPECT_EQ(b & kEntryPrivate, kEntryPrivate);
    EXPECT_EQ(c & (kEntryPrivate | kEntryHidden), kEntryHidden);
    EXPECT_EQ(e[find("a", l)].word2, 0);  // declared, compiled on first use
}

TEST_F(LibraryTest, NamesOf32CharactersAreAcceptedAnd33Refused) {
    const std::string ok(32, 'n');
    const std::string tooLong(33, 'n');
    int32_t index = 0;
    // The same 32-versus-33 limit holds for function declarations and for library names.
    EXPECT_EQ(declareFunction(ctx, ok.data(), 32, nullptr, 0, 0, false, false, false, -1, &index), kOk);
    EXPECT_EQ(findFunction(nullptr, ok.data(), 32, ctx, 0, 0, true, nullptr), index);
    EXPECT_EQ(declareFunction(ctx, tooLong.data(), 33, nullptr, 0, 0, false, false, false, -1, &index), kNameTooLong);
    int32_t lib = 0;
    EXPECT_EQ(findOrCreateLibrary(ok.data(), 32, ctx, true, &lib), kOk);
    EXPECT_EQ(findOrCreateLibrary(tooLong.data(), 33, ctx, true, &lib), kNameTooLong);
}

TEST_F(LibraryTest, QualifiedLookup) {
    int32_t plain = 0, method = 0;
    // Declaring the same name once plain and once with the qualifier "poly" gives two separate
    // entries.
    ASSERT_EQ(declareFunction(ctx, "disp2", 5, nullptr, 0, 0, false, false, false, -1, &plain), kOk);
    ASSERT_EQ(declareFunction(ctx, "disp2", 5, "poly", 4, 0, false, false, false, -1, &method), kOk);
    EXPECT_NE(plain, method);
    EXPECT_EQ(findFunctionByQualifiedName(11, "poly::disp2", ctx, 0), method);
    EXPECT_EQ(findFunctionByQualifiedName(5, "disp2", ctx, 0), plain);
    // A single colon is not a qualifier separator, so the lookup finds nothing.
    EXPECT_EQ(findFunctionByQualifiedName(10, "poly:disp2", ctx, 0), -1);
    int32_t qualifier = 0;
    EXPECT_GE(findFunction(nullptr, "disp2", 5, ctx, -1, 0, true, &qualifier), 0);
}

TEST_F(LibraryTest, ClearingTheTableForgetsEverything) {
    store.files["A.kvl"] = "function fa\n";
    const int32_t l = library("L");
    ASSERT_EQ(declare("use A\nfunction fl\n", l), kOk);
    // After clearing, one entry remains. The code top goes back to entryCapacity *
    // kFunctionEntryUnits, where the code area begins.
    clearFunctionTable(ctx);
    EXPECT_EQ(ctx->entryCount, 1);
    EXPECT_EQ(ctx->nextCode, ctx->entryCapacity * kFunctionEntryUnits);
    EXPECT_EQ(find("fa", 0), -1);
    EXPECT_EQ(find("fl", 0), -1);
    EXPECT_EQ(libraryIndex("A"), -1);
}

// The variable entry's word2 of 77 is a heap index, not a code offset, so growth must leave it
// alone. fa's offset instead moves by 8 units per added entry: for 16 added entries it rises by
// 128, with the code bytes unchanged.
TEST_F(LibraryTest, GrowthMovesCodeButKeepsHeapIndices) {
    store.files["A.kvl"] = "function r = fa\nr = 1;\n";
    const int32_t l = library("L");
    ASSERT_EQ(declare("use A\n", l), kOk);
    const int32_t f = find("fa", l);
    ASSERT_EQ(ensureFunctionCompiled(ctx, f), kOk);
    int32_t global = 0;
    ASSERT_EQ(appendFunctionEntry(ctx, FunctionEntry{kEntryVariable, findSymbol(ctx, "r", 1), 77, -1}, &global), kOk);
    const int32_t before = functionEntryTable(ctx)[f].word2;
    // The code of fa up to the code top is saved before growth, to compare after the move.
    std::vector<uint16_t> code(ctx->code() + before, ctx->code() + ctx->nextCode);
    const int32_t capacity = ctx->entryCapacity;
    ASSERT_EQ(growFunctionTable(ctx), kOk);
    const int32_t added = ctx->entryCapacity - capacity;
    ASSERT_GT(added, 0);
    EXPECT_EQ(functionEntryTable(ctx)[f].word2, before + 8 * added);
    EXPECT_EQ(functionEntryTable(ctx)[global].word2, 77);
    EXPECT_EQ(std::vector<uint16_t>(ctx->code() + before + 8 * added, ctx->code() + ctx->nextCode), code);
    // Not while code runs.
    ctx->running = 1;
    EXPECT_EQ(growFunctionTable(ctx), kTooManyUserFun);
    EXPECT_EQ(ctx->entryCapacity, capacity + added);
    ctx->running = 0;
}

TEST_F(LibraryTest, LazyCompilationRecompilationAndDiscard) {
    store.files["A.kvl"] = "function r = one\nr = 1;\nfunction r = two\nr = 2;\n";
    // The hook reports these sources as sandboxed, and declared entries carry kEntrySandboxed in
    // word1 before they are compiled.
    store.sandboxed = true;
    const int32_t l = library("L");
    ASSERT_EQ(declare("use A\n", l), kOk);
    const int32_t one = find("one", l), two = find("two", l);
    EXPECT_EQ(functionEntryTable(ctx)[one].word2, 0);
    EXPECT_NE(static_cast<uint32_t>(functionEntryTable(ctx)[one].word1) & kEntrySandboxed, 0u);
    ASSERT_EQ(ensureFunctionCompiled(ctx, one), kOk);
    ASSERT_EQ(ensureFunctionCompiled(ctx, two), kOk);
    const int32_t first = functionEntryTable(ctx)[one].word2;
    const int32_t second = functionEntryTable(ctx)[two].word2;
    // Code offsets are multiples of 4.
    EXPECT_EQ(first % 4, 0);
    EXPECT_EQ(second % 4, 0);
    EXPECT_NE(ctx->code()[first] & kFunctionEntryBit30, 0);
    std::vector<uint16_t> twoCode(ctx->code() + second, ctx->code() + ctx->nextCode);
    FunctionSourceRequest again;
    again.index = one;
    // Compiling an entry that already has code is refused.
    EXPECT_EQ(compileFunctionEntry(ctx, again), kFunAlreadyDefined);
    // Discarding one closes the gap: two moves down, its code unchanged.
    const int32_t top = ctx->nextCode;
    // Discarding one slides two's code down to one's old offset. The code top drops by the gap,
    // second - first.
    ASSERT_EQ(discardFunctionCode(one, ctx), kOk);
    EXPECT_EQ(functionEntryTable(ctx)[one].word2, 0);
    EXPECT_EQ(functionEntryTable(ctx)[two].word2, first);
    EXPECT_EQ(ctx->nextCode, top - (second - first));
    EXPECT_EQ(std::vector<uint16_t>(ctx->code() + first, ctx->code() + ctx->nextCode), twoCode);
    // After the discard the same request compiles one again, now at a new offset.
    EXPECT_EQ(compileFunctionEntry(ctx, again), kOk);
    EXPECT_GT(functionEntryTable(ctx)[one].word2, 0);
}

TEST_F(LibraryTest, CodeStaysAlignedWhenGapsClose) {
    store.files["A.kvl"] = "function r = one\nr = 1.5;\nfunction r = two\nr = 2.5;\n";
    const int32_t l = library("L");
    ASSERT_EQ(declare("use A\n", l), kOk);
    const int32_t one = find("one", l), two = find("two", l);
    ASSERT_EQ(ensureFunctionCompiled(ctx, one), kOk);
    // A use record with an odd-length file name between the two functions.
    int32_t named = 0;
    ASSERT_EQ(findOrCreateLibrary("Named", 5, ctx, true, &named), kOk);
    ASSERT_EQ(ensureUseRecord(ctx, named, "abc.kvl"), kOk);
    EXPECT_EQ(functionEntryTable(ctx)[named].word2 % 4, 0);
    ASSERT_EQ(ensureFunctionCompiled(ctx, two), kOk);
    ASSERT_EQ(discardFunctionCode(one, ctx), kOk);
    EXPECT_EQ(functionEntryTable(ctx)[two].word2 % 4, 0);
    EXPECT_EQ(functionEntryTable(ctx)[named].word2 % 4, 0);
    EXPECT_STREQ(libraryFileName(ctx, named), "abc.kvl");
}

TEST_F(LibraryTest, CompileErrorsAndMissingSources) {
    store.files["A.kvl"] = "function ok\n\nfunction bad\nx = (1;\n";
    const int32_t l = library("L");
    ASSERT_EQ(declare("use A\n", l), kOk);
    EXPECT_EQ(ensureFunctionCompiled(ctx, find("ok", l)), kOk);
    const int32_t bad = find("bad", l);
    EXPECT_NE(ensureFunctionCompiled(ctx, bad), kOk);
    EXPECT_EQ(ctx->errorFunction, bad);
    EXPECT_EQ(ctx->errorLine, 4);
    EXPECT_EQ(functionEntryTable(ctx)[bad].word2, 0);
    // A function whose library text no longer has it: 122 when compiled on
    // demand; 208 when it was waiting.
    store.files["A.kvl"] = "function ok\n";
    discardFunctionCode(find("ok", l), ctx);
    int32_t ghost = 0;
    ASSERT_EQ(declareFunction(ctx, "ghost", 5, nullptr, 0, libraryIndex("A"), false, false, false, -1, &ghost), kOk);
    // word2 0 makes ensureFunctionCompiled compile ghost on demand. Its header is gone from the
    // new A.kvl text.
    functionEntryTable(ctx)[ghost].word2 = 0;
    EXPECT_EQ(ensureFunctionCompiled(ctx, ghost), kUndefFunOrVar);
    // word2 -1 marks entries for compilePendingFunctions. ghost fails, but ok still ends up
    // compiled.
    functionEntryTable(ctx)[ghost].word2 = -1;
    functionEntryTable(ctx)[find("ok", l)].word2 = -1;
    EXPECT_EQ(compilePendingFunctions(ctx), kFunNotFound);
    EXPECT_GT(functionEntryTable(ctx)[find("ok", l)].word2, 0);
}

TEST_F(LibraryTest, CompileLibraryTextCompilesEverythingAtOnce) {
    // a calls b, and both are compiled in one step, with "handlers.kvl" recorded as the library's
    // file name.
    const std::string text = "function r = a\nr = b();\nfunction r = b\nr = 2;\n";
    const int32_t l = library("Handlers");
    LibraryText request;
    request.library = l;
    request.text = text.data();
    request.length = static_cast<int32_t>(text.size());
    ASSERT_EQ(compileLibraryText(request, ctx, "handlers.kvl"), kOk);
    EXPECT_GT(functionEntryTable(ctx)[find("a", l)].word2, 0);
    EXPECT_GT(functionEntryTable(ctx)[find("b", l)].word2, 0);
    EXPECT_STREQ(libraryFileName(ctx, l), "handlers.kvl");
    // Compiling the text again replaces the code instead of refusing it.
    ASSERT_EQ(compileLibraryText(request, ctx, "handlers.kvl"), kOk);
}

TEST_F(LibraryTest, DropLastEntryRestoresTheCodeTop) {
    const std::string text = "function r = tmp\nr = 1;\n";
    // request.library is left at its default and no file name is given. After the drop the code
    // top may not pass top rounded up to a multiple of 4: for a top of 1001 that bound is 1004.
    const int32_t top = ctx->nextCode;
    LibraryText request;
    request.text = text.data();
    request.length = static_cast<int32_t>(text.size());
    ASSERT_EQ(compileLibraryText(request, ctx, nullptr), kOk);
    const int32_t count = ctx->entryCount;
    dropLastFunctionEntry(ctx);
    EXPECT_EQ(ctx->entryCount, count - 1);
    EXPECT_LE(ctx->nextCode, (top + 3) & ~3);
    EXPECT_EQ(find("tmp", 0), -1);
}

TEST_F(LibraryTest, ClassPrecedence) {
    // Each lambda interns a two-character name and returns its symbol id.
    const int32_t a = [&] { int32_t id = 0; internSymbol(ctx, "ca", 2, 32, &id); return id; }();
    const int32_t b = [&] { int32_t id = 0; internSymbol(ctx, "cb", 2, 32, &id); return id; }();
    const int32_t c = [&] { int32_t id = 0; internSymbol(ctx, "cc", 2, 32, &id); return id; }();
    // ca is superior to cb; cc is inferior to ca.
    const int32_t position = ctx->nextCode;
    // Two (count, symbol) lists are written at the code top: [1, cb] at position and [1, ca] at
    // position + 2. nextCode then moves past the four words so later code cannot overwrite them.
    int16_t* list = reinterpret_cast<int16_t*>(ctx->code() + position);
    list[0] = 1;
    list[1] = static_cast<int16_t>(b);
    list[2] = 1;
    list[3] = static_cast<int16_t>(a);
    ctx->nextCode += 4;
    int32_t index = 0;
    // ca's entry points at the list holding cb with its last field 1, and cc's entry points at the
    // list holding ca with 0.
    ASSERT_EQ(appendFunctionEntry(ctx, FunctionEntry{kEntryClassPrecedence, a, position, 1}, &index), kOk);
    ASSERT_EQ(appendFunctionEntry(ctx, FunctionEntry{kEntryClassPrecedence, c, position + 2, 0}, &index), kOk);
    EXPECT_TRUE(isSuperiorClass(ctx, a, b));
    EXPECT_FALSE(isSuperiorClass(ctx, b, a));
    EXPECT_TRUE(isSuperiorClass(ctx, a, c));
    EXPECT_FALSE(isSuperiorClass(ctx, c, a));
}

// Forty use statements, one per library. Each library defines its own f0 to f39, and every one of
// them must be found from L.
TEST_F(LibraryTest, UseListsGrowPastSixteenLibraries) {
    std::string text;
    for (int i = 0; i < 40; ++i) {
        const std::string name = "U" + std::to_string(i);
        store.files[name + ".kvl"] = "function f" + std::to_string(i) + "\n";
        text += "use " + name + "\n";
    }
    const int32_t l = library("L");
    ASSERT_EQ(declare(text, l), kOk);
    for (int i = 0; i < 40; ++i) EXPECT_GE(find(("f" + std::to_string(i)).c_str(), l), 0) << i;
}

// geo.kvl sits in the folder and outside.kvl in its parent, so the parent file can only be reached
// by a name that leaves the folder.
TEST(DirectoryReadlibTest, ServesKvlFilesOfItsFolderOnly) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "hx_dir_readlib_test";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "geo.kvl") << "function r = geo_area\nr = 1;\n";
    std::ofstream(folder.parent_path() / "outside.kvl") << "function r = outside\n";
    Block block(1 << 20);
    EngineContext* ctx = block.create();
    ASSERT_NE(ctx, nullptr);
    resetEngine(ctx);
    // An empty folder path is refused with kBadArg.
    EXPECT_EQ(installDirectoryReadlib(ctx, ""), kBadArg);
    ASSERT_EQ(installDirectoryReadlib(ctx, folder.c_str()), kOk);
    int32_t library = 0;
    ASSERT_EQ(findOrCreateLibrary("L", 1, ctx, true, &library), kOk);
    const std::string text = "use geo\n";
    ASSERT_EQ(declareLibraryFunctions(static_cast<int32_t>(text.size()), ctx, library, text.data(), nullptr, 1, false,
                                      false),
              kOk);
    EXPECT_GE(findFunction(nullptr, "geo_area", 8, ctx, 0, library, true, nullptr), 0);
    // The hook itself: names with path parts, a missing file, a small buffer.
    char buffer[64];
    int32_t length = 0, line = 0;
    uint8_t sandboxed = 1;
    // data is the folder path's C string, which stays valid because folder lives until the test
    // ends.
    const intptr_t data = reinterpret_cast<intptr_t>(folder.c_str());
    // Path parts in either the name or the extension are refused as kFileNotFound, the same as a
    // missing file.
    EXPECT_EQ(readLibraryFromDirectory(ctx, "../outside", "kvl", nullptr, buffer, 64, &length, 0, &line, &sandboxed, data),
              kFileNotFound);
    EXPECT_EQ(readLibraryFromDirectory(ctx, "geo", "../kvl", nullptr, buffer, 64, &length, 0, &line, &sandboxed, data),
              kFileNotFound);
    EXPECT_EQ(readLibraryFromDirectory(ctx, "none", "kvl", nullptr, buffer, 64, &length, 0, &line, &sandboxed, data),
              kFileNotFound);
    // The file holds 29 bytes, more than an 8-byte buffer can take.
    EXPECT_EQ(readLibraryFromDirectory(ctx, "geo", "kvl", nullptr, buffer, 8, &length, 0, &line, &sandboxed, data),
              kDataOverflow);
    // An extension with a leading dot is accepted, and sandboxed, set to 1 beforehand, is cleared
    // to 0.
    ASSERT_EQ(readLibraryFromDirectory(ctx, "geo", ".kvl", nullptr, buffer, 64, &length, 0, &line, &sandboxed, data),
              kOk);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(length)), "function r = geo_area\nr = 1;\n");
    EXPECT_EQ(sandboxed, 0);
    std::filesystem::remove_all(folder);
    std::filesystem::remove(folder.parent_path() / "outside.kvl");
}

}  // namespace
}  // namespace kvx::testing
