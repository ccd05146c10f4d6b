// Function headers, variable tables and statement records of the first pass.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/compiler/bytecode.h"
#include "engine/compiler/statements.h"
#include "engine/context/context.h"
#include "engine/context/status.h"
#include "engine_fixture.h"

namespace kvx {
namespace {

struct Record {
    int32_t kind, line, count;
    std::string text1, text2;
};

struct Split {
    int32_t status = 0;
    std::vector<Record> records;
    std::vector<std::string> variables;
    std::vector<uint16_t> header;
    SplitResult result;
};

// The defaults split command text with no context, without stopping at a following function and
// without skipping definitions. Room is for 64 variables and 4096 record words. The name buffer
// gives each variable a 32-byte slot plus one spare byte.
Split split(const std::string& text, int32_t functionIndex = kCommandTextIndex, EngineContext* ctx = nullptr,
            bool stop = false, bool skip = false, int32_t variableCapacity = 64, int32_t recordWords = 4096) {
    Split s;
    std::vector<uint32_t> recordWordsBuffer(static_cast<size_t>(recordWords));
    std::vector<uint16_t> headerWords(2048);
    std::vector<char> names(static_cast<size_t>(variableCapacity) * 32 + 1);
    RecordBuffer records{recordWordsBuffer.data(), recordWords, 0};
    HeaderBuffer header{headerWords.data(), static_cast<int32_t>(headerWords.size()), 0};
    VariableTable variables{names.data(), 0, variableCapacity};
    SplitOptions options;
    options.functionIndex = functionIndex;
    options.stopAtNextFunction = stop;
    options.skipFunctionDefinitions = skip;
    s.status = splitFunctionSource(ctx, &records, text.data(), static_cast<int32_t>(text.size()), &header, &variables,
                                   options, &s.result);
    // On failure, records, variables and header stay empty.
    if (s.status != kOk) return s;
    int32_t offset = 0;
    StatementRecord r;
    while (readRecord(records, &offset, &r)) {
        s.records.push_back({r.kind, r.line, r.count, std::string(r.text1, static_cast<size_t>(r.length1)),
                             std::string(r.text2, static_cast<size_t>(r.length2))});
    }
    // Reading stops where the records end, and the check requires that to be exactly the number of
    // words the pass used.
    EXPECT_EQ(offset, records.used);
    for (int32_t i = 0; i < variables.count; ++i) {
        // Name lengths are capped at 32, the size of a name slot.
        s.variables.emplace_back(variables.name(i), strnlen(variables.name(i), 32));
    }
    s.header.assign(headerWords.begin(), headerWords.begin() + header.length);
    return s;
}

std::vector<std::string> names(std::initializer_list<const char*> list) { return {list.begin(), list.end()}; }

TEST(Statements, HeaderForms) {
    Split s = split("function f", 0);
    ASSERT_EQ(s.status, kOk);
    // The header holds no flags, 0 variables, 0 inputs, 0 outputs, and 1 for the header line.
    EXPECT_EQ(s.header, (std::vector<uint16_t>{0, 0, 0, 0, 1}));

    s = split("\n\nfunction [a, b] = f(x)\n  a = x; b = 2*x;\n", 0);
    ASSERT_EQ(s.status, kOk);
    // Outputs are added before inputs, so a = 0, b = 1 and x = 2. The input index word follows the
    // 5 fixed words, and the name slots start at word 6, 16 words apart.
    EXPECT_EQ(s.variables, names({"a", "b", "x"}));
    ASSERT_EQ(s.header.size(), 5u + 1 + 16 * 3);
    EXPECT_EQ(s.header[1], 3);  // variables
    EXPECT_EQ(s.header[2], 1);  // inputs
    EXPECT_EQ(s.header[3], 2);  // outputs
    EXPECT_EQ(s.header[4], 3);  // line of the header
    EXPECT_EQ(s.header[5], 2);  // x is variable 2
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&s.header[6 + 16])), "b");
    EXPECT_EQ(s.result.nameLength, 1);

    s = split("function a = f(a)", 0);
    ASSERT_EQ(s.status, kOk);
    EXPECT_EQ(s.variables, names({"a"}));
    // An output reused as an input is one variable, and the input index points to it.
    EXPECT_EQ(s.header[5], 0);

    s = split("function [~, b] = g", 0);
    ASSERT_EQ(s.status, kOk);
    // An output written as "~" is neither counted nor named.
    EXPECT_EQ(s.header[3], 1);
    EXPECT_EQ(s.variables, names({"b"}));

    s = split("function (r) = lib::name(~, varargin, namedargin)", 0);
    ASSERT_EQ(s.status, kOk);
    // A "~" input still counts as an input, and its index word is 0xFFFF. The result's
    // `nameLength` is 9, the length of "lib::name".
    EXPECT_EQ(s.header[0], kFunctionVarargin | kFunctionNamedargin);
    EXPECT_EQ(s.header[2], 3);
    EXPECT_EQ(s.header[5], 0xFFFF);
    EXPECT_EQ(s.result.nameLength, 9);

    s = split("function varargout = f()", 0);
    ASSERT_EQ(s.status, kOk);
    EXPECT_EQ(s.header[0], kFunctionVarargout);
}

