// The application compiler: HX source into records, its validity rules and
// error lines, the generated _menuFlags and _d_, the fallbacks, languages,
// and the entries run from the shell.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/model/display_list_heap.h"
#include "app/model/hx_errors.h"
#include "app/model/instances.h"
#include "app/model/languages.h"
#include "app/model/record_queries.h"
#include "app/model/variable_names.h"
#include "app/model/variable_store.h"
#include "app/runtime/app_compiler.h"
#include "app/runtime/core_bindings.h"
#include "app/runtime/entries.h"
#include "app/runtime/lifecycle.h"
#include "app/runtime/menu_handlers.h"
#include "app/runtime/redraw.h"
#include "engine/services/dir_readlib.h"
#include "engine/services/tables.h"
#include "engine/textio/streams.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "golden_file.h"
#include "source_paths.h"
#include "test_host.h"

namespace kvx {
namespace {

class Compiler : public ::testing::Test {
protected:
    void SetUp() override {
        bindKvxCoreFunctions();
        ASSERT_EQ(host.create(int64_t{4} << 20), 0);
        host.engine()->cancelTest = nullptr;
    }
    AppBlockHeader* block() { return host.block(); }

    int32_t compile(const std::string& text, const std::string* data = nullptr, bool* script = nullptr) {
        AppSource source;
        source.text = text.data();
        source.length = static_cast<int32_t>(text.size());
        if (data != nullptr) {
            source.data = data->data();
            source.dataLength = static_cast<int32_t>(data->size());
        }
        id = -1;
        return compileApplication(source, host.holder(), &id, script);
    }
    // Compiles, then initialises as a host does: compile and init pending.
    void load(const std::string& text, const std::string* data = nullptr) {
        ASSERT_EQ(compile(text, data), 0) << getErrorText(kHxSyntaxError, block()) << host.errorOutput;
        ASSERT_GE(id, 0);
        findInstanceRecord(id, block())->flags = kInstanceCompilePending | kInstanceInitPending;
        ASSERT_EQ(processInstanceFlags(host.holder()), 0) << host.errorOutput;
    }
    std::string records() { return dumpRecordStream(recordStreamOf(block())); }
    int32_t var(const char* name) {
        int32_t v = -1;
        findVariableId(name, variableNamesOf(block()), -1, &v);
        return v;
    }
    // A variable's value as a real scalar (NaN without one).
    double scalar(const char* name) {
        const int32_t v = var(name);
        if (!hasValue(variableStoreOf(block()), id, 0, v)) return std::nan("");
        if (pushVariableValue(v, 0, block(), id) != 0) return std::nan("");
        double x = std::nan("");
        popRealScalar(host.engine(), &x);
        return x;
    }
    // The stream position of the n-th record of `code` in the section.
    int32_t offsetOf(int32_t code, int32_t n = 0) {
        int32_t pos = -1, section = 0;
        findInstanceSection(block(), id, &section);
        for (int32_t i = 0; i <= n; ++i)
            if (findNextRecord(block(), id, &pos, code) != 0) return -1;
        return pos - section;
    }

