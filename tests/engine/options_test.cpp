/*
 * Checks the building, updating and reading of option structs from option lists such as
 * kOdeOptions. buildOptions takes n stack values and leaves one struct. Those values are an
 * optional leading struct or [] and then name/value pairs, given as strings or keys.
 * getRealOption, getBooleanOption and pushOption read a struct with defaults,
 * popRealScalarOrDefault pops a scalar or [], and collectOptionArguments folds named arguments
 * into an options struct. Each test gets a fresh context from its own Block. The field helpers
 * push a field above the struct, read it and remove it, so the struct stays on top.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/context/context.h"
#include "engine/context/symbols.h"
#include "engine/values/containers.h"
#include "engine/values/moves.h"
#include "engine/values/options.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "engine_fixture.h"

namespace kvx {
namespace {

using testing::Block;

class Options : public ::testing::Test {
protected:
    Block block{400000};
    EngineContext* ctx = nullptr;
    void SetUp() override { ctx = block.create(); ASSERT_NE(ctx, nullptr); }

    // Walks the container's element records with next() and turns each name id back into text, in
    // stored order.
    std::vector<std::string> fieldNames(int32_t depth) {
        int32_t count = 0;
        ElementRecord* record = nullptr;
        EXPECT_EQ(getContainerElements(ctx, depth, &count, &record), kOk);
        std::vector<std::string> names;
        for (int32_t i = 0; i < count; ++i, record = record->next()) {
            const char* text = nullptr;
            int32_t length = 0;
            EXPECT_EQ(getSymbolName(ctx, record->nameId, &text, &length), kOk);
            names.emplace_back(text, length);
        }
        return names;
    }

    // The real value of a field of the struct on top.
    double realField(const char* name) {
        // The field is pushed above the struct, so it is read at depth 0 and dropped afterwards.
        // -999 shows a read that wrote nothing.
        EXPECT_EQ(pushStructField(ctx, 0, findSymbol(ctx, name, -1)), kOk);
        double v = -999;
        EXPECT_EQ(getRealScalar(ctx, 0, &v), kOk);
        dropValues(ctx, 0, 1);
        return v;
    }
    int32_t logicalField(const char* name) {
        EXPECT_EQ(pushStructField(ctx, 0, findSymbol(ctx, name, -1)), kOk);
        EXPECT_EQ(isLogicalValue(ctx, 0), 1);
        uint8_t v = 9;
        // Popping the boolean removes the pushed field, so no drop is needed.
        EXPECT_EQ(popBooleanScalar(ctx, &v), kOk);
        return v;
    }
    bool fieldIsEmpty(const char* name) {
        EXPECT_EQ(pushStructField(ctx, 0, findSymbol(ctx, name, -1)), kOk);
        int32_t ndims = 0, numel = -1;
        int32_t dims[kMaxDims];
        EXPECT_EQ(getDimensions(ctx, 0, &ndims, dims, &numel), kOk);
        dropValues(ctx, 0, 1);
        return numel == 0;
    }
    int32_t key(const char* name) {
        int32_t id = 0;
        // Interns the name so pushKey can take its symbol id.
        EXPECT_EQ(internSymbol(ctx, name, -1, 32, &id), kOk);
        return id;
    }
};

TEST_F(Options, OdesetWithoutInputsGivesAllDefaultsInOrder) {
    ASSERT_EQ(buildOptions(ctx, 0, kOdeOptions), kOk);
    // With no inputs the result is one struct, three descriptor entries.
    EXPECT_EQ(ctx->descTop, 3);
    // All list fields come back, in this alphabetical order.
    const std::vector<std::string> expected = {"AbsTol",  "Events",    "EventTime", "InitialStep", "Jacobian",
                                               "MaxStep", "MinStep",   "NormControl", "OnEvent",   "OutputFcn",
                                               "Past",    "PreArg",    "Refine",    "RelTol",      "Stats"};
    EXPECT_EQ(fieldNames(0), expected);
    EXPECT_EQ(realField("AbsTol"), 1e-6);
    EXPECT_EQ(realField("RelTol"), 1e-3);
    EXPECT_TRUE(fieldIsEmpty("Events"));
    ASSERT_EQ(pushStructField(ctx, 0, findSymbol(ctx, "Past", -1)), kOk);
    EXPECT_EQ(isLogicalValue(ctx, 0), 1);
    uint8_t past = 9;
    ASSERT_EQ(popBooleanScalar(ctx, &past), kOk);
    EXPECT_EQ(past, 0);
    ASSERT_EQ(pushStructField(ctx, 0, findSymbol(ctx, "PreArg", -1)), kOk);
    // PreArg defaults to a list or cell rather than a number.
    EXPECT_EQ(isListOrCellValue(ctx, 0), 1);
}

TEST_F(Options, PairsChangeDefaultsOrStartFromEmpty) {
    ASSERT_EQ(pushString(ctx, -1, "TolX"), kOk);
    ASSERT_EQ(pushDouble(ctx, 1e-8), kOk);
    // Two inputs form one string pair. It changes TolX, the other defaults stay, and MaxIter is
    // empty.
    ASSERT_EQ(buildOptions(ctx, 2, kOptimisationOptions), kOk);
    EXPECT_EQ(fieldNames(0), (std::vector<std::string>{"Display", "MaxFunEvals", "MaxIter", "TolX"}));
    EXPECT_EQ(realField("TolX"), 1e-8);
    EXPECT_TRUE(fieldIsEmpty("MaxIter"));
    dropValues(ctx, 0, 1);

    ASSERT_EQ(pushEmpty(ctx), kOk);
    ASSERT_EQ(pushString(ctx, -1, "TolX"), kOk);
    ASSERT_EQ(pushDouble(ctx, 1e-8), kOk);
    // [] as the first of three inputs starts from an empty struct, so only the given field
    // appears. All three inputs are replaced by a single value.
    ASSERT_EQ(buildOptions(ctx, 3, kOptimisationOptions), kOk);
    EXPECT_EQ(fieldNames(0), (std::vector<std::string>{"TolX"}));
    EXPECT_EQ(ctx->descTop, 3);
}

TEST_F(Options, EarlierStructIsUpdatedInPlace) {
    ASSERT_EQ(buildOptions(ctx, 0, kOptimisationOptions), kOk);
    // Replace a field in the middle with a larger value: the fields after
    // it keep their values and the order stays.
    ASSERT_EQ(pushString(ctx, -1, "MaxFunEvals"), kOk);
    double* re = nullptr;
    ASSERT_EQ(pushMatrix(ctx, 1, 3, &re, nullptr), kOk);
    re[0] = 1, re[1] = 2, re[2] = 3;
    ASSERT_EQ(pushString(ctx, -1, "TolX"), kOk);
    ASSERT_EQ(pushDouble(ctx, 0.5), kOk);
    // Five inputs: the struct from before and two pairs. MaxFunEvals becomes a 1x3 row in the
    // middle of the fields.
    ASSERT_EQ(buildOptions(ctx, 5, kOptimisationOptions), kOk);
    ASSERT_EQ(pushString(ctx, -1, "MaxIter"), kOk);
    ASSERT_EQ(pushDouble(ctx, 50), kOk);
    // A later call on the updated struct must keep MaxFunEvals' three cells and the field order.
    ASSERT_EQ(buildOptions(ctx, 3, kOptimisationOptions), kOk);
    EXPECT_EQ(fieldNames(0), (std::vector<std::string>{"Display", "MaxFunEvals", "MaxIter", "TolX"}));
    EXPECT_EQ(realField("MaxIter"), 50);
    EXPECT_EQ(realField("TolX"), 0.5);
    ASSERT_EQ(pushStructField(ctx, 0, findSymbol(ctx, "MaxFunEvals", -1)), kOk);
    int32_t rows = 0, cols = 0;
    double* im = nullptr;
    ASSERT_EQ(getMatrix(ctx, 0, &rows, &cols, &re, &im), kOk);
    EXPECT_EQ(cols, 3);
    EXPECT_EQ(re[2], 3);
    dropValues(ctx, 0, 1);
    // Shrinking a field works as well.
    ASSERT_EQ(pushString(ctx, -1, "MaxFunEvals"), kOk);
    ASSERT_EQ(pushEmpty(ctx), kOk);
    // Replacing the row with [] shrinks the field, and TolX after it keeps 0.5.
    ASSERT_EQ(buildOptions(ctx, 3, kOptimisationOptions), kOk);
    EXPECT_TRUE(fieldIsEmpty("MaxFunEvals"));
    EXPECT_EQ(realField("TolX"), 0.5);

    // Names are case-sensitive.
    ASSERT_EQ(pushString(ctx, -1, "tolx"), kOk);
    ASSERT_EQ(pushDouble(ctx, 1), kOk);
    // "tolx" matches no option in the list, and the call fails.
    EXPECT_EQ(buildOptions(ctx, 3, kOptimisationOptions), kUnknownOpt);
}

TEST_F(Options, HiddenOptionsAreAcceptedButNotDefaulted) {
    ASSERT_EQ(buildOptions(ctx, 0, kResponseOptions), kOk);
    // The defaults list three fields, but "tOnly" is still accepted and is added after them.
    EXPECT_EQ(fieldNames(0), (std::vector<std::string>{"Delay", "NegFreq", "Offset"}));
    dropValues(ctx, 0, 1);
    ASSERT_EQ(pushString(ctx, -1, "tOnly"), kOk);
    ASSERT_EQ(pushLogical(ctx, 1), kOk);
    ASSERT_EQ(buildOptions(ctx, 2, kResponseOptions), kOk);
    EXPECT_EQ(fieldNames(0), (std::vector<std::string>{"Delay", "NegFreq", "Offset", "tOnly"}));
}

TEST_F(Options, LaterPairWinsAndKeysWork) {
    ASSERT_EQ(pushString(ctx, -1, "Fill"), kOk);
    ASSERT_EQ(pushLogical(ctx, 1), kOk);
    ASSERT_EQ(pushKey(ctx, key("Fill")), kOk);
    ASSERT_EQ(pushLogical(ctx, 0), kOk);
    // The string pair and the key pair name the same field. The later one, 0, is the value kept.
    ASSERT_EQ(buildOptions(ctx, 4, kPlotOptions), kOk);
    EXPECT_EQ(logicalField("Fill"), 0);
    dropValues(ctx, 0, 1);
    ASSERT_EQ(pushKey(ctx, key("Filling")), kOk);
    ASSERT_EQ(pushLogical(ctx, 0), kOk);
    // An unknown key gives kUnknownNamedArg. The two inputs stay on the stack, so they are dropped
    // after.
    EXPECT_EQ(buildOptions(ctx, 2, kPlotOptions), kUnknownNamedArg);
    dropValues(ctx, 0, 2);
    ASSERT_EQ(pushDouble(ctx, 3), kOk);
    ASSERT_EQ(pushString(ctx, -1, "Fill"), kOk);
    ASSERT_EQ(pushLogical(ctx, 0), kOk);
    // A number where the leading struct or [] would go is rejected.
    EXPECT_EQ(buildOptions(ctx, 3, kPlotOptions), kWrongType47);
}

TEST_F(Options, DefaultKinds) {
    // A custom list ends with a kOptionEnd entry that has a null name. The expected values match
    // truncating each number and keeping its low eight bits: 257 → 1, 256 → 0, 65 → 'A', 322 → 66
    // 'B'.
    const OptionList list[] = {
        {"Row", kOptionRow4, 0, {0, 0, 0}, {1, 2, 3, 4}},
        {"Flag", kOptionLogical, 0, {0, 0, 0}, {257.9, 0, 0, 0}},
        {"Off", kOptionLogical, 0, {0, 0, 0}, {256, 0, 0, 0}},
        {"Code", kOptionText2, 0, {0, 0, 0}, {65.7, 322, 0, 0}},
        {"Nothing", kOptionNull, 0, {0, 0, 0}, {0, 0, 0, 0}},
        {nullptr, kOptionEnd, 0, {0, 0, 0}, {0, 0, 0, 0}},
    };
    ASSERT_EQ(buildOptions(ctx, 0, list), kOk);
    ASSERT_EQ(pushStructField(ctx, 0, findSymbol(ctx, "Row", -1)), kOk);
    int32_t rows = 0, cols = 0;
    double *re = nullptr, *im = nullptr;
    ASSERT_EQ(getMatrix(ctx, 0, &rows, &cols, &re, &im), kOk);
    EXPECT_EQ(rows, 1);
    ASSERT_EQ(cols, 4);
    // A Row4 default becomes a 1x4 row of its four numbers.
    EXPECT_EQ(re[3], 4);
    dropValues(ctx, 0, 1);
    EXPECT_EQ(logicalField("Flag"), 1);
    EXPECT_EQ(logicalField("Off"), 0);
    ASSERT_EQ(pushStructField(ctx, 0, findSymbol(ctx, "Code", -1)), kOk);
    char16_t* text = nullptr;
    int32_t length = 0;
    ASSERT_EQ(getCharArrayText(ctx, 0, &text, &length), kOk);
    ASSERT_EQ(length, 2);
    EXPECT_EQ(text[0], u'A');
    EXPECT_EQ(text[1], u'B');
    dropValues(ctx, 0, 1);
    ASSERT_EQ(pushStructField(ctx, 0, findSymbol(ctx, "Nothing", -1)), kOk);
    // A Null default gives a null value, not an empty matrix.
    EXPECT_EQ(isNullValue(ctx, 0), 1);
}

TEST_F(Options, ReadingOptionsWithDefaults) {
    double value = 0;
    ASSERT_EQ(pushEmpty(ctx), kOk);
    // MaxIter has an empty list default, so the default argument 77 is used.
    EXPECT_EQ(getRealOption(ctx, 0, "MaxIter", kOptimisationOptions, 77, &value), kOk);
    EXPECT_EQ(value, 77);
    // AbsTol has a list default, 1e-10, which wins over the argument 5.
    EXPECT_EQ(getRealOption(ctx, 0, "AbsTol", kQuadratureOptions, 5, &value), kOk);
    EXPECT_EQ(value, 1e-10);
    EXPECT_EQ(getRealOption(ctx, 0, "Nope", kQuadratureOptions, 5, &value), kUndefField);
    uint8_t flag = 9;
    // With the options value [], a boolean option also takes its list default.
    EXPECT_EQ(getBooleanOption(ctx, 0, "OKIsDefault", kDialogOptions, 0, &flag), kOk);
    EXPECT_EQ(flag, 1);
    // Reading leaves the options value on the stack.
    EXPECT_EQ(ctx->descTop, 3);
    dropValues(ctx, 0, 1);

    // A struct whose field is set, one whose field is [], one without it.
    ASSERT_EQ(pushDouble(ctx, 2.5), kOk);
    // Packs the top value into a one-field struct named TolX.
    ASSERT_EQ(packValues(ctx, 1, 0, "TolX", 4), kOk);
    ASSERT_EQ(pushEmpty(ctx), kOk);
    ASSERT_EQ(packValues(ctx, 1, 1, "MaxIter", 7), kOk);
    EXPECT_EQ(getRealOption(ctx, 0, "TolX", kOptimisationOptions, 1, &value), kOk);
    EXPECT_EQ(value, 2.5);
    EXPECT_EQ(getRealOption(ctx, 0, "MaxIter", kOptimisationOptions, 1, &value), kOk);
    // The field is present but holds [], so the default argument 1 is returned.
    EXPECT_EQ(value, 1);
    EXPECT_EQ(getBooleanOption(ctx, 0, "Display", kOptimisationOptions, 1, &flag), kOk);
    EXPECT_EQ(flag, 0);  // a logical option's default is its list value
    EXPECT_EQ(ctx->descTop, 3);

    ASSERT_EQ(pushDouble(ctx, 4), kOk);
    // A plain number is not an options struct.
    EXPECT_EQ(pushOption(ctx, 0, "TolX", kOptimisationOptions), kWrongType);
}

TEST_F(Options, PopRealScalarOrDefault) {
    double value = 0;
    ASSERT_EQ(pushLogical(ctx, 1), kOk);
    // A logical true reads as 1, and the value is popped.
    EXPECT_EQ(popRealScalarOrDefault(ctx, 5, &value), kOk);
    EXPECT_EQ(value, 1);
    ASSERT_EQ(pushEmpty(ctx), kOk);
    // [] gives the default, and it is popped too, so the stack is empty.
    EXPECT_EQ(popRealScalarOrDefault(ctx, 5, &value), kOk);
    EXPECT_EQ(value, 5);
    EXPECT_EQ(ctx->descTop, 0);
    double* re = nullptr;
    ASSERT_EQ(pushMatrix(ctx, 1, 2, &re, nullptr), kOk);
    // A 1x2 row is not a scalar, and a struct is the wrong type.
    EXPECT_EQ(popRealScalarOrDefault(ctx, 5, &value), kBadSize);
    dropValues(ctx, 0, 1);
    ASSERT_EQ(pushEmptyStruct(ctx), kOk);
    EXPECT_EQ(popRealScalarOrDefault(ctx, 5, &value), kWrongType);
}

TEST_F(Options, CollectFoldsNamedOptionsIntoTheOptionsArgument) {
    // x, opts, TolX=1e-3, Foo=2 with where -2.
    ASSERT_EQ(pushDouble(ctx, 42), kOk);
    ASSERT_EQ(pushDouble(ctx, 7), kOk);
    ASSERT_EQ(packValues(ctx, 1, 0, "MaxIter", 7), kOk);
    ASSERT_EQ(pushKey(ctx, key("TolX")), kOk);
    ASSERT_EQ(pushDouble(ctx, 1e-3), kOk);
    ASSERT_EQ(pushKey(ctx, key("Foo")), kOk);
    ASSERT_EQ(pushDouble(ctx, 2), kOk);
    int32_t n = 6;
    // TolX is an option, so its pair moves into the struct. Foo is not, so its pair stays on top,
    // and n falls from 6 to 4.
    ASSERT_EQ(collectOptionArguments(ctx, &n, -2, 0, kOptimisationOptions), kOk);
    EXPECT_EQ(n, 4);
    double value = 0;
    ASSERT_EQ(getRealScalar(ctx, 0, &value), kOk);
    EXPECT_EQ(value, 2);
    const ValueDescriptor* k = descriptorAt(ctx, 1);
    EXPECT_EQ(k->flags & kFlagKey, kFlagKey);
    EXPECT_EQ(k->third, findSymbol(ctx, "Foo", -1));
    // From the top, the stack is 2, the Foo key, the struct, then 42.
    EXPECT_EQ(fieldNames(2), (std::vector<std::string>{"MaxIter", "TolX"}));
    ASSERT_EQ(getRealScalar(ctx, 3, &value), kOk);
    EXPECT_EQ(value, 42);
}

TEST_F(Options, CollectWithoutOptionsArgument) {
    ASSERT_EQ(pushDouble(ctx, 1), kOk);
    int32_t n = 1;
    // noCreate 1 with no options argument and no named options leaves n unchanged.
    ASSERT_EQ(collectOptionArguments(ctx, &n, -1, 1, kOptimisationOptions), kOk);
    EXPECT_EQ(n, 1);  // noCreate: nothing changes
    // noCreate 0 pushes a new empty struct, so n becomes 2.
    ASSERT_EQ(collectOptionArguments(ctx, &n, -1, 0, kOptimisationOptions), kOk);
    EXPECT_EQ(n, 2);
    EXPECT_TRUE(fieldNames(0).empty());
    dropValues(ctx, 0, 1);
    n = 1;

    // Trailing named options without an options argument go into a new
    // struct at their place.
    ASSERT_EQ(pushKey(ctx, key("TolX")), kOk);
    ASSERT_EQ(pushDouble(ctx, 0.25), kOk);
    n = 3;
    // The pair becomes a struct in its place, so n goes from 3 to 2 even with noCreate 1.
    ASSERT_EQ(collectOptionArguments(ctx, &n, -1, 1, kOptimisationOptions), kOk);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(fieldNames(0), (std::vector<std::string>{"TolX"}));
    dropValues(ctx, 0, 1);

    // With noCreate and a named argument that is no option nothing changes.
    ASSERT_EQ(pushKey(ctx, key("Foo")), kOk);
    ASSERT_EQ(pushDouble(ctx, 0.25), kOk);
    n = 3;
    ASSERT_EQ(collectOptionArguments(ctx, &n, -3, 1, kOptimisationOptions), kOk);
    EXPECT_EQ(n, 3);
    // Three values still remain, three descriptor entries each.
    EXPECT_EQ(ctx->descTop, 9);
}

TEST_F(Options, CollectSearchesForTheOptionsStruct) {
    ASSERT_EQ(pushDouble(ctx, 0.5), kOk);
    ASSERT_EQ(packValues(ctx, 1, 0, "TolX", 4), kOk);  // an options struct, deepest
    ASSERT_EQ(pushDouble(ctx, 1), kOk);
    ASSERT_EQ(packValues(ctx, 1, 0, "NotAnOption", 11), kOk);  // a struct, but no options struct
    ASSERT_EQ(pushKey(ctx, key("MaxIter")), kOk);
    ASSERT_EQ(pushDouble(ctx, 9), kOk);
    int32_t n = 4;
    // The deepest struct has an option field and the upper one does not, so the deeper one is
    // taken as the options argument.
    ASSERT_EQ(collectOptionArguments(ctx, &n, -4, 0, kOptimisationOptions), kOk);
    EXPECT_EQ(n, 2);
    // The options struct moved above the other struct and took MaxIter.
    EXPECT_EQ(fieldNames(0), (std::vector<std::string>{"TolX", "MaxIter"}));
    EXPECT_EQ(fieldNames(1), (std::vector<std::string>{"NotAnOption"}));
}

}  // namespace
}  // namespace kvx