TEST(Statements, HeaderErrors) {
    struct Case {
        const char* text;
        int32_t status;
    } cases[] = {
        {"function", kMissingFunName},
        {"function ;", kMissingFunName},
        {"function f(a, a)", kReusedVarName},
        {"function [a, a] = f", kReusedVarName},
        {"function f(varargin, x)", kMisplacedVarargin},
        {"function f(namedargin, x)", kMisplacedNamedargin},
        {"function f(varargout)", kMisplacedVarargout},
        {"function [varargout, y] = f", kMisplacedVarargout},
        {"function varargin = f", kMisplacedVarargin},
        {"function [namedargin] = f", kMisplacedNamedargin},
        {"function f(", kBadFunHeader},
        {"function f x", kBadFunHeader},
        {"function 3", kBadFunHeader},
        {"function [a b] = f", kBadFunHeader},
        {"function f(a b)", kBadFunHeader},
        {"function f(aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa)", kNameTooLong},
        {"x = 1", kExpectedFunHeader},
        {"", kExpectedFunHeader},
        {"function f\nfunction g", kUnexpectedFunHeader},
        {"function f\ndefine c = 1", kUnexpectedConstDef},
    };
    for (const Case& c : cases) EXPECT_EQ(split(c.text, 0).status, c.status) << c.text;
}

// A default input value becomes three records ahead of the body: an if on "~isdefined(n)", a
// silent assignment to n with 1 target, and an end. The input count is 2.
TEST(Statements, DefaultValuesBecomeRecords) {
    Split s = split("function y = f(x, n = max(3, 4))\ny = x + n;", 0);
    ASSERT_EQ(s.status, kOk);
    ASSERT_EQ(s.records.size(), 4u);
    EXPECT_EQ(s.records[0].kind, kRecordIf);
    EXPECT_EQ(s.records[0].text1, "~isdefined(n)");
    EXPECT_EQ(s.records[1].kind, kRecordSilent);
    EXPECT_EQ(s.records[1].count, 1);
    EXPECT_EQ(s.records[1].text1, "n");
    EXPECT_EQ(s.records[1].text2, "max(3,4)");
    EXPECT_EQ(s.records[2].kind, kRecordEnd);
    EXPECT_EQ(s.records[3].text1, "y");
    EXPECT_EQ(s.records[3].text2, "x+n");
    EXPECT_EQ(s.header[2], 2);
}