    testing::TestHost host;
    int32_t id = -1;
};

// Each source fails with its code, at its line; the stream and the
// instances are as they were.
TEST_F(Compiler, ErrorsCarryTheirLine) {
    struct Case {
        const char* text;
        int32_t code;
        int32_t line;
    } cases[] = {
        {"figure \"F\"\nmousedrag disp(1)\nmousedragcont disp(2)", 10048, 3},
        {"menu \"A\" disp(1)\nimport \"B\" disp(2)\nmenu \"C\" disp(3)", 10048, 3},
        {"figure \"F\"\nfighandler disp(1)\ndraw disp(2)", 10048, 3},
        {"figure \"F\"\ndraw disp(1)\ndraw disp(2)", 10048, 3},
        {"idle disp(1)\nidle disp(2)", 10048, 2},
        {"keydown disp(1)\nkeydown \"a\" disp(2)\nkeydown disp(3)", 10048, 3},
        {"title \"t\"\ndraw disp(1)", 10049, 2},
        {"figure \"F\"\ntitle \"t\"\ndraw disp(1)", 10049, 3},
        {"title \"t\"\ninit nosuch = disp(1)", 10010, 2},
        {"variable a\ninit _x = disp(1)", 10012, 2},
        {"variable a\nhelp {@ x @}\ntitle \"t\"", 10019, 2},
        {"title \"a\"\nbogus 1", 10014, 2},
        {"title \"a\"\n#x", 10016, 2},
        {"title \"t\"\nuserinterface toolbar sideways", 10015, 2},
        {"title \"t\"\ntitle \"\"", 10017, 2},
        {"title \"t\"\nfigure \"\"", 10017, 2},
        {"title \"t\"\nkeydown \"ab\" disp(1)", 10021, 2},
        {"title \"t\"\ndefine x = y", 10024, 2},
        {"title \"t\"\ndefine x 3", 10024, 2},
        {"title \"a\"\nuse", 10027, 2},
        {"title \"a\"\nendmenu", 10050, 2},
        {"title \"a\"\nendsubmenu", 10051, 2},
        {"beginmenu \"A\"\nbeginmenu \"B\"", 10052, 2},
        {"beginsubmenu \"A\"\nbeginsubmenu \"B\"", 10053, 2},
        {"beginmenu \"A\"\nmenu \"x\" disp(1)", 10054, 2},
        {"title \"a\"\nbeginsubmenu \"A\"\n", 10055, 3},
        {"menu \"x\" disp(1)\nbeginmenu \"A\"", 10056, 2},
        {"beginmenu \"A\"\nendmenu\nmenu \"x\" disp(1)", 10056, 3},
        {"title \"a\"\ninit", 10026, 2},
        {"variable a\ninit a(2) = disp(1)", 10037, 2},
        {"variable a\ninit [a) = disp(1)", 10031, 2},
        {"title \"t\"\ntitle \"a\r\"", 10022, 2},
        {"title \"t\"\ntitle a", 10020, 2},
        {"title \"a\"\nfunctions\ntitle \"b\"", 10018, 3},
        // CR LF and a lone CR end one line each.
        {"title \"a\"\r\n\r\nbogus", 10014, 3},
        {"title \"a\"\r\rbogus", 10014, 3},
        {"title \"a\" ...\r\n  % comment\r\nbogus", 10014, 3},
    };
    for (const Case& c : cases) {
        const int32_t before = block()->recordStreamLength;
        const int32_t instances = block()->instanceCount;
        EXPECT_EQ(compile(c.text), c.code) << c.text;
        const std::string text = getErrorText(c.code, block());
        EXPECT_NE(text.find(" (line " + std::to_string(c.line) + ")"), std::string::npos) << c.text << ": " << text;
        EXPECT_EQ(block()->recordStreamLength, before) << c.text;
        EXPECT_EQ(block()->instanceCount, instances) << c.text;
    }
}

// A handler call, initial value, script or library text that does not
// compile names its place in the error's text, which the compiler leaves to
// the host to show: nothing is written to the error stream.
TEST_F(Compiler, EngineErrorsNameTheirLineOnce) {
    struct Case {
        const char* text;
        int32_t code;
        const char* shown;
    } cases[] = {
        {"title \"E\"\nvariable a = 1\nfigure \"F\"\ndraw plot(1:3, a*(1:3)\n", 166,
         "Incomplete expression (line 4)"},
        {"title \"E\"\nvariable a = 1\nfigure \"F\"\ndraw plot(1:3, b*(1:3))\n", 209,
         "Unknown variable or function 'b' (line 4)"},
        // A call continued on the next line: the line it starts on.
        {"title \"E\"\nfigure \"F\"\ndraw plot(1:3, ...\n  b*(1:3))\n", 209,
         "Unknown variable or function 'b' (line 3)"},
        {"title \"E\"\nvariable a = 1\nvariable c = (a +\n", 166, "Incomplete expression (line 3)"},
        // A first statement that is no HX statement: the text is a script.
        {"title \"Err3", 170, "String without right quote (line 1)"},
        {"x = 1;\ny = 'abc\n", 170, "String without right quote (line 2)"},
        // A function without a block: the text is a library.
        {"functions\nfunction r = f(x)\n  r = (x;\n", 173, "Unexpected semicolon (f;3)"},
    };
    for (const Case& c : cases) {
        host.errorOutput.clear();
        const int32_t before = block()->recordStreamLength;
        EXPECT_EQ(compile(c.text), c.code) << c.text;
        EXPECT_STREQ(getErrorText(c.code, block()), c.shown) << c.text;
        EXPECT_EQ(host.errorOutput, "") << c.text;
        EXPECT_EQ(block()->recordStreamLength, before) << c.text;
    }
}

// Every prefix of the examples compiles or fails cleanly: each reader
// checks the text's end before it looks further, and a failure leaves the
// stream and the instances as they were.
TEST_F(Compiler, EveryPrefixOfTheExamplesIsSafe) {
    for (const char* name : {"slider_sine.hx", "make_chain.hx", "menus_languages.hx"}) {
        std::ifstream in(std::filesystem::path(HX_SOURCE_DIR) / "examples" / name, std::ios::binary);
        const std::string full((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(full.empty()) << name;
        for (size_t n = 0; n <= full.size(); n += 3) {
            ASSERT_EQ(host.create(int64_t{4} << 20), 0);
            host.engine()->cancelTest = nullptr;
            const int32_t status = compile(full.substr(0, n));
            if (status != 0) {
                EXPECT_EQ(block()->recordStreamLength, 0) << name << " " << n;
                EXPECT_EQ(block()->instanceCount, 0) << name << " " << n;
            }
        }
    }
}

TEST_F(Compiler, MakeCycleNamesItsVariables) {
    const std::string text =
        "variables a b\n"
        "variable c = f(a, b)\n"
        "variable a = c + 1\n"
        "variable b = 2\n"
        "functions\n{@\nfunction r = f(x, y)\n  r = x + y;\n@}\n";
    EXPECT_EQ(compile(text), kHxCircularMakeDep);
    EXPECT_NE(host.errorOutput.find("Circular make dependence for the following variable(s):\na\nc\n"),
              std::string::npos)
        << host.errorOutput;
    EXPECT_EQ(block()->instanceCount, 0);
}

// Only the variables on a cycle are named, in declaration order, whatever
// the graph's shape; a long cycle is found without deep recursion.
TEST_F(Compiler, MakeCyclesOfEveryShape) {
    std::string longCycle = "variables v0\n";
    for (int i = 1; i < 300; ++i)
        longCycle += "variable v" + std::to_string(i) + " = v" + std::to_string(i - 1) + " + 1\n";
    longCycle += "variable v0 = v299 + 1\n";
    std::string longNames;
    for (int i = 0; i < 300; ++i) longNames += "v" + std::to_string(i) + "\n";
    struct Case {
        const char* what;
        std::string text;
        int32_t status;
        std::string named;  // the lines after the heading
    };
    const Case cases[] = {
        {"three with a tail",
         "variables a b c d\nvariable b = a + 1\nvariable c = b + 1\nvariable a = c + 1\nvariable d = a + 1\n",
         kHxCircularMakeDep, "a\nb\nc\n"},
        {"two cycles and a bridge",
         "variables x y p q\nvariable y = x\nvariable x = y\nvariable q = p + y\nvariable p = q\n",
         kHxCircularMakeDep, "x\ny\np\nq\n"},
        {"long cycle", longCycle, kHxCircularMakeDep, longNames},
        {"diamond", "variable a = 1\nvariable b = a + 1\nvariable c = a + 2\nvariable d = b + c\n", kOk, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.errorOutput.clear();
        EXPECT_EQ(compile(c.text), c.status);
        const std::string heading = "Circular make dependence for the following variable(s):\n";
        const size_t at = host.errorOutput.find(heading);
        if (c.status == kOk) {
            EXPECT_EQ(at, std::string::npos);
        } else {
            ASSERT_NE(at, std::string::npos) << host.errorOutput.substr(0, 400);
            EXPECT_TRUE(host.errorOutput.compare(at + heading.size(), c.named.size(), c.named) == 0)
                << host.errorOutput.substr(at, 400);
        }
    }
}

TEST_F(Compiler, LanguageEdgeCases) {
    const std::string text =
        "title_ \"Edge\"\n"
        "/*/ help {@\nsome help\n@}\n"
        "userinterface noappmenus, appmenus notoolbar\n"
        "define one = _auto\ndefine two = _auto\ndefine three = one\n"
        "variables k\n"
        "variable v = 3\n"
        "variable w = v * 2\n"
        "figure \"F\"\n"
        "mousedown one disp(1)\n"
        "mousedown disp(2)\n"
        "keydown \"up\" disp(3)\n"
        "keydown \"x\" disp(4)\n"
        "watch _all disp(5)\n"
        "watch {k, v} disp(6)\n";
    ASSERT_EQ(compile(text), 0) << getErrorText(kHxSyntaxError, block());
    const std::string dump = records();
    EXPECT_NE(dump.find("2 title len=5 \"Edge\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("5 help"), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"some help\\n\""), std::string::npos) << dump;
    const RecordStream s = recordStreamOf(block());
    EXPECT_EQ(s.words[offsetOf(kRecUserInterface) + 2], 0x42);  // 0x02 stays, 0x40
    EXPECT_EQ(findInstanceRecord(id, block())->uiOptions, 0x42);
    std::vector<int32_t> defines;
    for (int32_t n = 0; n < 3; ++n) {
        const int32_t at = offsetOf(kRecDefine, n);
        defines.push_back(s.words[at + 2 + stringTotalWords(s.words[at + 2])]);
    }
    EXPECT_EQ(defines, (std::vector<int32_t>{1, 2, 1}));
    // A constant initial value is an init handler, one that reads a variable a make.
    EXPECT_GE(offsetOf(kRecInit), 0);
    EXPECT_GE(offsetOf(kRecMake), 0);
    EXPECT_EQ(s.words[offsetOf(kRecMake) + 4], var("w"));
    // Object ids: a defined name, and none.
    EXPECT_EQ(s.words[offsetOf(kRecMouseDown, 0) + 2], 1);
    EXPECT_EQ(s.words[offsetOf(kRecMouseDown, 1) + 2], -1);
    // keydown "up": the three UTF-8 bytes of U+F700.
    const int32_t key = offsetOf(kRecKeyDown);
    EXPECT_EQ(s.words[key + 2], 3);
    EXPECT_EQ(std::memcmp(&s.words[key + 3], "\xEF\x9C\x80", 3), 0);
    // watch _all stores a count of 0, a list its ids.
    EXPECT_EQ(s.words[offsetOf(kRecWatch, 0) + 2], 0);
    EXPECT_EQ(s.words[offsetOf(kRecWatch, 1) + 2], 2);
    EXPECT_EQ(s.words[offsetOf(kRecWatch, 1) + 3], var("k"));
}

TEST_F(Compiler, CharsetLineIsNotStored) {
    const std::string text = "% charset=UTF-8\ntitle \"c\"\nfunctions\n{@\nfunction r = g\n  r = 1;\n@}\n";
    ASSERT_EQ(compile(text), 0);
    const RecordStream s = recordStreamOf(block());
    const int32_t at = offsetOf(kRecSource);
    StringRef stored{};
    int32_t next = 0, code = 0, length = 0;
    ASSERT_TRUE(recordAt(s, at, &code, &length));
    ASSERT_TRUE(readStringAt(s, at + 5, at + length, &stored, &next));
    const std::string kept(stored.text, static_cast<size_t>(stored.length));
    EXPECT_EQ(kept.rfind("title", 0), 0u) << kept;
    // The block's offset in the stored text, its line that of the text given.
    EXPECT_EQ(kept.substr(static_cast<size_t>(s.words[at + 2]), 8), "\nfunctio");
    EXPECT_EQ(s.words[at + 4], 4);
}

// The generated entry-state function for two variables and menu, import
// and export entries.
// A text fetched through the source hooks: one record 49, written before
// the statements and filled in after them, holding the text without its
// character-set line and the place of its first function block.
TEST_F(Compiler, SourceThroughTheHooks) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "hx_compiler_hook_test";
    std::filesystem::create_directories(folder);
    {
        std::ofstream out(folder / "hookapp", std::ios::binary);
        out << "\xEF\xBB\xBF// charset=latin1\ntitle \"Hooked\"\nvariable v = first()\n"
               "functions\n{@\nfunction r = first\n  r = 1;\n@}\nfunctions\n{@\nfunction r = first\n  r = 2;\n@}\n";
    }
    ASSERT_EQ(installDirectoryReadlib(host.engine(), folder.c_str()), 0);
    AppSource source;
    source.name = "hookapp";
    ASSERT_EQ(compileApplication(source, host.holder(), &id), 0) << getErrorText(kHxSyntaxError, block());
    const std::string dump = records();
    EXPECT_NE(dump.find("\n@12 49 source"), std::string::npos) << dump;  // right after record 1
    EXPECT_EQ(dump.find(" 49 source"), dump.rfind(" 49 source")) << dump;
    EXPECT_EQ(dump.find("charset"), std::string::npos) << dump;
    EXPECT_NE(dump.find("line=4 \"title"), std::string::npos) << dump;  // neither a mark nor the line kept
    findInstanceRecord(id, block())->flags = kInstanceCompilePending | kInstanceInitPending;
    ASSERT_EQ(processInstanceFlags(host.holder()), 0) << host.errorOutput;
    EXPECT_EQ(scalar("v"), 1.0);
    std::filesystem::remove_all(folder);
}

// A source that its hook marks as untrusted makes a sandboxed instance.
int32_t untrustedSource(EngineContext*, const char* name, const char*, const char*, char* buffer, int32_t size,
                        int32_t* length, int32_t start, int32_t* firstLine, uint8_t* sandboxed, intptr_t) {
    static constexpr char kText[] = "title \"s\"\nvariable v = 1\n";
    if (name == nullptr || std::strcmp(name, "sandy") != 0) return 300;
    const auto n = static_cast<int32_t>(sizeof kText - 1);
    if (start != 0 || size < n) return 3;
    std::memcpy(buffer, kText, static_cast<size_t>(n));
    *length = n;
    *firstLine = 1;
    *sandboxed = 1;
    return 0;
}

TEST_F(Compiler, UntrustedSourceIsSandboxed) {
    static FunctionTableEntry table[2] = {};
    std::strcpy(table[0].name, "+readlib");
    table[0].function = reinterpret_cast<TableFunction>(reinterpret_cast<void (*)()>(untrustedSource));
    ASSERT_EQ(registerFunctionTable(host.engine(), table), 0);
    AppSource source;
    source.name = "sandy";
    ASSERT_EQ(compileApplication(source, host.holder(), &id), 0);
    EXPECT_TRUE(isInstanceSandboxed(id, block()));
    EXPECT_TRUE(findInstanceRecord(id, block())->flags & kInstanceChanged);
}

// A used library's functions are visible to the handler calls that follow
// the use statement, and the use record is kept for initialisation.
TEST_F(Compiler, UsedLibraryServesHandlerCalls) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "hx_compiler_use_test";
    std::filesystem::create_directories(folder);
    {
        std::ofstream out(folder / "mylib.kvl", std::ios::binary);
        out << "function r = twice(x)\n  r = 2 * x;\n";
    }
    ASSERT_EQ(installDirectoryReadlib(host.engine(), folder.c_str()), 0);
    load("title \"u\"\nuse mylib\nvariable a = twice(4)\n");
    EXPECT_EQ(scalar("a"), 8.0);
    EXPECT_NE(records().find(" 51 use len=6 \"use mylib\""), std::string::npos) << records();
    std::filesystem::remove_all(folder);
}

TEST_F(Compiler, MenuFlagsText) {
    ASSERT_EQ(compile("variables gain shown\n"), 0);
    std::vector<EntryExpressions> entries = {
        {kRecMenu, "gain < 8", "gain > 1"}, {kRecMenu, "", ""}, {kRecMenu, "", "shown"},
        {kRecImport, "isequal(_xdatatype, 'text')", ""}, {kRecImport, "", ""},
    };
    int32_t status = -1;
    const std::string text = buildMenuFlagsText(block(), id, entries, 1 << 16, &status);
    ASSERT_EQ(status, 0);
    ASSERT_GT(text.size(), 4096u);
    EXPECT_EQ(text.find_last_not_of(' ', 4095), std::string("function [_M,_I,_E]=_menuFlags(gain,shown,_xdatatype,_param)").size() - 1);
    testing::expectGolden("menu_flags_body.txt", text.substr(4096));
    // A body over the bound is a memory error: the caller grows and compiles again.
    buildMenuFlagsText(block(), id, entries, 4100, &status);
    EXPECT_EQ(status, kHxExhaustedRsrc);
    // A header over 4096 bytes: no function, no error.
    std::string many = "variables";
    for (int32_t i = 0; i < 200; ++i) many += " long_variable_name_" + std::to_string(100 + i);
    ASSERT_EQ(compile(many), 0);
    EXPECT_EQ(buildMenuFlagsText(block(), id, entries, 1 << 16, &status), "");
    EXPECT_EQ(status, 0);
}

TEST_F(Compiler, EntryStates) {
    load("variable gain = 1\n"
         "menu \"Double\" _enable(gain < 8) _checkmark(gain > 1) gain = 2 * gain\n"
         "menu \"Plain\" disp(1)\n"
         "menu \"Param\" _param = 3\n"
         "import \"Text\" _enable(isequal(_xdatatype, 'text')) gain = 5\n"
         "export \"Out\" _xdata = gain\n");
    auto state = [&](int32_t code, int32_t n, int32_t key, const char* clip) {
        return getInstanceEntryState(block(), id, offsetOf(code, n), key, clip,
                                     clip ? static_cast<int32_t>(std::strlen(clip)) : 0);
    };
    EXPECT_EQ(state(kRecMenu, 0, 0, nullptr), kEntryEnabled);
    EXPECT_EQ(state(kRecMenu, 1, 0, nullptr), kEntryEnabled);
    // Without clipboard text the import's type is empty: disabled; with
    // plain text (another key) enabled.
    EXPECT_EQ(state(kRecImport, 0, 0, nullptr), 0);
    EXPECT_EQ(state(kRecImport, 0, 7, "plain words"), kEntryEnabled);
    EXPECT_EQ(findInstanceRecord(id, block())->menuStateKey, 7);
    // gain = 2: checked; flag 0x008 makes the cache stale.
    ASSERT_EQ(runMenuHandler(id, host.holder(), offsetOf(kRecMenu, 0)), 0) << host.errorOutput;
    EXPECT_EQ(scalar("gain"), 2.0);
    findInstanceRecord(id, block())->flags |= kInstanceChanged;
    EXPECT_EQ(state(kRecMenu, 0, 7, "x"), kEntryEnabled | kEntryChecked);
    // Several subplots, none selected: the _param entry is disabled.
    InstanceRecord* inst = findInstanceRecord(id, block());
    inst->rows = 2;
    inst->columns = 1;
    inst->selectedMask = 0;
    inst->flags |= kInstanceChanged;
    EXPECT_EQ(state(kRecMenu, 2, 7, "x"), 0);
    EXPECT_EQ(state(kRecMenu, 1, 7, "x"), kEntryEnabled);
}

TEST_F(Compiler, WithoutMenuFlagsEveryEntryIsEnabled) {
    load("variable gain = 1\nmenu \"A\" gain = 2\nimport \"B\" gain = 3\nexport \"C\" _xdata = gain\n");
    for (int32_t code : {kRecMenu, kRecImport, kRecExport})
        EXPECT_EQ(getInstanceEntryState(block(), id, offsetOf(code), 0, nullptr, 0), kEntryEnabled) << code;
}

TEST_F(Compiler, RunningEntries) {
    load("variable gain = 1\n"
         "menu \"Fail\" gain = failing(gain)\n"
         "import \"Numbers\" _enable(false) gain = 10\n"
         "import \"\" gain = 20\n"
         "export \"Out\" _xdata = gain\n"
         "functions\n{@\nfunction r = failing(x)\n  error('no');\n@}\n");
    VariableStoreHeader* store = variableStoreOf(block());
    int32_t used = 0, current = 0;
    getUndoState(store, id, &used, &current);
    // A failing menu handler leaves no undo level behind.
    EXPECT_NE(runMenuHandler(id, host.holder(), offsetOf(kRecMenu)), 0);
    int32_t usedAfter = 0, currentAfter = 0;
    getUndoState(variableStoreOf(block()), id, &usedAfter, &currentAfter);
    EXPECT_EQ(usedAfter, used);
    EXPECT_EQ(currentAfter, current);
    EXPECT_EQ(scalar("gain"), 1.0);
    // The group's first import is disabled: the second runs; the link line
    // goes into the import that ran.
    const std::string text = "first line\r\n%HX link 02 05 rest";
    ASSERT_EQ(runImportHandler(text.data(), host.holder(), id, offsetOf(kRecImport, 0),
                               static_cast<int32_t>(text.size())),
              0)
        << host.errorOutput;
    EXPECT_EQ(scalar("gain"), 20.0);
    const RecordStream s = recordStreamOf(block());
    int32_t section = 0;
    findInstanceSection(block(), id, &section);
    EXPECT_EQ(s.words[section + offsetOf(kRecImport, 1) + 2], 2);
    EXPECT_EQ(s.words[section + offsetOf(kRecImport, 1) + 3], 5);
    char* out = nullptr;
    int32_t size = 0;
    ASSERT_EQ(runExportHandler(id, host.holder(), offsetOf(kRecExport), &out, &size), 0) << host.errorOutput;
    EXPECT_NE(std::string(out, static_cast<size_t>(size)).find("20"), std::string::npos);
}

// An export text larger than the lent block: the block grows, the buffer
// is lent again from the moved block and the handler runs again.
TEST_F(Compiler, ExportLendsAgainAfterAGrowth) {
    load("variable n = 1\nvariable big\nmenu \"Fill\" big = pi * ones(1, n)\nexport \"All\" _xdata = big\n");
    // About 17 bytes of text per element: more than the largest free block.
    double* scratch = nullptr;
    int32_t cells = 0, total = 0;
    findLargestFreeDisplayBlock(displayListHeapOf(block()), &scratch, &cells, true, &total);
    const double n = std::floor(static_cast<double>(cells) * 8 / 17) + 2000;
    ASSERT_EQ(pushDouble(host.engine(), n), 0);
    ASSERT_EQ(storeVariableFromStack(block(), id, 0, var("n"), 0), 0);
    dropValues(host.engine(), 0, 1);
    ASSERT_EQ(runMenuHandler(id, host.holder(), offsetOf(kRecMenu)), 0) << host.errorOutput;
    const int32_t before = host.growCalls;
    char* out = nullptr;
    int32_t size = 0;
    ASSERT_EQ(runExportHandler(id, host.holder(), offsetOf(kRecExport), &out, &size), 0) << host.errorOutput;
    EXPECT_GT(host.growCalls, before);
    const char* start = reinterpret_cast<const char*>(block());
    EXPECT_TRUE(out >= start && out + size <= start + block()->blockBytes);
    EXPECT_GT(size, cells * 8);
    EXPECT_EQ(std::string(out, 5), "3.141");
}

TEST_F(Compiler, ImportLinkLine) {
    struct Case {
        const char* text;
        int32_t source, item;
    } cases[] = {
        {"head\n%HX link 02 05", 2, 5},
        {"head\r\n\r\n%HX link 12 99\n", 12, 99},
        {"head\n%HX link 7", -1, -1},
        {"head\n%HX link 07 x", 7, -1},
        {"%HX link 02 05", -1, -1},  // the first line is skipped
        {"", -1, -1},
    };
    for (const Case& c : cases) {
        int32_t source = 0, item = 0;
        parseImportLink(c.text, static_cast<int32_t>(std::strlen(c.text)), &source, &item);
        EXPECT_EQ(source, c.source) << c.text;
        EXPECT_EQ(item, c.item) << c.text;
    }
}

TEST_F(Compiler, DataFunction) {
    ASSERT_EQ(compile("variables alpha beta\nvariable _nondumpable hidden\n"), 0);
    std::string text;
    int32_t variables = 0;
    ASSERT_EQ(buildDataFunctionText(block(), id, "alpha = 1;", 10, &text, &variables), 0);
    EXPECT_EQ(variables, 2);
    testing::expectGolden("data_function.txt", text);
}

TEST_F(Compiler, DataTextSetsVariablesAndTitle) {
    const std::string data = "\xEF\xBB\xBF  alpha = 4;\nbeta = [1 2 3];\n_title = 'Loaded';\n";
    load("variables alpha beta gamma\ntitle \"Plain\"\n", &data);
    EXPECT_EQ(scalar("alpha"), 4.0);
    EXPECT_FALSE(hasValue(variableStoreOf(block()), id, 0, var("gamma")));
    const char* title = nullptr;
    int32_t length = 0;
    ASSERT_EQ(getInstanceText(block(), id, 't', &title, &length), 0);
    EXPECT_EQ(std::string(title, static_cast<size_t>(length)), "Loaded");
    EXPECT_TRUE(findInstanceRecord(id, block())->initialised);
}

// The input handler runs instead of _d_ and reads the handed-over data
// from _fd through the instance-input hook; the hook is cleared after the
// run. Then the hook itself: pieces, the end, other descriptors.
TEST_F(Compiler, InputHandlerAndItsHook) {
    const std::string data = "12 34 5";
    load("variable total\ninput total = readAll(_fd)\n"
         "functions\n{@\nfunction t = readAll(fd)\n  t = sum(fscanf(fd, '%g'));\n@}\n",
         &data);
    EXPECT_EQ(scalar("total"), 51.0) << host.errorOutput;
    EXPECT_EQ(block()->inputLength, 0);
    EXPECT_EQ(block()->inputDataOffset, 0);
    // The hook itself, over a text in region 2.
    char* region = regionData(block(), kRegionRecordStream);
    const int64_t at = int64_t{block()->recordStreamLength} * 4 + 64;
    std::memcpy(region + at, "abcdef", 6);
    block()->inputDataOffset = regionOffset(block(), kRegionRecordStream) + at;
    block()->inputLength = 6;
    block()->runContext.instanceId = id;
    char buffer[8] = {};
    int32_t count = 0;
    EXPECT_EQ(readStream(host.engine(), block()->inputFd, buffer, 4, 0, &count), 0);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(count)), "abcd");
    EXPECT_EQ(readStream(host.engine(), block()->inputFd, buffer, 4, 0, &count), 0);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(count)), "ef");
    EXPECT_EQ(readStream(host.engine(), block()->inputFd, buffer, 4, 0, &count), kEof);
    EXPECT_EQ(readStream(host.engine(), block()->inputFd + 1, buffer, 4, 0, &count), kBadFileID);
}

