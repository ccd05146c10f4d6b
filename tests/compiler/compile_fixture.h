// Compiles KVX text in a fresh engine and returns the code as disassembled
// lines (mnemonic and operands, no positions).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/compiler/bytecode.h"
#include "engine/compiler/compiler.h"
#include "engine/context/context.h"
#include "engine/context/status.h"
#include "engine_fixture.h"

namespace kvx::testing {

// Level becomes the context's optimisationLevel. Wanted is passed unchanged to the request.
// inlineCode selects kInlineCodeIndex and an errorFunction of -2. Capacity is the size of the code
// buffer in words.
struct CompileOptions {
    int32_t level = 1;
    bool function = false;       // the text starts with a function header
    bool markers = false;        // emitStatementInfo
    bool libraryCode = true;     // unknown names become calls by name
    bool ans = false;            // workspace whose variable 0 is "ans"
    int32_t wanted = 0;
    bool inlineCode = false;
    bool wideStrings = false;
    bool discardAssertions = false;
    int32_t capacity = 1 << 17;
    std::vector<std::string> variables;  // workspace variables known before the text
};

// Status is kOk or an error code, and line is the context's errorLine. Words hold the header and
// the code, and code holds the disassembly from headerWords onward.
struct Compiled {
    int32_t status = -1;
    int32_t line = 0;
    std::vector<std::string> code;  // one instruction a line
    std::vector<uint16_t> words;
    int32_t headerWords = 0;
    std::string text() const {
        std::string all;
        for (const std::string& s : code) all += s + "\n";
        return all;
    }
};

class CompilerFixture {
public:
    CompilerFixture() : block_(8 << 20) { ctx_ = block_.create(); }
    EngineContext* ctx() { return ctx_; }

    // Every engine option is set again on each call, so settings from an earlier compile on the
    // same context never carry over.
    Compiled compile(const std::string& source, const CompileOptions& options = {}) {
        Compiled out;
        ctx_->optimisationLevel = static_cast<uint8_t>(options.level);
        ctx_->compilerOption[0] = options.markers ? 1 : 0;
        ctx_->compilerOption[1] = options.wideStrings ? 1 : 0;
        ctx_->discardAssertions = options.discardAssertions ? 1 : 0;
        std::vector<uint16_t> code(static_cast<size_t>(options.capacity));
        // The workspace has 64 slots of 32 bytes. Zero fill ends every name shorter than 32
        // characters, since std::string::copy adds no terminator.
        names_.assign(64 * 32, '\0');
        VariableTable workspace{names_.data(), 0, 64};
        // With ans, "ans" takes slot 0, so listed variables start at index 1 instead of 0.
        if (options.ans) {
            names_[0] = 'a';
            names_[1] = 'n';
            names_[2] = 's';
            workspace.count = 1;
        }
        for (const std::string& name : options.variables) {
            name.copy(names_.data() + 32 * workspace.count, 32);
            ++workspace.count;
        }
        CompileRequest request;
        request.text = source.data();
        request.length = static_cast<int32_t>(source.size());
        request.code = code.data();
        request.capacity = options.capacity;
        // Function text gets index 0 and no workspace. Inline code and command text compile
        // against the workspace, and errorFunction below follows the same choice (0, -2 or -1).
        request.functionIndex =
            options.function ? 0 : options.inlineCode ? kInlineCodeIndex : kCommandTextIndex;
        request.variables = options.function ? nullptr : &workspace;
        request.libraryCode = options.libraryCode;
        request.ansRule = options.ans;
        request.wanted = options.wanted;
        ctx_->errorFunction = options.function ? 0 : options.inlineCode ? -2 : -1;
        CompileResult result;
        out.status = compileFunction(ctx_, request, &result);
        out.line = ctx_->errorLine;
        // On failure only status and line are filled; words and code stay empty.
        if (out.status != kOk) return out;
        out.headerWords = result.headerWords;
        out.words.assign(code.begin(), code.begin() + result.length);
        // disassembleInstruction returns the words it used, or a negative value when the
        // instruction would run past result.length. In that case "<truncated>" ends the listing.
        for (int32_t at = result.headerWords; at < result.length;) {
            char line[512];
            int32_t n = disassembleInstruction(code.data() + at, result.length - at, line, sizeof line);
            if (n < 0) {
                out.code.push_back("<truncated>");
                break;
            }
            out.code.push_back(line);
            at += n;
        }
        return out;
    }

private:
    Block block_;
    EngineContext* ctx_ = nullptr;
    std::vector<char> names_;
};

// Lines joined with "; " for compact expectations.
inline std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) all += "; ";
        all += lines[i];
    }
    return all;
}

}  // namespace kvx::testing