TEST(Statements, RecordKindsAndTexts) {
    // The count is the number of targets for an assignment (three for "[a, ~, d]", "~" included),
    // 1 for a loop or catch variable, and the number of names for global. Command syntax such as
    // "disp hello" is converted to a call and recorded as displayed. Records within one line share
    // that line's number.
    Split s = split(
        "x = 1; y = x + z\n"
        "if x > 1, disp hello, elseif y\n"
        "else x = 1\n"
        "end\n"
        "for i = 1:3\n"
        "  parfor k = v, end\n"
        "end\n"
        "switch s, case {1, 2}, otherwise, end\n"
        "try, catch err, end\n"
        "try\n catch\n end\n"
        "global g h\n"
        "[a, ~, d] = f();\n"
        "while 1, break, continue, end\n"
        "repeat, until q\n"
        "spmd, end, return\n");
    ASSERT_EQ(s.status, kOk);
    std::vector<Record> expected = {
        {kRecordSilent, 1, 1, "x", "1"},
        {kRecordDisplayed, 1, 1, "y", "x+z"},
        {kRecordIf, 2, 0, "x>1", ""},
        {kRecordDisplayed, 2, 0, "disp('hello')", ""},
        {kRecordElseif, 2, 0, "y", ""},
        {kRecordElse, 3, 0, "", ""},
        {kRecordDisplayed, 3, 1, "x", "1"},
        {kRecordEnd, 4, 0, "", ""},
        {kRecordFor, 5, 1, "i", "1:3"},
        {kRecordParfor, 6, 1, "k", "v"},
        {kRecordEnd, 6, 0, "", ""},
        {kRecordEnd, 7, 0, "", ""},
        {kRecordSwitch, 8, 0, "s", ""},
        {kRecordCase, 8, 0, "{1,2}", ""},
        {kRecordOtherwise, 8, 0, "", ""},
        {kRecordEnd, 8, 0, "", ""},
        {kRecordTry, 9, 0, "", ""},
        {kRecordCatch, 9, 1, "err", ""},
        {kRecordEnd, 9, 0, "", ""},
        {kRecordTry, 10, 0, "", ""},
        {kRecordCatch, 11, 0, "", ""},
        {kRecordEnd, 12, 0, "", ""},
        {kRecordGlobal, 13, 2, "g,h", ""},
        {kRecordSilent, 14, 3, "[a,~,d]", "f()"},
        {kRecordWhile, 15, 0, "1", ""},
        {kRecordBreak, 15, 0, "", ""},
        {kRecordContinue, 15, 0, "", ""},
        {kRecordEnd, 15, 0, "", ""},
        {kRecordRepeat, 16, 0, "", ""},
        {kRecordUntil, 16, 0, "q", ""},
        {kRecordSpmd, 17, 0, "", ""},
        {kRecordEnd, 17, 0, "", ""},
        {kRecordReturn, 17, 0, "", ""},
    };
    // The size is asserted first so that the loop below stays within `s.records`.
    ASSERT_EQ(s.records.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const Record& a = s.records[i];
        const Record& e = expected[i];
        EXPECT_EQ(a.kind, e.kind) << i;
        EXPECT_EQ(a.line, e.line) << i;
        EXPECT_EQ(a.count, e.count) << i;
        EXPECT_EQ(a.text1, e.text1) << i;
        EXPECT_EQ(a.text2, e.text2) << i;
    }
    // z is never assigned, so it is no variable.
    EXPECT_EQ(s.variables, names({"x", "y", "i", "k", "err", "g", "h", "a", "d"}));
}

TEST(Statements, StatementErrorsAndTheirLines) {
    struct Case {
        const char* text;
        int32_t status;
    } cases[] = {
        {"x = 1\nend x", kUnexpectedExpr},
        {"if", kMissingExpr},
        {"while ;", kMissingExpr},
        {"for i", kBadForAssignment},
        {"parfor (i = 1:3)", kBadParforAssignment},
        {"include lib", kIncludeNotPermitted},
        {"endfunction", kUnexpectedEndFunction},
        {"function f", kUnexpectedFunHeader},
        {"define c = 1", kUnexpectedConstDef},
        {"persistent p", kUnexpectedPersistent},
        {"global g 3", kUnrecognizedToken},
        {"_pragma 3", kUnrecognizedToken},
        {"x = a b", kSyntaxErr},
    };
    for (const Case& c : cases) EXPECT_EQ(split(c.text).status, c.status) << c.text;
    // Without the statement-info setting, persistent is not supported.
    EXPECT_EQ(split("function f\npersistent p", 0).status, kNotSupported);
}

TEST(Statements, VariablesOfCommandText) {
    // Indexed and field targets add only their base name. Text inside quotes adds nothing, and a
    // target inside a multiple assignment counts too.
    Split s = split("a.b(3).c = 1; s{2} = 3; q('x,y') = 2; [m(1), n] = deal(1, 2);");
    ASSERT_EQ(s.status, kOk);
    EXPECT_EQ(s.variables, names({"a", "s", "q", "m", "n"}));
    // With room for 0 variables, an assignment gives `kVarNotFound`. Room for 2 with three names
    // gives `kVarTableOverflow`.
    EXPECT_EQ(split("x = 1", kCommandTextIndex, nullptr, false, false, 0).status, kVarNotFound);
    EXPECT_EQ(split("x = 1; y = 2; z = 3", kCommandTextIndex, nullptr, false, false, 2).status, kVarTableOverflow);
    EXPECT_EQ(split("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa = 1").status, kNameTooLong);
    std::string longest(32, 'v');
    s = split(longest + " = 1");
    ASSERT_EQ(s.status, kOk);
    EXPECT_EQ(s.variables, std::vector<std::string>{longest});
    // Inline code keeps no variables of its own.
    EXPECT_EQ(split("y = 1", kInlineCodeIndex, nullptr, false, false, 0).status, kOk);
}