// A growth of the block while the input handler runs: the block moves,
// the handler runs again and reads its data from the start.
TEST_F(Compiler, InputHandlerRereadsItsDataAfterAGrowth) {
    const std::string data = "12 34 5";
    load("variable total\ninput total = readAll(_fd)\n"
         "functions\n{@\nfunction t = readAll(fd)\n  t = [sum(fscanf(fd, '%g')), zeros(1, 300000)];\n@}\n",
         &data);
    EXPECT_GT(host.growCalls, 0);
    const int32_t v = var("total");
    ASSERT_EQ(pushVariableValue(v, 0, block(), id), 0);
    int32_t rows = 0, cols = 0;
    double* re = nullptr;
    double* im = nullptr;
    ASSERT_EQ(popMatrix(host.engine(), &rows, &cols, &re, &im), 0);
    EXPECT_EQ(cols, 300001);
    EXPECT_EQ(re[0], 51.0);
}

// A first statement that is no valid HX statement makes the text a KVX
// script, even when it begins with a keyword.
TEST_F(Compiler, FirstStatementDecidesForAScript) {
    for (const char* text : {"title('Squares'); plot((1:5).^2)", "figure; plot(1:3)", "y = 2"}) {
        bool script = false;
        EXPECT_EQ(compile(text, nullptr, &script), 0) << text;
        EXPECT_TRUE(script) << text;
        EXPECT_TRUE(isScriptInstance(block(), id)) << text;
    }
    // After a valid first statement the same fault is an HX error.
    EXPECT_EQ(compile("title \"t\"\ntitle('Squares')"), kHxStringExpected);
}

