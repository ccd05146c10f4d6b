/*
 * Tests the engine's error machinery on a context with the manifest tables and a "+write" hook
 * that captures stream 2. Errors are raised by code or identifier into a current record held in
 * the heap. handleAsInterpreter then promotes it to the last record, which lasterr-style calls
 * read back as text or as a struct. Other tests cover the table lookups, placeholder filling, the
 * error, warning, assert and rethrow builtins, buffer cuts, and the location texts and uncaught
 * reports built from function entries and call frames.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/runtime/builtin_manifest.h"
#include "engine/context/context.h"
#include "engine/context/errors.h"
#include "engine/context/heap.h"
#include "engine/context/symbols.h"
#include "engine/services/function_entries.h"
#include "engine/services/tables.h"
#include "engine/textio/numtext.h"
#include "engine/textio/streams.h"
#include "engine/values/containers.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "engine/vm/frames.h"
#include "engine_fixture.h"

namespace kvx {
namespace {

using testing::Block;

// Collects everything the write hook receives; SetUp clears it before each test.
std::string captured;

// Accepts only stream 2 and refuses any other stream with kBadFileID.
int32_t captureStderr(EngineContext*, int32_t fd, const char* text, int32_t length, intptr_t) {
    if (fd != 2) return kBadFileID;
    captured.append(text, static_cast<size_t>(length));
    return kOk;
}

FunctionTableEntry writeHook() {
    FunctionTableEntry e{};
    std::strcpy(e.name, "+write");
    e.function = asTableFunction(captureStderr);
    return e;
}

class Errors : public ::testing::Test {
protected:
    Block block{400000};
    EngineContext* ctx = nullptr;
    // The second row is left zeroed after the write hook.
    FunctionTableEntry streamTable[2] = {writeHook(), {}};

    void SetUp() override {
        ctx = block.create();
        ASSERT_NE(ctx, nullptr);
        ASSERT_EQ(registerManifestTables(ctx), kOk);
        ASSERT_EQ(registerFunctionTable(ctx, streamTable), kOk);
        // The base workspace with its first variable "ans" in use.
        resetEngine(ctx);
        // Marking the first variable in use lets variable 0 print as 'ans' in the placeholder
        // cases.
        frameAt(ctx, 0)->slots()[0] = 1;
        captured.clear();
    }

    std::string currentText() {
        if (ctx->currentErrorRecord < 0) return "<none>";
        return reinterpret_cast<const char*>(heapPayload(ctx, ctx->currentErrorRecord) + 1);
    }

    // What the interpreter does with a code an instruction returned.
    void handleAsInterpreter(int32_t code) {
        // An instruction that returned a code without storing a record gets one built from the
        // code's own message before promotion, as the interpreter would do.
        if (ctx->currentErrorRecord < 0) {
            char text[kUncaughtMessageBytes];
            int32_t length = 0;
            getErrorMessage(ctx, code, text, true, sizeof text, &length);
            setCurrentError(ctx, code, text, length, false);
        }
        promoteCurrentError(ctx);
    }

    // Pops a char array and keeps only ASCII, turning every other unit into '?'.
    std::string popText() {
        char16_t* units = nullptr;
        int32_t length = 0;
        EXPECT_EQ(getCharArrayText(ctx, 0, &units, &length), kOk);
        std::u16string text(units, units + length);
        dropValues(ctx, 0, 1);
        std::string out;
        for (char16_t c : text) out += c < 128 ? static_cast<char>(c) : '?';
        return out;
    }

    std::u16string popWideText() {
        char16_t* units = nullptr;
        int32_t length = 0;
        EXPECT_EQ(getCharArrayText(ctx, 0, &units, &length), kOk);
        std::u16string text(units, units + length);
        dropValues(ctx, 0, 1);
        return text;
    }

    // The top n values of an error call: identifiers and formats as char
    // arrays, numbers as doubles.
    void pushArgs(std::initializer_list<const char*> texts) {
        for (const char* t : texts) ASSERT_EQ(pushString(ctx, -1, t), kOk);
    }
};

// Code 28 has a plain row and a variant with %v; code 108 has no variant, so both lookups give the
// plain text; codes 13 and 0 have no row.
TEST_F(Errors, TableRowsAndIdentifiers) {
    const ErrorTableEntry* row = getErrorEntry(ctx, 28, false);
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->identifier, "KVX:nonIntegerIndex");
    EXPECT_STREQ(row->message, "Non-integer index");
    EXPECT_STREQ(getErrorEntry(ctx, 28, true)->message, "Non-integer index for variable %v");
    EXPECT_STREQ(getErrorEntry(ctx, 108, true)->message, "Bad argument");  // no variant
    EXPECT_EQ(getErrorEntry(ctx, 13, false), nullptr);
    EXPECT_EQ(getErrorEntry(ctx, 0, false), nullptr);

    struct Case {
        const char* identifier;
        int32_t code;
    };
    // Identifier lookup needs an exact, case-sensitive match: "kvx:badArg", "KVX:badAr" and
    // "KVX:badArgs" all give 0.
    for (const Case c : {Case{"KVX:indexOutOfRange", 29}, Case{"KVX:stackOverflow", 1}, Case{"KVX:dataOverflow", 3},
                         Case{"KVX:wrongVarType", 35}, Case{"KVX:wrongType", 46}, Case{"KVX:notSupported", 1000},
                         Case{"kvx:badArg", 0}, Case{"KVX:badAr", 0}, Case{"KVX:badArgs", 0}}) {
        EXPECT_EQ(findErrorCode(ctx, c.identifier, -1), c.code) << c.identifier;
    }
    // A length of 10 reads only "KVX:badArg" out of "KVX:badArgument", which gives 108.
    EXPECT_EQ(findErrorCode(ctx, "KVX:badArgument", 10), 108);  // explicit length
}

// Without tables, code 5 is reported as "Error 5", a stored error with no text as "Error", and a
// negative code still finds a row with the identifier "error".
TEST(ErrorsWithoutTables, FallbackRow) {
    Block block{200000};
    EngineContext* ctx = block.create();
    ASSERT_EQ(raiseErrorByCode(ctx, 5, -1, 0, -1, nullptr), 5);
    EXPECT_STREQ(reinterpret_cast<const char*>(heapPayload(ctx, ctx->currentErrorRecord) + 1), "Error 5");
    ASSERT_EQ(setCurrentError(ctx, 5, nullptr, 0, false), kOk);
    EXPECT_STREQ(reinterpret_cast<const char*>(heapPayload(ctx, ctx->currentErrorRecord) + 1), "Error");
    EXPECT_EQ(getErrorEntry(ctx, 0, false), nullptr);
    EXPECT_STREQ(getErrorEntry(ctx, -7, false)->identifier, "error");
}

// Cases show the filling: 'ans' for variable 0; "(5)" only for a number of 0 or more; token 97 as
// 'a', 9 as 0x09, 300 as 0x12c and 0 as 00; name "abcdef" cut to 3 characters as 'abc'; "mean(x)"
// read up to the parenthesis; and unknown codes as "Error n".
TEST_F(Errors, PlaceholdersAreFilled) {
    int32_t fn = 0;
    ASSERT_EQ(internSymbol(ctx, "solve", -1, 32, &fn), kOk);
    struct Case {
        int32_t code, variable, function, number;
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {29, 0, 0, 5, nullptr, "Index out of range (5) for variable 'ans'"},
        {29, 0, 0, -1, nullptr, "Index out of range for variable 'ans'"},
        {29, -1, 0, -1, nullptr, "Index out of range for variable "},
        {192, -1, 0, -1, nullptr, "Wrong number of input arguments for function "},
        {192, -1, 0, 3, "mean(x)", "Wrong number of input arguments (3) for function 'mean'"},
        {207, -1, fn, -1, nullptr, "Attempt to redefine function 'solve'"},
        {180, -1, 0, 97, nullptr, "Unrecognized token 'a'"},
        {180, -1, 0, 9, nullptr, "Unrecognized token 0x09"},
        {180, -1, 0, 300, nullptr, "Unrecognized token 0x12c"},
        {180, -1, 0, 0, nullptr, "Unrecognized token 00"},
        {180, -1, 0, -1, nullptr, "Unrecognized token "},
        {209, -1, 0, 3, "abcdef", "Unknown variable or function 'abc'"},
        {209, -1, 0, -1, "abcdef", "Unknown variable or function "},
        {197, -1, 0, -1, "while", "Unbounded language construct 'while'"},
        {121, -1, 0, -1, "(x)", "Undefined function "},
        {108, 0, 0, 5, "x", "Bad argument"},
        {12345, -1, 0, -1, nullptr, "Error 12345"},
        {-12, -1, 0, -1, nullptr, "Error -12"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(raiseErrorByCode(ctx, c.code, c.variable, c.function, c.number, c.name), c.code);
        EXPECT_EQ(currentText(), c.expected) << c.code;
    }
}

// A known identifier without a message returns its code and stores nothing; a new identifier gets
// a negative code that is reused on the next raise; no identifier gives kUser, an empty one
// kNullName and a 128-character one kNameTooLong.
TEST_F(Errors, RaiseByIdentifier) {
    EXPECT_EQ(raiseErrorById(ctx, "KVX:badArg", -1, nullptr, 0), kBadArg);
    EXPECT_EQ(ctx->currentErrorRecord, -1);  // no message, nothing stored
    const int32_t code = raiseErrorById(ctx, "MyLib:oops", -1, "it broke", -1);
    EXPECT_LT(code, 0);
    EXPECT_EQ(currentText(), "it broke");
    EXPECT_EQ(raiseErrorById(ctx, "MyLib:oops", -1, nullptr, 0), code);  // the same identifier again
    ASSERT_EQ(pushErrorIdentifier(ctx, code), kOk);
    EXPECT_EQ(popText(), "MyLib:oops");
    EXPECT_EQ(raiseErrorById(ctx, nullptr, 0, "plain", 5), kUser);
    EXPECT_EQ(raiseErrorById(ctx, "", 0, nullptr, 0), kNullName);
    const std::string longName(128, 'a');
    EXPECT_EQ(raiseErrorById(ctx, longName.c_str(), -1, nullptr, 0), kNameTooLong);
}

// The argument is consumed, leaving the stack at the base frame; with two outputs the message is
// pushed above the identifier, so it is popped first.
TEST_F(Errors, ErrorWithKnownIdentifierThenLasterr) {
    pushArgs({"KVX:badArg"});
    const int32_t code = errorOrWarning(ctx, 1, 0);
    EXPECT_EQ(code, kBadArg);
    EXPECT_EQ(ctx->descTop, kBaseFrameWords);
    handleAsInterpreter(code);
    ASSERT_EQ(lastErrorText(ctx, 2), kOk);
    EXPECT_EQ(popText(), "Bad argument");
    EXPECT_EQ(popText(), "KVX:badArg");
}

// A format after the identifier is filled with the number; the last-error struct has "message" as
// its first field.
TEST_F(Errors, ErrorWithNewIdentifierAndFormat) {
    pushArgs({"MyLib:bad", "value %d"});
    ASSERT_EQ(pushDouble(ctx, 3), kOk);
    const int32_t code = errorOrWarning(ctx, 3, 0);
    EXPECT_LT(code, 0);
    EXPECT_EQ(ctx->descTop, kBaseFrameWords);
    handleAsInterpreter(code);
    ASSERT_EQ(lastErrorStruct(ctx), kOk);
    int32_t messageId = findSymbol(ctx, "message", -1);
    int32_t identifierId = findSymbol(ctx, "identifier", -1);
    int32_t first = 0;
    ASSERT_EQ(getFieldNameId(ctx, 0, 1, &first), kOk);
    EXPECT_EQ(first, messageId);
    ASSERT_EQ(pushStructField(ctx, 0, messageId), kOk);
    EXPECT_EQ(popText(), "value 3");
    ASSERT_EQ(pushStructField(ctx, 0, identifierId), kOk);
    EXPECT_EQ(popText(), "MyLib:bad");
}

TEST_F(Errors, FirstArgumentThatIsNoIdentifierIsTheFormat) {
    // A text with no colon, with a space, with a percent sign before the colon, or with a trailing
    // space is read as a format and raised as KVX:user.
    for (const char* format : {"no colon here", "has:colon and space", "100%:x", "KVX:badArg "}) {
        pushArgs({format});
        const int32_t code = errorOrWarning(ctx, 1, 0);
        EXPECT_EQ(code, kUser) << format;
        handleAsInterpreter(code);
        ASSERT_EQ(lastErrorText(ctx, 2), kOk);
        popText();
        EXPECT_EQ(popText(), "KVX:user") << format;
    }
    // An identifier-shaped text of more than 66 characters is a format too.
    const std::string longId = "A:" + std::string(65, 'b');
    pushArgs({longId.c_str()});
    EXPECT_EQ(errorOrWarning(ctx, 1, 0), kUser);
    EXPECT_EQ(currentText(), longId);
}

// An empty message, with or without an identifier, returns kOk, consumes the arguments and stores
// no record.
TEST_F(Errors, EmptyMessageRaisesNothing) {
    pushArgs({""});
    EXPECT_EQ(errorOrWarning(ctx, 1, 0), kOk);
    EXPECT_EQ(ctx->descTop, kBaseFrameWords);
    pushArgs({"MyLib:quiet", ""});
    EXPECT_EQ(errorOrWarning(ctx, 2, 0), kOk);
    EXPECT_EQ(ctx->descTop, kBaseFrameWords);
    EXPECT_EQ(ctx->currentErrorRecord, -1);
}

// No arguments give kTooFewArgin; a key the call does not know gives kUnknownNamedArg.
TEST_F(Errors, ErrorArgumentErrors) {
    EXPECT_EQ(errorOrWarning(ctx, 0, 0), kTooFewArgin);
    int32_t other = 0;
    ASSERT_EQ(internSymbol(ctx, "other", -1, 32, &other), kOk);
    pushArgs({"text"});
    ASSERT_EQ(pushKey(ctx, other), kOk);
    ASSERT_EQ(pushDouble(ctx, 1), kOk);
    EXPECT_EQ(errorOrWarning(ctx, 3, 0), kUnknownNamedArg);
}

// The count of 6 includes both key-value pairs: ThrowAsCaller sets the context flag and NPrec 6
// gives %f six decimals, "0.333333".
TEST_F(Errors, ThrowAsCallerAndPrecisionAreTaken) {
    int32_t nprec = 0;
    ASSERT_EQ(internSymbol(ctx, "NPrec", -1, 32, &nprec), kOk);
    pushArgs({"%f"});
    ASSERT_EQ(pushDouble(ctx, 1.0 / 3.0), kOk);
    ASSERT_EQ(pushKey(ctx, ctx->idThrowAsCaller), kOk);
    ASSERT_EQ(pushLogical(ctx, 1), kOk);
    ASSERT_EQ(pushKey(ctx, nprec), kOk);
    ASSERT_EQ(pushDouble(ctx, 6), kOk);
    EXPECT_EQ(errorOrWarning(ctx, 6, 0), kUser);
    EXPECT_EQ(ctx->throwAsCaller, 1);
    EXPECT_EQ(currentText(), "0.333333");
    EXPECT_EQ(ctx->descTop, kBaseFrameWords);
}

// A warning writes its filled text and a newline to stream 2 and stores no record; given only an
// identifier, known or new, it writes "Warning".
TEST_F(Errors, WarningWritesToStreamTwo) {
    pushArgs({"x=%d"});
    ASSERT_EQ(pushDouble(ctx, 5), kOk);
    EXPECT_EQ(errorOrWarning(ctx, 2, 1), kOk);
    EXPECT_EQ(captured, "x=5\n");
    EXPECT_EQ(ctx->descTop, kBaseFrameWords);
    for (const char* id : {"KVX:badArg", "MyLib:new"}) {
        captured.clear();
        pushArgs({id});
        EXPECT_EQ(errorOrWarning(ctx, 1, 1), kOk);
        EXPECT_EQ(captured, "Warning\n");
    }
    EXPECT_EQ(ctx->currentErrorRecord, -1);
}

// A true condition is consumed; a false one with no message gives kAssert, and with a format gives
// kUser and that filled message; an empty message gives kOk.
TEST_F(Errors, Assert) {
    ASSERT_EQ(pushDouble(ctx, 1), kOk);
    EXPECT_EQ(assertCondition(ctx, 1), kOk);
    EXPECT_EQ(ctx->descTop, kBaseFrameWords);
    ASSERT_EQ(pushDouble(ctx, 0), kOk);
    EXPECT_EQ(assertCondition(ctx, 1), kAssert);
    dropValues(ctx, 0, 1);
    ASSERT_EQ(pushEmpty(ctx), kOk);  // empty is false
    pushArgs({"failed %d"});
    ASSERT_EQ(pushDouble(ctx, 7), kOk);
    EXPECT_EQ(assertCondition(ctx, 3), kUser);
    EXPECT_EQ(currentText(), "failed 7");
    dropValues(ctx, 0, 1);  // the condition stays for the interpreter to unwind
    ASSERT_EQ(pushDouble(ctx, 0), kOk);
    pushArgs({""});
    EXPECT_EQ(assertCondition(ctx, 2), kOk);
    EXPECT_EQ(ctx->descTop, kBaseFrameWords);
}

// Rethrow takes one struct: a message alone raises kUser; a known identifier raises its code, and
// its message's "%s" with no argument fills as nothing, "custom ".
TEST_F(Errors, Rethrow) {
    ASSERT_EQ(pushString(ctx, -1, "only a message"), kOk);
    ASSERT_EQ(packValues(ctx, 1, 0, "message", 7), kOk);
    EXPECT_EQ(rethrowError(ctx, 1), kUser);
    EXPECT_EQ(currentText(), "only a message");
    EXPECT_EQ(ctx->descTop, kBaseFrameWords);

    ASSERT_EQ(pushString(ctx, -1, "KVX:badArg"), kOk);
    ASSERT_EQ(packValues(ctx, 1, 0, "identifier", 10), kOk);
    ASSERT_EQ(pushString(ctx, -1, "custom %s"), kOk);
    ASSERT_EQ(packValues(ctx, 1, 1, "message", 7), kOk);
    EXPECT_EQ(rethrowError(ctx, 1), kBadArg);
    EXPECT_EQ(currentText(), "custom ");

    ASSERT_EQ(pushDouble(ctx, 1), kOk);
    ASSERT_EQ(packValues(ctx, 1, 0, "other", 5), kOk);
    // A struct with neither field gives kUndefField, a non-struct kWrongType, two arguments
    // kTooManyArgin and none kTooFewArgin.
    EXPECT_EQ(rethrowError(ctx, 1), kUndefField);
    dropValues(ctx, 0, 1);
    ASSERT_EQ(pushDouble(ctx, 1), kOk);
    EXPECT_EQ(rethrowError(ctx, 1), kWrongType);
    ASSERT_EQ(pushDouble(ctx, 1), kOk);
    EXPECT_EQ(rethrowError(ctx, 2), kTooManyArgin);
    dropValues(ctx, 0, 2);
    EXPECT_EQ(rethrowError(ctx, 0), kTooFewArgin);
}

TEST_F(Errors, LastAndCurrentErrorRecords) {
    ASSERT_EQ(setCurrentError(ctx, 20, "first", -1, false), kOk);
    promoteCurrentError(ctx);
    EXPECT_EQ(ctx->currentErrorRecord, -1);
    char text[64];
    int32_t length = 0;
    // Without promote the last error's text.
    getErrorMessage(ctx, 21, text, false, sizeof text, &length);
    EXPECT_STREQ(text, "first");
    // With promote and no current error: the code's own message.
    getErrorMessage(ctx, 21, text, true, sizeof text, &length);
    EXPECT_STREQ(text, "Bad size");
    // ... except for code 10, which takes the last error's text.
    getErrorMessage(ctx, kUser, text, true, sizeof text, &length);
    EXPECT_STREQ(text, "first");
    // With promote and a current error: it becomes the last one.
    ASSERT_EQ(setCurrentError(ctx, 22, "second", -1, false), kOk);
    // A capacity of 4 holds 3 characters and the terminator, so "second" becomes "sec" with length
    // 3.
    getErrorMessage(ctx, 22, text, true, 4, &length);
    EXPECT_STREQ(text, "sec");
    EXPECT_EQ(length, 3);
    EXPECT_EQ(ctx->currentErrorRecord, -1);
    getErrorMessage(ctx, 22, text, false, sizeof text, &length);
    EXPECT_STREQ(text, "second");
    getErrorMessage(ctx, 0, text, true, sizeof text, &length);
    EXPECT_EQ(length, 0);
    // A cut never splits a UTF-8 character.
    ASSERT_EQ(setCurrentError(ctx, 20, "ab\xc3\xa9", -1, false), kOk);
    promoteCurrentError(ctx);
    getErrorMessage(ctx, 20, text, false, 4, &length);
    EXPECT_STREQ(text, "ab");
    getErrorMessage(ctx, 20, text, false, 5, &length);
    EXPECT_STREQ(text, "ab\xc3\xa9");
    // At most one record of each kind stays in the heap.
    setCurrentError(ctx, 20, "again", -1, false);
    promoteCurrentError(ctx);
    // Heap use after one promote is the baseline; ten more raise-and-promote rounds must not raise
    // it.
    const int64_t used = countUsedHeapCells(ctx);
    for (int i = 0; i < 10; ++i) {
        setCurrentError(ctx, 20, "again", -1, false);
        promoteCurrentError(ctx);
    }
    EXPECT_EQ(countUsedHeapCells(ctx), used);
}

// With no last record the text comes from errorCode (48 gives its message), and code 0 gives two
// empty texts.
TEST_F(Errors, LasterrWithoutLastRecordGivesTheRecordedCode) {
    ctx->errorCode = 48;
    ASSERT_EQ(lastErrorText(ctx, 1), kOk);
    EXPECT_EQ(popText(), "Unsupported complex argument");
    ctx->errorCode = 0;
    ASSERT_EQ(lastErrorText(ctx, 2), kOk);
    EXPECT_EQ(popText(), "");
    EXPECT_EQ(popText(), "");
}

TEST_F(Errors, FullHeapStoresNothingButStillRaises) {
    int32_t index = 0;
    // Taking the largest free block leaves no room for a record.
    ASSERT_EQ(allocateHeapBlock(ctx, findLargestFreeBlock(ctx), false, &index), kOk);
    EXPECT_EQ(setCurrentError(ctx, 20, "no room", -1, false), kVarOverflow);
    EXPECT_EQ(ctx->currentErrorRecord, -1);
    // Raising still returns the code and sets errorCode when no record can be stored.
    EXPECT_EQ(raiseErrorByCode(ctx, 29, -1, 0, 5, nullptr), 29);
    EXPECT_EQ(ctx->errorCode, 29);
}

// With the UTF-8 encoder, a non-ASCII format keeps every unit through the stored record, both in
// lasterr text and in the struct's message.
TEST_F(Errors, NonAsciiMessagesComeBackIntact) {
    ctx->encoder = utf8EncodeCallback;
    const std::u16string message = u"\u00e9t\u00e9 \u6e29\u5ea6 %d";
    ASSERT_EQ(pushWideString(ctx, static_cast<int32_t>(message.size()), message.c_str()), kOk);
    ASSERT_EQ(pushDouble(ctx, 2), kOk);
    const int32_t code = errorOrWarning(ctx, 2, 0);
    ASSERT_EQ(code, kUser);
    handleAsInterpreter(code);
    ASSERT_EQ(lastErrorText(ctx, 1), kOk);
    EXPECT_EQ(popWideText(), u"\u00e9t\u00e9 \u6e29\u5ea6 2");
    ASSERT_EQ(lastErrorStruct(ctx), kOk);
    ASSERT_EQ(pushStructField(ctx, 0, findSymbol(ctx, "message", -1)), kOk);
    EXPECT_EQ(popWideText(), u"\u00e9t\u00e9 \u6e29\u5ea6 2");
}

// Function entries for location texts: entry 1 the library lib1, entry 2
// its private function aux, entry 3 the public function solve of the base
// library.
void addFunctionEntries(EngineContext* ctx) {
    int32_t lib = 0, aux = 0, solve = 0;
    ASSERT_EQ(internSymbol(ctx, "lib1", -1, 32, &lib), kOk);
    ASSERT_EQ(internSymbol(ctx, "aux", -1, 32, &aux), kOk);
    ASSERT_EQ(internSymbol(ctx, "solve", -1, 32, &solve), kOk);
    // The function entries are read from the start of the code area.
    auto* entries = reinterpret_cast<FunctionEntry*>(ctx->code());
    entries[1] = FunctionEntry{kEntryLibrary, lib, 0, 0};
    // With these words, entry 2 prints as "lib1/.aux" in the location test.
    entries[2] = FunctionEntry{aux, static_cast<int32_t>(0x80000001u), 0, 0};
    entries[3] = FunctionEntry{solve, 0, 0, 0};
    // Four entries, indices 0 to 3, so index 4 is undefined for getFunctionName.
    ctx->entryCount = 4;
}

TEST_F(Errors, FunctionNamesAndLocations) {
    addFunctionEntries(ctx);
    char buffer[kFunctionLocationBytes];
    int32_t length = 0;
    struct Case {
        int32_t index;
        const char* expected;
    };
    // Index 0 is "(base)", -1 and 9 (past the entry count) are "(none)", and -2 is "(inline)".
    for (const Case c : {Case{0, "(base)"}, Case{1, "lib1"}, Case{2, "lib1/.aux"}, Case{3, "solve"},
                         Case{-1, "(none)"}, Case{-2, "(inline)"}, Case{9, "(none)"}}) {
        formatFunctionLocation(ctx, &length, c.index, buffer);
        EXPECT_STREQ(buffer, c.expected);
        EXPECT_EQ(length, static_cast<int32_t>(std::strlen(c.expected)));
    }
    const char* name = nullptr;
    ASSERT_EQ(getFunctionName(ctx, 2, &length, &name), kOk);
    EXPECT_EQ(std::string(name, length), "aux");
    EXPECT_EQ(getFunctionName(ctx, 4, &length, &name), kUndefFun);

    // Location texts are cut to the buffer.
    ctx->errorFunction = 2;
    // Six bytes hold five characters and the terminator, so "lib1/.aux" is cut to "lib1/".
    char small[6];
    getErrorLocation(ctx, small, sizeof small, nullptr, 0);
    EXPECT_STREQ(small, "lib1/");
}

// A line above 1 adds "(function;line)" to the stored text and records both as the error location.
TEST_F(Errors, StoredErrorWithLocation) {
    addFunctionEntries(ctx);
    CallFrame* frame = frameAt(ctx, ctx->frameIndex);
    frame->function = 3;
    frame->line = 7;
    ASSERT_EQ(setCurrentError(ctx, 20, "sizes", -1, true), kOk);
    EXPECT_EQ(currentText(), "sizes (solve;7)");
    EXPECT_EQ(ctx->errorFunction, 3);
    EXPECT_EQ(ctx->errorLine, 7);
    // Line 1 and below: no suffix.
    frame->line = 1;
    ASSERT_EQ(setCurrentError(ctx, 20, "sizes", -1, true), kOk);
    EXPECT_EQ(currentText(), "sizes");
    // A line given when recording wins over the frame's.
    recordErrorLocation(ctx, 20, 30);
    EXPECT_EQ(ctx->errorLine, 30);
}

TEST_F(Errors, ThrowAsCallerRecordsTheCallersPlace) {
    addFunctionEntries(ctx);
    CallFrame* base = frameAt(ctx, 0);
    base->function = 2;
    base->line = 9;
    // A frame of solve on line 4 called from the base frame, and above it a
    // frame that runs no function.
    std::vector<int32_t> words(2 * kFrameHeaderWords, 0);
    auto* callee = reinterpret_cast<CallFrame*>(words.data());
    callee->previousDistance = kBaseFrameWords;
    callee->function = 3;
    callee->line = 4;
    auto* fragment = reinterpret_cast<CallFrame*>(words.data() + kFrameHeaderWords);
    fragment->previousDistance = kFrameHeaderWords;
    fragment->function = -1;
    // The frame words are int32_t, 4 bytes each.
    std::memcpy(ctx->descriptorWords() + kBaseFrameWords, words.data(), words.size() * 4);
    // The current frame is the one with no function.
    ctx->frameIndex = kBaseFrameWords + kFrameHeaderWords;
    ctx->descTop = kBaseFrameWords + 2 * kFrameHeaderWords;

    recordErrorLocation(ctx, 20, 0);
    EXPECT_EQ(ctx->errorFunction, 3);
    EXPECT_EQ(ctx->errorLine, 4);
    EXPECT_EQ(ctx->throwerName[0], '\0');

    ctx->throwAsCaller = 1;
    recordErrorLocation(ctx, 20, 0);
    EXPECT_EQ(ctx->errorFunction, 2);
    EXPECT_EQ(ctx->errorLine, 9);
    EXPECT_STREQ(ctx->throwerName, "solve");
    captured.clear();
    reportUncaughtError(ctx, 20, false);
    EXPECT_EQ(captured, "Incompatible size (lib1/.aux;9) 'solve'\n");
}

TEST_F(Errors, HiddenImplementationShowsThePlainMessage) {
    addFunctionEntries(ctx);
    reinterpret_cast<FunctionEntry*>(ctx->code())[3].word1 |= 1 << 29;  // solve hides its implementation
    frameAt(ctx, 0)->function = 3;
    // Without the hidden bit the same call would give "Index out of range (5) for variable 'ans'".
    EXPECT_EQ(raiseErrorByCode(ctx, 29, 0, 0, 5, nullptr), 29);
    EXPECT_EQ(currentText(), "Index out of range");
}

TEST_F(Errors, UncaughtReport) {
    addFunctionEntries(ctx);
    struct Case {
        int32_t function, line;
        const char* thrower;
        const char* expected;
    };
    const Case cases[] = {
        {0, 1, "", "Bad size\n"},
        {0, 2, "", "Bad size (2)\n"},
        {3, 12, "inv", "Bad size (solve;12) 'inv'\n"},
        {2, 1, "", "Bad size (lib1/.aux;1)\n"},
        {-1, -1, "", "Bad size\n"},
        {-1, 5, "", "Bad size (5)\n"},
        {-2, 0, "", "Bad size ((inline))\n"},
    };
    for (const Case& c : cases) {
        captured.clear();
        ctx->errorFunction = c.function;
        ctx->errorLine = c.line;
        // The name is cleared in full before the shorter copy, so no earlier name's tail survives.
        std::memset(ctx->throwerName, 0, sizeof ctx->throwerName);
        std::strcpy(ctx->throwerName, c.thrower);
        reportUncaughtError(ctx, 21, false);
        EXPECT_EQ(captured, c.expected) << c.function << " " << c.line;
    }
    // Nothing to say: nothing written.
    captured.clear();
    // Code 0 writes nothing.
    reportUncaughtError(ctx, 0, false);
    EXPECT_EQ(captured, "");
}

// Reporting with true also promotes the current record, leaving its text as the last error.
TEST_F(Errors, UncaughtReportKeepsTheErrorAsLast) {
    ASSERT_EQ(setCurrentError(ctx, 20, "kept text", -1, false), kOk);
    reportUncaughtError(ctx, 20, true);
    EXPECT_EQ(captured, "kept text\n");
    EXPECT_EQ(ctx->currentErrorRecord, -1);
    ASSERT_GT(ctx->lastErrorRecord, 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(heapPayload(ctx, ctx->lastErrorRecord) + 1), "kept text");
}

TEST_F(Errors, ClearErrorLocation) {
    ctx->errorCode = 5;
    ctx->errorFunction = 2;
    ctx->errorLine = 9;
    std::strcpy(ctx->throwerName, "f");
    // Clearing sets errorCode to 0, errorFunction to -1 and errorLine to 0, and empties the
    // thrower name.
    clearErrorLocation(ctx);
    EXPECT_EQ(ctx->errorCode, 0);
    EXPECT_EQ(ctx->errorFunction, -1);
    EXPECT_EQ(ctx->errorLine, 0);
    EXPECT_EQ(ctx->throwerName[0], '\0');
}

}  // namespace
}  // namespace kvx