// With its lookup index the table finds every name it holds, names that
// share prefixes or differ only at the 32nd character included, and keeps
// the index current as names are added.
TEST(Statements, IndexedVariableLookup) {
    // Ten names go in before the table is indexed, with space sized by
    // `variableIndexWords(kCapacity)`. Then 1990 more numbered names and two 32-character names
    // that differ only in their last character are added through the index.
    constexpr int32_t kCapacity = 3000;
    std::vector<char> names(static_cast<size_t>(kCapacity) * 32);
    VariableTable table{names.data(), 0, kCapacity};
    const std::string longName(32, 'q');
    for (int32_t i = 0; i < 10; ++i) {
        std::string name = "v" + std::to_string(i);
        int32_t position = 0, index = -1;
        ASSERT_EQ(addVariable(name.data(), static_cast<int32_t>(name.size()), &position, &table, false, false, &index,
                              nullptr, nullptr),
                  kOk);
    }
    std::vector<int32_t> space(static_cast<size_t>(variableIndexWords(kCapacity)));
    indexVariables(&table, space.data());
    std::vector<std::string> added;
    for (int32_t i = 10; i < 2000; ++i) added.push_back("v" + std::to_string(i));
    added.push_back(longName);
    added.push_back(longName.substr(0, 31) + "r");
    for (const std::string& name : added) {
        int32_t position = 0, index = -1;
        ASSERT_EQ(addVariable(name.data(), static_cast<int32_t>(name.size()), &position, &table, false, false, &index,
                              nullptr, nullptr),
                  kOk);
        // Each new name receives the next free index.
        EXPECT_EQ(index, table.count - 1);
    }
    for (int32_t i = 0; i < 2000; ++i) {
        const std::string name = "v" + std::to_string(i);
        EXPECT_EQ(findVariable(table, name.data(), static_cast<int32_t>(name.size())), i) << name;
    }
    EXPECT_EQ(findVariable(table, longName.data(), 32), 2000);
    EXPECT_EQ(findVariable(table, (longName.substr(0, 31) + "r").data(), 32), 2001);
    // A prefix of stored names ("v"), a number past the last one added ("v2000") and a different
    // spelling of a number ("v01") are all absent.
    for (const char* absent : {"v", "v2000", "v01", "x", "qqq"})
        EXPECT_EQ(findVariable(table, absent, static_cast<int32_t>(std::strlen(absent))), -1) << absent;
    // Adding a name already there gives its index, not a new one.
    int32_t position = 0, index = -1;
    ASSERT_EQ(addVariable("v77", 3, &position, &table, false, false, &index, nullptr, nullptr), kOk);
    EXPECT_EQ(index, 77);
    // 2000 numbered names plus the two long ones make 2002, and re-adding "v77" leaves the count
    // unchanged.
    EXPECT_EQ(table.count, 2002);
}

TEST(Statements, PragmasAndDeclarations) {
    Split s = split("x = 1\n_pragma line 100\ny = 2\n_pragma other words\nz = 3");
    ASSERT_EQ(s.status, kOk);
    ASSERT_EQ(s.records.size(), 3u);
    EXPECT_EQ(s.records[1].line, 101);
    EXPECT_EQ(s.records[2].line, 103);
    // A pragma at the very end, or without a word, does not end the pass.
    s = split("_pragma\nx = 1\n_pragma line\ny = 1\n_pragma");
    ASSERT_EQ(s.status, kOk);
    EXPECT_EQ(s.records.size(), 2u);
    // The use, useifexists, public and private declarations make no records, so only the
    // assignment to x remains.
    s = split("use lib1, useifexists lib2; public private x = 1");
    ASSERT_EQ(s.status, kOk);
    ASSERT_EQ(s.records.size(), 1u);
    EXPECT_EQ(s.records[0].text1, "x");
}

