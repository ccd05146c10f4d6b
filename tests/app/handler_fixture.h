// A block with one application instance whose handlers are compiled from
// call texts, for tests of the handler engine and the built-ins handlers
// call: declared variables, KVX functions in the instance's library, a
// record stream built with the record builder, and helpers that run a
// handler and read variables back.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/model/instances.h"
#include "app/model/variable_names.h"
#include "app/model/variable_store.h"
#include "app/runtime/core_bindings.h"
#include "app/runtime/handler_engine.h"
#include "engine/services/library.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "record_builder.h"
#include "test_host.h"

namespace kvx::testing {

class HandlerFixture : public ::testing::Test {
protected:
    static constexpr int64_t kBlockBytes = int64_t{1} << 20;

    void SetUp() override {
        bindKvxCoreFunctions();
        ASSERT_EQ(host.create(kBlockBytes), 0);
        // Only the engine's slices end here: the run polls the host's cancel test.
        ctx()->cancelTest = nullptr;
        ASSERT_EQ(createInstance(block(), &id), 0);
        findInstanceRecord(id, block())->kind = kInstanceApplication;
        ASSERT_EQ(findOrCreateLibrary(libraryName().c_str(), -1, ctx(), true, &library), 0);
    }

    std::string libraryName() const { return "_HX_" + std::to_string(id); }
    AppBlockHeader* block() { return host.block(); }
    EngineContext* ctx() { return host.engine(); }
    VariableStoreHeader* store() { return variableStoreOf(block()); }
    InstanceRecord* instance() { return findInstanceRecord(id, block()); }

    int32_t declare(const char* name, int32_t flag = 0) {
        int32_t var = 0;
        EXPECT_EQ(addVariableName(name, variableNamesOf(block()), -1, &var), 0);
        EXPECT_EQ(declareVariable(id, store(), var, flag), 0);
        return var;
    }
    // KVX functions of the instance's library.
    void functions(const std::string& text) {
        LibraryText request;
        request.library = library;
        request.text = text.data();
        request.length = static_cast<int32_t>(text.size());
        ASSERT_EQ(compileLibraryText(request, ctx(), nullptr), 0);
    }
    void beginSection() { section = rb.section(id, library, "demo.hx"); }
    // A handler record; its descriptor's offset from the section record.
    int32_t handler(int32_t code, const std::vector<int32_t>& outputs, const std::string& call,
                    const std::vector<int32_t>& prefix = {}) {
        const int32_t pos = rb.compiled(block(), id, library, code, prefix, outputs, call);
        EXPECT_GE(pos, 0) << call;
        return pos + 2 + static_cast<int32_t>(prefix.size()) - section;
    }
    // The stream into the block and the variable set's undo levels laid out.
    void install() {
        ASSERT_TRUE(host.setRecordStream(rb.words));
        ASSERT_EQ(resetVariableSet(id, store()), 0);
    }

    HandlerRun top(int32_t offset, int32_t kind, const char* name) {
        HandlerRun run;
        run.id = id;
        run.offset = offset;
        run.kind = kind;
        run.kindName = name;
        return run;
    }
    int32_t run(const HandlerRun& r) { return runHandler(host.holder(), r); }

    void storeDouble(int32_t var, double x, int32_t back = 0) {
        ASSERT_EQ(pushDouble(ctx(), x), 0);
        ASSERT_EQ(storeVariableFromStack(block(), id, back, var, 0), 0);
        dropValues(ctx(), 0, 1);
    }
    bool has(int32_t var, int32_t back = 0) { return hasValue(store(), id, back, var); }
    // The real matrix on top as a row, popped.
    std::vector<double> popRow() {
        std::vector<double> out;
        int32_t rows = 0, cols = 0;
        double* re = nullptr;
        double* im = nullptr;
        if (getMatrix(ctx(), 0, &rows, &cols, &re, &im) == 0) out.assign(re, re + int64_t{rows} * cols);
        dropValues(ctx(), 0, 1);
        return out;
    }
    // The variable's real value as a row ([] when none).
    std::vector<double> row(int32_t var, int32_t back = 0) {
        if (!has(var, back)) return {};
        EXPECT_EQ(pushVariableValue(var, back, block(), id), 0);
        return popRow();
    }
    double scalar(int32_t var, int32_t back = 0) {
        const std::vector<double> r = row(var, back);
        return r.size() == 1 ? r[0] : -12345.0;
    }
    // A logical or numeric scalar as 0 or 1; -1 without a value.
    int32_t truth(int32_t var) {
        if (!has(var) || pushVariableValue(var, 0, block(), id) != 0) return -1;
        uint8_t b = 0;
        const int32_t status = getBooleanScalar(ctx(), 0, &b);
        dropValues(ctx(), 0, 1);
        return status == 0 ? b : -1;
    }
    // The text on top, popped (8-bit units).
    std::string popText() {
        std::string out;
        char16_t* text = nullptr;
        int32_t length = 0;
        if (isCharValue(ctx(), 0) && getCharArrayText(ctx(), 0, &text, &length) == 0)
            for (int32_t i = 0; i < length; ++i) out += static_cast<char>(text[i]);
        dropValues(ctx(), 0, 1);
        return out;
    }
    std::string text(int32_t var) {
        if (pushVariableValue(var, 0, block(), id) != 0) return "?";
        return popText();
    }

    TestHost host;
    RecordBuilder rb;
    int32_t id = -1;
    int32_t library = 0;
    int32_t section = 0;
};

}  // namespace kvx::testing