TEST_F(Compiler, PlainScriptMakesAFigure) {
    bool script = false;
    ASSERT_EQ(compile("x = 1:10; plot(x, x.^2)", nullptr, &script), 0);
    EXPECT_TRUE(script);
    const std::string dump = records();
    EXPECT_NE(dump.find(" 1 section"), std::string::npos);
    EXPECT_NE(dump.find(" 53 script"), std::string::npos) << dump;
    findInstanceRecord(id, block())->flags = kInstanceCompilePending | kInstanceInitPending;
    ASSERT_EQ(processInstanceFlags(host.holder()), 0) << host.errorOutput;
    double* data = nullptr;
    int32_t cells = 0;
    EXPECT_EQ(findDisplayList(displayListHeapOf(block()), id, &data, &cells), 0);
    EXPECT_GT(cells, 10);
}

TEST_F(Compiler, FunctionsWithoutABlockMakeALibrary) {
    ASSERT_EQ(compile("functions\nfunction r = triple(x)\n  r = 3 * x;\n"), 0);
    EXPECT_EQ(id, -1);
    EXPECT_EQ(block()->instanceCount, 0);
    EXPECT_EQ(block()->recordStreamLength, 0);
}

TEST_F(Compiler, SecondLanguageRerunsItsInits) {
    load("variable shown = 1\n"
         "beginlanguage \"en;English\"\ninit shown = 1\nendlanguage\n"
         "beginlanguage \"fr;Francais\"\ninit shown = 2\nendlanguage\n"
         "beginlanguage \"xx;English\"\nendlanguage\n");
    EXPECT_EQ(scalar("shown"), 1.0);
    EXPECT_EQ(offsetOf(kRecRepeatLanguage) > 0, true);
    ASSERT_EQ(selectInstanceLanguage("FR", id, block()), 0);
    InstanceRecord* inst = findInstanceRecord(id, block());
    EXPECT_TRUE(inst->flags & kInstanceLanguageChanged);
    ASSERT_EQ(processInstanceFlags(host.holder()), 0) << host.errorOutput;
    inst = findInstanceRecord(id, block());
    EXPECT_EQ(scalar("shown"), 2.0);
    EXPECT_TRUE(inst->flags & kInstanceTextsChanged);
    EXPECT_FALSE(inst->flags & kInstanceLanguageChanged);
}

}  // namespace
}  // namespace kvx