TEST(Statements, ConstantDefinitions) {
    Split s = split("define c = 3 + 4;", 0);
    ASSERT_EQ(s.status, kOk);
    EXPECT_TRUE(s.result.constantDefinition);
    EXPECT_EQ(s.header[0], kFunctionConstant);
    ASSERT_EQ(s.records.size(), 1u);
    // The result flag and the header's `kFunctionConstant` mark the text as a definition. Its
    // single record holds the value text.
    EXPECT_EQ(s.records[0].kind, kRecordDisplayed);  // keeps its value despite the ";"
    EXPECT_EQ(s.records[0].text1, "3+4");
    // The name must be an identifier followed by a single "=" and a value.
    EXPECT_EQ(split("define 3 = 1", 0).status, kBadDefinition);
    EXPECT_EQ(split("define c == 1", 0).status, kBadDefinition);
    EXPECT_EQ(split("define c =", 0).status, kBadDefinition);
}

TEST(Statements, SeveralFunctionsInOneText) {
    std::string text = "function a\nx = 1\nfunction b\ny = 2";
    // When told to stop, the pass ends at the next function header, and `endPosition` is where
    // "function b" begins.
    Split s = split(text, 0, nullptr, true);
    ASSERT_EQ(s.status, kOk);
    EXPECT_EQ(s.records.size(), 1u);
    EXPECT_EQ(text.substr(static_cast<size_t>(s.result.endPosition), 10), "function b");
    // Without that option, "endfunction" still ends the function, and the later "y = 2" makes no
    // record. Other text after "endfunction" on its line is a syntax error.
    s = split("function a\nx = 1\nendfunction\ny = 2", 0);
    ASSERT_EQ(s.status, kOk);
    EXPECT_EQ(s.records.size(), 1u);
    EXPECT_EQ(split("function a\nendfunction x", 0).status, kSyntaxErr);
}

TEST(Statements, SkippedDefinitionsInCommandText) {
    Split s = split("x = 1\nfunction y = f(a)\n y = a);\n z = [1\n 2]\nendfunction\nw = 2\ndefine c = 1\nv = 3",
                    kCommandTextIndex, nullptr, false, true);
    ASSERT_EQ(s.status, kOk);
    ASSERT_EQ(s.records.size(), 3u);
    EXPECT_EQ(s.records[0].text1, "x");
    EXPECT_EQ(s.records[1].text1, "w");
    EXPECT_EQ(s.records[1].line, 7);
    EXPECT_EQ(s.records[2].text1, "v");
    // An unclosed definition runs to the end of the text.
    s = split("function f\n)]}", kCommandTextIndex, nullptr, false, true);
    EXPECT_EQ(s.status, kOk);
    EXPECT_TRUE(s.records.empty());
}

TEST(Statements, RoomForRecords) {
    // Twelve record words hold fewer than three assignments, which gives `kCompOutOfMemory`. One
    // statement whose text alone exceeds them gives `kExprTooLarge` instead.
    EXPECT_EQ(split("x = 1; y = 2; z = 3", kCommandTextIndex, nullptr, false, false, 64, 12).status,
              kCompOutOfMemory);
    EXPECT_EQ(split("x = 1234567890123456789012345678901234567890", kCommandTextIndex, nullptr, false, false, 64, 12)
                  .status,
              kExprTooLarge);
}

TEST(Statements, ErrorLineAndPersistentWithStatementInfo) {
    testing::Block block(1 << 20);
    EngineContext* ctx = block.create();
    ASSERT_NE(ctx, nullptr);
    // Setting the first compiler option lets a function declare persistent variables. It yields a
    // `kRecordPersistent` record, and the names become variables.
    ctx->compilerOption[0] = 1;  // emit statement info
    Split s = split("function f\npersistent p q\n", 0, ctx);
    ASSERT_EQ(s.status, kOk);
    EXPECT_EQ(s.records[0].kind, kRecordPersistent);
    EXPECT_EQ(s.variables, names({"p", "q"}));
    EXPECT_EQ(split("x = 1\n\n  if\n", kCommandTextIndex, ctx).status, kMissingExpr);
    EXPECT_EQ(ctx->errorLine, 3);
    // Command text refuses persistent even with the option set.
    EXPECT_EQ(split("persistent p", kCommandTextIndex, ctx).status, kUnexpectedPersistent);
}

}  // namespace
}  // namespace kvx
