// The first pass: function header, variable table and statement records.
#include "engine/compiler/statements.h"

#include <cstring>

#include "engine/compiler/bytecode.h"
#include "engine/compiler/scanner.h"
#include "engine/context/context.h"
#include "engine/context/status.h"

namespace kvx {

namespace {

constexpr int32_t kHeaderWordsPerVariable = 17;  // 16 for the name, 1 spare for an input slot

// Rounds a byte count up to the next multiple of 4 so that each record body ends on a 32-bit word
// boundary; for example 5 becomes 8, 8 stays 8 and 0 stays 0.
int32_t paddedBytes(int32_t bytes) { return (bytes + 3) & ~3; }

// The lengths are compared first, so a slice that is only a prefix of the word does not match:
// "var" against "varargin" fails before memcmp runs.
bool nameIs(const char* text, int32_t length, const char* word) {
    return static_cast<size_t>(length) == std::strlen(word) && std::memcmp(text, word, static_cast<size_t>(length)) == 0;
}

// Used by the header parsers to reject each special argument name in a position where it is not
// allowed, and by addVariable to report what kind of name it entered.
int32_t specialNameOf(const char* text, int32_t length) {
    if (nameIs(text, length, "varargin")) return kVarargin;
    if (nameIs(text, length, "namedargin")) return kNamedargin;
    if (nameIs(text, length, "varargout")) return kVarargout;
    return kPlainName;
}

// Skips a quoted string starting at position (its opening quote).
int32_t skipQuoted(const char* text, int32_t length, int32_t p) {
    // A backslash makes the next character part of the string, so an escaped quote does not close
    // it.
    char quote = text[p++];
    while (p < length && text[p] != quote) p += (text[p] == '\\' && p + 1 < length) ? 2 : 1;
    // Returns the position just after the closing quote, or length when the string never closes.
    return p < length ? p + 1 : length;
}

// From p, the end of one item of a comma-separated list: the "," at bracket
// depth 0, an unmatched closing bracket, a line break when stopAtLineBreak,
// or length. Quoted strings are skipped whole; a quote after a name, ".",
// ")" or "]" is a transpose.
int32_t listItemEnd(const char* text, int32_t length, int32_t p, bool stopAtLineBreak) {
    // depth counts only brackets opened inside this item, so a closer met at depth 0 belongs to an
    // enclosing list and ends the item without being consumed.
    int32_t depth = 0;
    char previous = '\0';
    // With stopAtLineBreak set, an item cannot run past the end of its line, which is how a
    // default value is kept on one header line.
    while (p < length && !(stopAtLineBreak && isLineBreak(text[p]))) {
        const char c = text[p];
        // A double quote always opens a string, and a single quote does so only when it cannot be
        // a transpose. In "a', b" the quote follows "a" and is a transpose. In "f('x,y')" it
        // follows "(" and opens a string, so that comma separates nothing.
        if (c == '"' || (c == '\'' && !(isIdentifierChar(previous) || previous == '.' || previous == ')' ||
                                        previous == ']'))) {
            p = skipQuoted(text, length, p);
            previous = c;
            continue;
        }
        if (c == '(' || c == '[' || c == '{') {
            ++depth;
        } else if (c == ')' || c == ']' || c == '}') {
            // The unmatched closer is left for the caller. For example, the "]" closing "[x(1,2),
            // y]" ends the last target, and the ")" closing an input list ends a default value.
            if (depth == 0) break;
            --depth;
        } else if (c == ',' && depth == 0) {
            break;
        }
        previous = c;
        ++p;
    }
    return p;
}

// Statement keywords and the shape of what follows them.
enum class Shape { Expression, MayBeFollowed, MustEnd, Loop, Catch, Names };
// One row of the keyword table. word is matched at the start of a statement, kind is the record
// kind written for it, and shape picks the branch in parseKeywordStatement.
struct Keyword {
    const char* word;
    int32_t kind;
    Shape shape;
};
// parseStatement tries these rows in table order and takes the first word that matches.
constexpr Keyword kKeywords[] = {
    {"if", kRecordIf, Shape::Expression},
    {"elseif", kRecordElseif, Shape::Expression},
    {"else", kRecordElse, Shape::MayBeFollowed},
    {"end", kRecordEnd, Shape::MustEnd},
    {"switch", kRecordSwitch, Shape::Expression},
    {"case", kRecordCase, Shape::Expression},
    {"otherwise", kRecordOtherwise, Shape::MayBeFollowed},
    {"while", kRecordWhile, Shape::Expression},
    {"break", kRecordBreak, Shape::MustEnd},
    {"continue", kRecordContinue, Shape::MustEnd},
    {"for", kRecordFor, Shape::Loop},
    {"parfor", kRecordParfor, Shape::Loop},
    {"repeat", kRecordRepeat, Shape::MayBeFollowed},
    {"until", kRecordUntil, Shape::Expression},
    {"spmd", kRecordSpmd, Shape::MustEnd},
    {"return", kRecordReturn, Shape::MustEnd},
    {"try", kRecordTry, Shape::MayBeFollowed},
    {"catch", kRecordCatch, Shape::Catch},
    {"global", kRecordGlobal, Shape::Names},
    {"persistent", kRecordPersistent, Shape::Names},
};

// Holds the cursor, the line counters and the header state for one pass over source text. run
// drives the whole pass, appending statement records to records_ and, when a function is being
// split, filling vars_ and header_.
class FirstPass {
public:
    // isFunction_ is derived from a non-negative functionIndex. Both line counters start at
    // options.startLine, so reported lines are relative to where the text sits in its source.
    FirstPass(EngineContext* ctx, RecordBuffer* records, const char* text, int32_t length, HeaderBuffer* header,
              VariableTable* variables, const SplitOptions& options)
        : ctx_(ctx), records_(records), text_(text), length_(length), header_(header), vars_(variables),
          options_(options), isFunction_(options.functionIndex >= 0), line_(options.startLine),
          statementLine_(options.startLine) {}

    int32_t run(SplitResult* result);
    // Read after a failed run so that the error points at the line where the failing statement
    // began, not where scanning stopped.
    int32_t statementLine() const { return statementLine_; }

private:
    int32_t parseStatement();
    int32_t parseKeywordStatement(const Keyword& keyword);
    int32_t parseHeader(SplitResult* result);
    int32_t parseOutputs(char close);
    int32_t parseInputs();
    int32_t parseDefaultValue(int32_t variable);
    int32_t parseDefinition(SplitResult* result);
    int32_t parsePragma();
    void skipDefinition();
    int32_t finishHeader();
    int32_t enterTargets(const char* target, int32_t length);

    // Scans the statement at the position into a new record.
    int32_t scanRecord(int32_t kind, bool split, int32_t* targets);
    int32_t commandRecord();
    int32_t namesRecord(int32_t kind);
    int32_t addRecord(int32_t kind, int32_t count, const char* text1, int32_t length1, const char* text2,
                      int32_t length2);

    // Blanks and comments within the statement; false at its end (a line
    // break, which is then passed, the end of the text, or a separator).
    bool skipWithinStatement();
    // Because it only negates skipWithinStatement, calling it also consumes blanks, comments and
    // any line break that ends the statement.
    bool atStatementEnd();
    int32_t readName(int32_t* start, int32_t* length);

    EngineContext* ctx_;
    RecordBuffer* records_;
    const char* text_;
    int32_t length_;
    HeaderBuffer* header_;
    VariableTable* vars_;
    // A reference, so the SplitOptions must outlive the pass; splitFunctionSource keeps its own
    // argument alive for the whole run.
    const SplitOptions& options_;
    bool isFunction_;
    // Current line while scanning. The scanner helpers advance it whenever they pass a line break.
    int32_t line_;
    // Line on which the current statement began. It is stored in every record and reported on
    // error.
    int32_t statementLine_;
    // Byte offset into text_. Every helper reads and advances this one cursor.
    int32_t position_ = 0;
    // Together with recordSeen_, this allows exactly one header or definition, and only before any
    // record has been appended.
    bool headerSeen_ = false;
    bool recordSeen_ = false;
    // Set by a define. From then on scanRecord keeps displayed records displayed even when they
    // end in ";".
    bool constantDefinition_ = false;
    // kFunction* bits collected while parsing the header; finishHeader writes them to header word
    // 0.
    int32_t flags_ = 0;
    // Counts every input slot, "~" placeholders included. outputs_, by contrast, counts only named
    // outputs, because parseOutputs skips "~" without counting it.
    int32_t inputs_ = 0;
    int32_t outputs_ = 0;
    int32_t headerLine_ = 0;
};

// Separators are left in place rather than consumed, so callers can inspect them: scanRecord looks
// for ";" to make a record silent, and the header parsers read a "," as a list separator.
bool FirstPass::skipWithinStatement() {
    int32_t result = skipBlanks(ctx_, &position_, text_, length_, true, false, &line_);
    if (result == kSkippedStatementEnd) return false;
    return !(text_[position_] == ',' || text_[position_] == ';');
}

bool FirstPass::atStatementEnd() { return !skipWithinStatement(); }

// On success the name's start and length are returned and position_ moves past it. With no
// identifier at the cursor the result is kBadFunHeader, and a name over kMaxNameLength raises
// kNameTooLong.
int32_t FirstPass::readName(int32_t* start, int32_t* length) {
    int32_t n = identifierLength(text_, length_, position_);
    if (n == 0) return kBadFunHeader;
    if (n > kMaxNameLength) return raiseCompileError(ctx_, kNameTooLong, n, text_ + position_);
    *start = position_;
    position_ += n;
    *length = n;
    return kOk;
}

int32_t FirstPass::run(SplitResult* result) {
    // Caps the variable table so that every variable's kHeaderWordsPerVariable words fit in the
    // header. For example, a header capacity of 340 words allows 340 / 17 = 20, less
    // kCompiledFunctionFixedWords, and a negative result becomes 0.
    if (isFunction_) {
        int32_t byHeader = header_->capacity / kHeaderWordsPerVariable - kCompiledFunctionFixedWords;
        if (byHeader < 0) byHeader = 0;
        if (vars_->capacity > byHeader) vars_->capacity = byHeader;
        // Only a function starts with an empty table. Otherwise the entries already in the table
        // are kept, and new assignment targets are added after them.
        vars_->count = 0;
    }
    header_->length = 0;
    while (true) {
        // Calls skipBlanks again until a call no longer advances, so every run of blanks and
        // comments between statements is consumed before the next statement starts.
        for (;;) {
            int32_t before = position_;
            skipBlanks(ctx_, &position_, text_, length_, true, true, &line_);
            if (position_ == before) break;
        }
        if (position_ >= length_) break;
        // The statement's first line is recorded before parsing, so errors raised inside the parse
        // report that line through errorLine.
        statementLine_ = line_;
        if (ctx_) ctx_->errorLine = line_;
        const int32_t start = position_;
        // A header is accepted only while nothing else has been recorded in a function; a second
        // "function" later in the text falls through to the options below.
        const bool headerAllowed = isFunction_ && !headerSeen_ && !recordSeen_;
        if (matchKeyword(length_, text_, &position_, "function")) {
            if (headerAllowed) {
                int32_t status = parseHeader(result);
                if (status != kOk) return status;
                continue;
            }
            // Skipping takes precedence over stopping when both options are set.
            if (options_.skipFunctionDefinitions) {
                skipDefinition();
                continue;
            }
            if (options_.stopAtNextFunction) {
                // Rewinds to the "function" keyword so that result->endPosition points at the next
                // function for the caller.
                position_ = start;
                break;
            }
            return kUnexpectedFunHeader;
        }
        // "endfunction" ends the pass, but only in function text and only when nothing follows it
        // in the same statement.
        if (matchKeyword(length_, text_, &position_, "endfunction")) {
            if (!isFunction_) return kUnexpectedEndFunction;
            if (!atStatementEnd()) return kSyntaxErr;
            break;
        }
        if (matchKeyword(length_, text_, &position_, "define")) {
            if (headerAllowed) {
                int32_t status = parseDefinition(result);
                if (status != kOk) return status;
                continue;
            }
            if (options_.skipFunctionDefinitions) {
                // When skipStatement makes no progress, for example on an unmatched closer, one
                // character is stepped over so that the loop always advances.
                if (!skipStatement(ctx_, &position_, text_, length_, &line_) && position_ < length_) ++position_;
                continue;
            }
            if (options_.stopAtNextFunction) {
                position_ = start;
                break;
            }
            return kUnexpectedConstDef;
        }
        if (matchKeyword(length_, text_, &position_, "_pragma")) {
            int32_t status = parsePragma();
            if (status != kOk) return status;
            continue;
        }
        // In a function, any other statement before the header is an error.
        if (isFunction_ && !headerSeen_) return kExpectedFunHeader;
        int32_t status = parseStatement();
        if (status != kOk) return status;
    }
    if (isFunction_ && !headerSeen_) return kExpectedFunHeader;
    if (isFunction_) {
        int32_t status = finishHeader();
        if (status != kOk) return status;
    }
    // The stopping point is the end of the text, just past "endfunction", or the rewound
    // "function" keyword.
    result->endPosition = position_;
    result->line = line_;
    result->constantDefinition = constantDefinition_;
    return kOk;
}

int32_t FirstPass::parseStatement() {
    if (matchKeyword(length_, text_, &position_, "use") || matchKeyword(length_, text_, &position_, "useifexists")) {
        // The library manager reads the statement; its commas separate names.
        skipStatement(ctx_, &position_, text_, length_, &line_);
        // skipStatement stops at a comma, and this loop consumes each one as part of the same use
        // statement. So "use a, b; x = 1" skips "use a, b" and records only "x = 1".
        while (position_ < length_ && text_[position_] == ',') {
            ++position_;
            skipStatement(ctx_, &position_, text_, length_, &line_);
        }
        return kOk;
    }
    if (matchKeyword(length_, text_, &position_, "include") ||
        matchKeyword(length_, text_, &position_, "includeifexists"))
        return kIncludeNotPermitted;
    // These words are consumed and nothing is recorded, so the next iteration of run parses what
    // follows them: "private x = 1" records only "x = 1".
    if (matchKeyword(length_, text_, &position_, "public") || matchKeyword(length_, text_, &position_, "private") ||
        matchKeyword(length_, text_, &position_, "hideimplementation"))
        return kOk;  // the pass goes on with what follows the word
    for (const Keyword& keyword : kKeywords) {
        if (matchKeyword(length_, text_, &position_, keyword.word)) return parseKeywordStatement(keyword);
    }
    // The command-syntax check runs only after every keyword has failed to match, so a keyword is
    // never turned into a command call.
    if (isCommandSyntax(ctx_, text_, length_, position_)) return commandRecord();
    int32_t targets = 0;
    // Anything else is an expression or an assignment, split at its "=" and displayed unless it
    // ends in ";".
    return scanRecord(kRecordDisplayed, true, &targets);
}

int32_t FirstPass::parseKeywordStatement(const Keyword& keyword) {
    int32_t targets = 0;
    switch (keyword.shape) {
    // A keyword such as "if" standing alone yields kMissingExpr.
    case Shape::Expression:
        if (atStatementEnd()) return kMissingExpr;
        return scanRecord(keyword.kind, false, &targets);
    // No check follows the word, so the rest of the line is parsed as the next statement: "else x
    // = 1" records else and then "x = 1".
    case Shape::MayBeFollowed:
        return addRecord(keyword.kind, 0, nullptr, 0, nullptr, 0);
    case Shape::MustEnd:
        // Anything after the word is rejected: "break x" gives kUnexpectedExpr.
        if (!atStatementEnd()) return kUnexpectedExpr;
        return addRecord(keyword.kind, 0, nullptr, 0, nullptr, 0);
    case Shape::Loop:
        // The return value is ignored. This call only moves past blanks before the "target =
        // range" text is scanned with splitting on, and scanRecord then requires exactly one
        // target.
        skipWithinStatement();
        return scanRecord(keyword.kind, true, &targets);
    case Shape::Catch:
        // A bare "catch" gets an empty record. Otherwise its text is scanned unsplit, and
        // scanRecord decides whether it names a variable.
        if (atStatementEnd()) return addRecord(keyword.kind, 0, nullptr, 0, nullptr, 0);
        return scanRecord(keyword.kind, false, &targets);
    case Shape::Names:
        // "persistent" is valid only inside a function and only when a context is present and
        // accepts statement info; "global" has neither requirement.
        if (keyword.kind == kRecordPersistent) {
            if (!isFunction_) return kUnexpectedPersistent;
            if (!ctx_ || !emitStatementInfo(ctx_)) return kNotSupported;
        }
        return namesRecord(keyword.kind);
    }
    // Each shape above returns from its own case, so this line runs only for a shape value outside
    // the enum.
    return kNotSupported;
}

int32_t FirstPass::addRecord(int32_t kind, int32_t count, const char* text1, int32_t length1, const char* text2,
                             int32_t length2) {
    // When count is positive, text1 holds the target list, and its names are entered as variables
    // after the record is stored.
    int32_t status = appendRecord(records_, kind, statementLine_, count, text1, length1, text2, length2);
    if (status != kOk) return status;
    recordSeen_ = true;
    if (count > 0) return enterTargets(text1, length1);
    return kOk;
}

int32_t FirstPass::scanRecord(int32_t kind, bool split, int32_t* targets) {
    // Room is measured in words after reserving the record header. The statement is scanned
    // straight into the buffer, and the record counts as written only once records_->used advances
    // at the end, so every early return leaves the buffer's length unchanged.
    int32_t room = records_->capacity - records_->used - kRecordHeaderWords;
    if (room <= 0) return kCompOutOfMemory;
    uint32_t* record = records_->words + records_->used;
    char* buffer = reinterpret_cast<char*>(record + kRecordHeaderWords);
    ScannedStatement scanned;
    int32_t status = scanStatement(ctx_, text_, length_, &position_, buffer, room * 4, split, &scanned, &line_);
    if (status != kOk) return status;
    // With targets, the buffer holds the left text and then the right text starting at rightStart,
    // so the body ends at rightStart + rightLength. Without targets, only the left text is
    // present.
    int32_t end = scanned.targets > 0 ? scanned.rightStart + scanned.rightLength : scanned.leftLength;
    int32_t padded = paddedBytes(end);
    if (padded > room * 4) return kExprTooLarge;
    // The padding bytes are zeroed so that the body is fully defined up to its word boundary.
    std::memset(buffer + end, 0, static_cast<size_t>(padded - end));
    *targets = scanned.targets;

    int32_t count = scanned.targets;
    if (kind == kRecordFor || kind == kRecordParfor) {
        // A for or parfor must assign exactly one target; "for 1:3" or "for [a,b] = x" is
        // rejected.
        if (scanned.targets != 1) return kind == kRecordFor ? kBadForAssignment : kBadParforAssignment;
    } else if (kind == kRecordCatch) {
        // For a catch, the scanned text counts as one target only if it starts with an identifier,
        // so "catch err" enters err as a variable.
        count = identifierLength(buffer, scanned.leftLength, 0) > 0 ? 1 : 0;
    } else if (kind == kRecordDisplayed) {
        // A displayed statement followed by ";" becomes silent, unless a define has been parsed;
        // after a define it stays displayed.
        bool silent = position_ < length_ && text_[position_] == ';';
        if (silent && !constantDefinition_) kind = kRecordSilent;
    }
    // Header word layout: kind, start line, target count, left text length and right text length.
    // This is the layout appendRecord writes and readRecord decodes.
    record[0] = static_cast<uint32_t>(kind);
    record[1] = static_cast<uint32_t>(statementLine_);
    record[2] = static_cast<uint32_t>(count);
    record[3] = static_cast<uint32_t>(scanned.leftLength);
    // With no targets the right length is stored as 0, so readers see an empty second text.
    record[4] = static_cast<uint32_t>(scanned.targets > 0 ? scanned.rightLength : 0);
    records_->used += kRecordHeaderWords + padded / 4;
    recordSeen_ = true;
    if (count > 0) return enterTargets(buffer, scanned.leftLength);
    return kOk;
}

int32_t FirstPass::commandRecord() {
    // Builds a record in the same way as scanRecord, but the body is the call form produced by
    // convertCommandSyntax. Such a record never has targets.
    int32_t room = records_->capacity - records_->used - kRecordHeaderWords;
    if (room <= 0) return kCompOutOfMemory;
    uint32_t* record = records_->words + records_->used;
    char* buffer = reinterpret_cast<char*>(record + kRecordHeaderWords);
    int32_t written = 0;
    int32_t status = convertCommandSyntax(ctx_, text_, length_, &position_, buffer, room * 4, &written, &line_);
    if (status != kOk) return status;
    int32_t padded = paddedBytes(written);
    if (padded > room * 4) return kCompOutOfMemory;
    std::memset(buffer + written, 0, static_cast<size_t>(padded - written));
    // Like an expression, a command followed by ";" is recorded as silent.
    bool silent = position_ < length_ && text_[position_] == ';';
    record[0] = static_cast<uint32_t>(silent ? kRecordSilent : kRecordDisplayed);
    record[1] = static_cast<uint32_t>(statementLine_);
    record[2] = 0;
    record[3] = static_cast<uint32_t>(written);
    record[4] = 0;
    records_->used += kRecordHeaderWords + padded / 4;
    recordSeen_ = true;
    return kOk;
}

// Joins the listed names with commas into one body, so "global a b" stores "a,b" with a count of
// 2, and enterTargets then enters each name as a variable.
int32_t FirstPass::namesRecord(int32_t kind) {
    int32_t room = records_->capacity - records_->used - kRecordHeaderWords;
    if (room <= 0) return kCompOutOfMemory;
    uint32_t* record = records_->words + records_->used;
    char* buffer = reinterpret_cast<char*>(record + kRecordHeaderWords);
    int32_t written = 0, names = 0;
    while (skipWithinStatement()) {
        int32_t n = identifierLength(text_, length_, position_);
        // Anything other than a name in the list raises kUnrecognizedToken with the offending
        // character.
        if (n == 0) return raiseCompileError(ctx_, kUnrecognizedToken, static_cast<uint8_t>(text_[position_]), nullptr);
        // The + 1 reserves room for the comma that may precede the next name.
        if (written + n + 1 > room * 4) return kExprTooLarge;
        if (names > 0) buffer[written++] = ',';
        std::memcpy(buffer + written, text_ + position_, static_cast<size_t>(n));
        written += n;
        position_ += n;
        ++names;
    }
    int32_t padded = paddedBytes(written);
    if (padded > room * 4) return kExprTooLarge;
    std::memset(buffer + written, 0, static_cast<size_t>(padded - written));
    record[0] = static_cast<uint32_t>(kind);
    record[1] = static_cast<uint32_t>(statementLine_);
    record[2] = static_cast<uint32_t>(names);
    record[3] = static_cast<uint32_t>(written);
    record[4] = 0;
    records_->used += kRecordHeaderWords + padded / 4;
    recordSeen_ = true;
    // A "global" or "persistent" statement with no names still produces a record, with a count of
    // 0.
    return names > 0 ? enterTargets(buffer, written) : kOk;
}

// Enters the leading identifier of each comma-separated target.
int32_t FirstPass::enterTargets(const char* target, int32_t length) {
    // Inline code keeps no variables, so no variables are entered for its targets.
    if (options_.functionIndex == kInlineCodeIndex) return kOk;  // inline code keeps no variables
    int32_t q = 0;
    // One opening bracket is skipped, so the target text "[a, b]" enters both a and b.
    if (q < length && (target[q] == '[' || target[q] == '(')) ++q;
    while (q < length) {
        // "~" is a placeholder target and enters nothing.
        if (target[q] == '~') {
            ++q;
        } else if (isIdentifierStart(target[q])) {
            int32_t index = 0, special = 0;
            // Reuse is allowed here, so assigning the same name again yields its existing index;
            // addVariable also advances q past the name.
            int32_t status = addVariable(target, length, &q, vars_, false, false, &index, &special, ctx_);
            if (status != kOk) return status;
        }
        // The rest of the target: subscripts, fields and strings inside them.
        q = listItemEnd(target, length, q, false);
        if (q < length && target[q] == ',') {
            ++q;
        } else {
            break;
        }
    }
    return kOk;
}

// Accepts "name", "out = name", "[a, b] = name" or "(a, b) = name", then an optional "::part",
// then an optional input list in parentheses.
int32_t FirstPass::parseHeader(SplitResult* result) {
    headerLine_ = statementLine_;
    // A "function" with nothing after it yields kMissingFunName.
    if (atStatementEnd()) return kMissingFunName;
    int32_t nameStart = 0, nameLength = 0;
    char c = text_[position_];
    if (c == '[' || c == '(') {
        ++position_;
        int32_t status = parseOutputs(c == '[' ? ']' : ')');
        if (status != kOk) return status;
        // An output list must be followed by "=" and then the function name.
        if (!skipWithinStatement() || text_[position_] != '=') return kBadFunHeader;
        ++position_;
        if (!skipWithinStatement()) return kBadFunHeader;
        status = readName(&nameStart, &nameLength);
        if (status != kOk) return status;
    } else {
        int32_t status = readName(&nameStart, &nameLength);
        if (status != kOk) return status;
        // The position and line are saved so that the lookahead for "=" can be undone when the
        // first name turns out to be the function name.
        int32_t after = position_, afterLine = line_;
        // A single "=" (not "==") after the first name marks that name as the only output. For
        // example, "function r = f(x)" makes r the output and f the function name.
        if (skipWithinStatement() && text_[position_] == '=' &&
            !(position_ + 1 < length_ && text_[position_ + 1] == '=')) {
            // That name was the single output.
            int32_t special = specialNameOf(text_ + nameStart, nameLength);
            if (special == kVarargin) return kMisplacedVarargin;
            if (special == kNamedargin) return kMisplacedNamedargin;
            if (special == kVarargout) flags_ |= kFunctionVarargout;
            int32_t q = nameStart, index = 0;
            // reuseIsError is true, so each output name must be new to the table.
            status = addVariable(text_, length_, &q, vars_, true, false, &index, &special, ctx_);
            if (status != kOk) return status;
            outputs_ = 1;
            ++position_;
            if (!skipWithinStatement()) return kBadFunHeader;
            status = readName(&nameStart, &nameLength);
            if (status != kOk) return status;
        } else {
            // The lookahead is undone, so the "(" of an input list is seen next.
            position_ = after;
            line_ = afterLine;
        }
    }
    // A qualified name "a::b".
    if (position_ + 1 < length_ && text_[position_] == ':' && text_[position_ + 1] == ':') {
        position_ += 2;
        int32_t partStart = 0, partLength = 0;
        int32_t status = readName(&partStart, &partLength);
        if (status != kOk) return status;
        nameLength = position_ - nameStart;
    }
    result->nameStart = nameStart;
    result->nameLength = nameLength;
    // The header counts as seen before the inputs are parsed, so an error in the inputs is still
    // reported against a seen header.
    headerSeen_ = true;
    // Inputs are optional. Anything after the name other than "(" is an error, and after ")" the
    // statement must end.
    if (skipWithinStatement()) {
        if (text_[position_] != '(') return kBadFunHeader;
        ++position_;
        int32_t status = parseInputs();
        if (status != kOk) return status;
        if (!atStatementEnd()) return kBadFunHeader;
    }
    return kOk;
}

int32_t FirstPass::parseOutputs(char close) {
    bool varargoutSeen = false;
    // An empty list such as "[]" is accepted at once.
    if (skipWithinStatement() && text_[position_] == close) {
        ++position_;
        return kOk;
    }
    while (true) {
        if (!skipWithinStatement()) return kBadFunHeader;
        // varargout must be the last output: any item after it yields kMisplacedVarargout.
        if (varargoutSeen) return kMisplacedVarargout;
        if (text_[position_] == '~') {
            ++position_;
        } else {
            int32_t n = identifierLength(text_, length_, position_);
            if (n == 0) return kBadFunHeader;
            int32_t special = specialNameOf(text_ + position_, n);
            if (special == kVarargin) return kMisplacedVarargin;
            if (special == kNamedargin) return kMisplacedNamedargin;
            int32_t index = 0;
            int32_t status = addVariable(text_, length_, &position_, vars_, true, false, &index, &special, ctx_);
            if (status != kOk) return status;
            if (special == kVarargout) {
                varargoutSeen = true;
                flags_ |= kFunctionVarargout;
            }
            ++outputs_;
        }
        // Inside the list a "," makes skipWithinStatement return false, and it is consumed here as
        // a separator. So "[a b]" fails, because "b" is found where the closer should be, while
        // "[a, b]" passes.
        if (!skipWithinStatement()) {
            // A "," ends the statement only outside brackets; here it separates.
            if (position_ < length_ && text_[position_] == ',') {
                ++position_;
                continue;
            }
            return kBadFunHeader;
        }
        if (text_[position_] == close) {
            ++position_;
            return kOk;
        }
        return kBadFunHeader;
    }
}

int32_t FirstPass::parseInputs() {
    bool vararginSeen = false, namedarginSeen = false;
    // An empty list "()" is accepted at once.
    if (skipWithinStatement() && text_[position_] == ')') {
        ++position_;
        return kOk;
    }
    while (true) {
        if (!skipWithinStatement()) return kBadFunHeader;
        // Each input takes one header word after the fixed words. Parsing stops with an overflow
        // before a slot would fall past the header's capacity.
        if (kCompiledFunctionFixedWords + inputs_ >= header_->capacity) return kVarTableOverflow;
        int32_t index = -1;
        // A "~" input keeps index -1, which is stored as 0xFFFF in its slot. Like a name, it may
        // not follow varargin or namedargin.
        if (text_[position_] == '~') {
            if (namedarginSeen) return kMisplacedNamedargin;
            if (vararginSeen) return kMisplacedVarargin;
            ++position_;
        } else {
            int32_t n = identifierLength(text_, length_, position_);
            if (n == 0) return kBadFunHeader;
            int32_t special = specialNameOf(text_ + position_, n);
            // Placement rules: nothing may follow namedargin, varargout is never an input, and
            // only namedargin may follow varargin. "(a, varargin, namedargin)" passes, while
            // "(varargin, a)" yields kMisplacedVarargin.
            if (namedarginSeen) return kMisplacedNamedargin;
            if (special == kVarargout) return kMisplacedVarargout;
            if (vararginSeen && special != kNamedargin) return kMisplacedVarargin;
            // Reuse is not an error here, so an input may share a name with an output. Two inputs
            // with the same name are caught instead in finishHeader.
            int32_t status = addVariable(text_, length_, &position_, vars_, false, false, &index, &special, ctx_);
            if (status != kOk) return status;
            if (special == kVarargin) {
                vararginSeen = true;
                flags_ |= kFunctionVarargin;
            } else if (special == kNamedargin) {
                namedarginSeen = true;
                flags_ |= kFunctionNamedargin;
            }
        }
        // The slot holds the variable's index truncated to 16 bits, in input order.
        header_->words[kCompiledFunctionFixedWords + inputs_++] = static_cast<uint16_t>(index);
        bool more = skipWithinStatement();
        // Only a named input can take a default value, and only after a single "=" that is not
        // part of "==".
        if (more && index >= 0 && text_[position_] == '=' &&
            !(position_ + 1 < length_ && text_[position_ + 1] == '=')) {
            ++position_;
            int32_t status = parseDefaultValue(index);
            if (status != kOk) return status;
            more = skipWithinStatement();
        }
        if (!more) {
            // A "," makes skipWithinStatement report an end, so it is consumed here as the
            // separator between inputs.
            if (position_ < length_ && text_[position_] == ',') {
                ++position_;
                continue;
            }
            return kBadFunHeader;
        }
        if (text_[position_] == ')') {
            ++position_;
            return kOk;
        }
        return kBadFunHeader;
    }
}

// name = expression in the input list: if ~isdefined(name), name = expression, end.
int32_t FirstPass::parseDefaultValue(int32_t variable) {
    // Expands "n = 3" in an input list into three records ahead of the body: "if ~isdefined(n)", a
    // silent "n = 3" and "end".
    const char* name = vars_->name(variable);
    // strnlen is needed because a name that fills its slot has no terminating NUL.
    int32_t nameLength = static_cast<int32_t>(strnlen(name, kVariableNameBytes));
    if (!skipWithinStatement()) return kBadFunHeader;
    // The expression runs to the "," or ")" that ends the input.
    const int32_t end = listItemEnd(text_, length_, position_, true);
    // The default value must end at a "," or ")" on the same line; reaching the end of the text or
    // a line break is an error.
    if (end >= length_ || isLineBreak(text_[end])) return kBadFunHeader;

    // Holds at most kVariableNameBytes name bytes plus the 11 bytes of "~isdefined(" and the
    // closing ")".
    char condition[kVariableNameBytes + 16];
    int32_t conditionLength = 0;
    std::memcpy(condition, "~isdefined(", 11);
    conditionLength = 11;
    std::memcpy(condition + conditionLength, name, static_cast<size_t>(nameLength));
    conditionLength += nameLength;
    condition[conditionLength++] = ')';
    int32_t status = appendRecord(records_, kRecordIf, statementLine_, 0, condition, conditionLength, nullptr, 0);
    if (status != kOk) return status;

    // The assignment: text 1 the name, text 2 the scanned expression.
    int32_t room = records_->capacity - records_->used - kRecordHeaderWords;
    int32_t nameBytes = paddedBytes(nameLength);
    if (room * 4 <= nameBytes) return kCompOutOfMemory;
    uint32_t* record = records_->words + records_->used;
    char* buffer = reinterpret_cast<char*>(record + kRecordHeaderWords);
    std::memset(buffer, 0, static_cast<size_t>(nameBytes));
    std::memcpy(buffer, name, static_cast<size_t>(nameLength));
    ScannedStatement scanned;
    // end is passed as the text length, so the scanner cannot read past the "," or ")" that ends
    // this input.
    status = scanStatement(ctx_, text_, end, &position_, buffer + nameBytes, room * 4 - nameBytes, false, &scanned,
                           &line_);
    if (status != kOk) return status;
    // An empty default, as in "(n = )", is rejected.
    if (scanned.leftLength == 0) return kBadFunHeader;
    int32_t padded = paddedBytes(scanned.leftLength);
    if (nameBytes + padded > room * 4) return kExprTooLarge;
    std::memset(buffer + nameBytes + scanned.leftLength, 0, static_cast<size_t>(padded - scanned.leftLength));
    // The record has the same layout as one from appendRecord: the padded name first, then the
    // expression at nameBytes. Its target count is 1, and no enterTargets call is needed because
    // the input already exists.
    record[0] = kRecordSilent;
    record[1] = static_cast<uint32_t>(statementLine_);
    record[2] = 1;
    record[3] = static_cast<uint32_t>(nameLength);
    record[4] = static_cast<uint32_t>(scanned.leftLength);
    records_->used += kRecordHeaderWords + (nameBytes + padded) / 4;
    // The cursor returns to the separator so that parseInputs sees the "," or ")".
    position_ = end;
    return appendRecord(records_, kRecordEnd, statementLine_, 0, nullptr, 0, nullptr, 0);
}

// Parses "define NAME = expression". The name is reported through result and is not entered as a
// variable, and the expression is scanned unsplit into a displayed record.
int32_t FirstPass::parseDefinition(SplitResult* result) {
    headerLine_ = statementLine_;
    if (!skipWithinStatement()) return kBadDefinition;
    int32_t n = identifierLength(text_, length_, position_);
    if (n == 0) return kBadDefinition;
    if (n > kMaxNameLength) return raiseCompileError(ctx_, kNameTooLong, n, text_ + position_);
    result->nameStart = position_;
    result->nameLength = n;
    position_ += n;
    // The name must be followed by a single "=" and then an expression; "define X == 1" and
    // "define X =" are both rejected.
    if (!skipWithinStatement() || text_[position_] != '=' ||
        (position_ + 1 < length_ && text_[position_ + 1] == '='))
        return kBadDefinition;
    ++position_;
    if (atStatementEnd()) return kBadDefinition;
    headerSeen_ = true;
    // From here on, scanRecord keeps displayed statements displayed even when they end in ";".
    constantDefinition_ = true;
    flags_ |= kFunctionConstant;
    int32_t targets = 0;
    return scanRecord(kRecordDisplayed, false, &targets);
}

int32_t FirstPass::parsePragma() {
    // A pragma without a word is ignored and the pass goes on.
    if (atStatementEnd()) return kOk;
    int32_t n = identifierLength(text_, length_, position_);
    if (n == 0) return raiseCompileError(ctx_, kUnrecognizedToken, static_cast<uint8_t>(text_[position_]), nullptr);
    bool lineWord = nameIs(text_ + position_, n, "line");
    position_ += n;
    if (!skipWithinStatement()) return kOk;
    if (lineWord && isDigit(text_[position_])) {
        int64_t value = 0;
        while (position_ < length_ && isDigit(text_[position_])) {
            // Digits stop being added once the value reaches the cap, but the loop still consumes
            // all of them. The value is then clamped on the next line, so a long run of digits
            // cannot overflow.
            if (value < 0x3FFFFFFF) value = value * 10 + (text_[position_] - '0');
            ++position_;
        }
        line_ = static_cast<int32_t>(value > 0x3FFFFFFF ? 0x3FFFFFFF : value);
    }
    skipStatement(ctx_, &position_, text_, length_, &line_);
    return kOk;
}

// Skips a function definition in command text up to its "endfunction".
void FirstPass::skipDefinition() {
    // Skips statements until the first "endfunction" that begins a statement, consuming that word,
    // or until the end of the text.
    auto skipOne = [this]() {
        // A closing bracket that nothing opened stops skipStatement without
        // progress; step over it so that the pass always advances.
        if (!skipStatement(ctx_, &position_, text_, length_, &line_) && position_ < length_) {
            char c = text_[position_];
            // A separator is left in place for the skipBlanks loop to consume; any other stopping
            // character is stepped over.
            if (c != ',' && c != ';') ++position_;
        }
    };
    skipOne();
    while (position_ < length_) {
        for (;;) {
            int32_t before = position_;
            skipBlanks(ctx_, &position_, text_, length_, true, true, &line_);
            if (position_ == before) break;
        }
        if (position_ >= length_) return;
        if (matchKeyword(length_, text_, &position_, "endfunction")) return;
        skipOne();
    }
}

int32_t FirstPass::finishHeader() {
    // Two inputs naming the same variable.
    const uint16_t* inputs = header_->words + kCompiledFunctionFixedWords;
    // Compares every pair of input slots, so "(a, b, a)" yields kReusedVarName. Slots holding
    // 0xFFFF come from "~" inputs and are excluded, so several "~" inputs are allowed.
    for (int32_t i = 0; i < inputs_; ++i) {
        for (int32_t j = 0; j < i; ++j) {
            if (inputs[i] != 0xFFFF && inputs[i] == inputs[j]) return kReusedVarName;
        }
    }
    // Computes the total header size from the flags, the input count and the variable count, and
    // rejects a header that would exceed capacity.
    int32_t words = compiledHeaderWords(flags_, inputs_, vars_->count);
    if (words > header_->capacity) return kVarTableOverflow;
    // Fixed words: flags, variable count, input count, named output count and header line. The
    // input slots follow them, and then the variable names.
    header_->words[0] = static_cast<uint16_t>(flags_);
    header_->words[1] = static_cast<uint16_t>(vars_->count);
    header_->words[2] = static_cast<uint16_t>(inputs_);
    header_->words[3] = static_cast<uint16_t>(outputs_);
    header_->words[4] = static_cast<uint16_t>(headerLine_);
    // The variable names are copied as whole kVariableNameBytes slots, NUL padding included.
    std::memcpy(header_->words + kCompiledFunctionFixedWords + inputs_, vars_->names,
                static_cast<size_t>(vars_->count) * kVariableNameBytes);
    header_->length = words;
    return kOk;
}

}  // namespace

namespace {

// FNV-1a over the name's characters.
uint32_t hashName(const char* text, int32_t length) {
    // Uses the 32-bit FNV offset basis and prime.
    uint32_t h = 2166136261u;
    for (int32_t i = 0; i < length; ++i) h = (h ^ static_cast<uint8_t>(text[i])) * 16777619u;
    return h;
}

// Name slots are NUL-padded. A stored "abc" compared with "ab" matches on memcmp, then fails
// because name[2] is 'c', not NUL. A name that fills its slot has no NUL, so it matches at full
// length without that check.
bool nameIs(const VariableTable& table, int32_t i, const char* text, int32_t length) {
    const char* name = table.name(i);
    return std::memcmp(name, text, static_cast<size_t>(length)) == 0 &&
           (length == kVariableNameBytes || name[length] == '\0');
}

// Linear probing from the hash. A slot holds index + 1, so 0 marks an empty slot. The slot array
// has at least twice as many entries as the table's capacity, so an empty slot is always found.
void indexName(VariableTable* table, int32_t i) {
    const char* name = table->name(i);
    const int32_t length = static_cast<int32_t>(strnlen(name, kVariableNameBytes));
    // strnlen over the stored name gives the same length, and therefore the same hash, that
    // findVariable computes from the text being looked up.
    uint32_t at = hashName(name, length) & static_cast<uint32_t>(table->slotMask);
    while (table->slots[at] != 0) at = (at + 1) & static_cast<uint32_t>(table->slotMask);
    table->slots[at] = i + 1;
}

}  // namespace

// Returns the smallest power of two that is at least 16 and at least twice the capacity: a
// capacity of 5 gives 16, and 20 gives 64. Being a power of two lets slotMask = words - 1 wrap the
// probes.
int64_t variableIndexWords(int32_t capacity) {
    int64_t slots = 16;
    while (slots < 2 * int64_t{capacity}) slots *= 2;
    return slots;
}

// space must hold variableIndexWords(capacity) words. The index is rebuilt from the names already
// in the table, and addVariable keeps it current afterwards.
void indexVariables(VariableTable* table, int32_t* space) {
    const int64_t words = variableIndexWords(table->capacity);
    std::memset(space, 0, static_cast<size_t>(words) * 4);
    table->slots = space;
    table->slotMask = static_cast<int32_t>(words - 1);
    for (int32_t i = 0; i < table->count; ++i) indexName(table, i);
}

int32_t findVariable(const VariableTable& table, const char* text, int32_t length) {
    // Lengths outside 1..kVariableNameBytes, or a table with no names, find nothing.
    if (length <= 0 || length > kVariableNameBytes || table.names == nullptr) return -1;
    if (table.slots != nullptr) {
        // Probing stops at the first empty slot. Because no entry is ever removed, a name that is
        // absent from its probe chain is absent from the table.
        for (uint32_t at = hashName(text, length) & static_cast<uint32_t>(table.slotMask);;
             at = (at + 1) & static_cast<uint32_t>(table.slotMask)) {
            const int32_t entry = table.slots[at];
            if (entry == 0) return -1;
            if (nameIs(table, entry - 1, text, length)) return entry - 1;
        }
    }
    // Without an index, the names are searched in order of insertion.
    for (int32_t i = 0; i < table.count; ++i)
        if (nameIs(table, i, text, length)) return i;
    return -1;
}

int32_t addVariable(const char* text, int32_t length, int32_t* position, VariableTable* table, bool reuseIsError,
                    bool tildeAllowed, int32_t* index, int32_t* special, EngineContext* ctx) {
    int32_t p = *position;
    // Only when tildeAllowed is set, "~" is consumed and reported as index -1 with a plain name.
    if (tildeAllowed && p < length && text[p] == '~') {
        *index = -1;
        if (special) *special = kPlainName;
        *position = p + 1;
        return kOk;
    }
    int32_t n = identifierLength(text, length, p);
    if (n == 0) return kBadVarName;
    // A missing table raises kVarNotFound, so callers without a table cannot create variables.
    if (table == nullptr || table->names == nullptr) return raiseCompileError(ctx, kVarNotFound, n, text + p);
    if (n > kMaxNameLength) return raiseCompileError(ctx, kNameTooLong, n, text + p);
    if (special) *special = specialNameOf(text + p, n);
    int32_t existing = findVariable(*table, text + p, n);
    if (existing >= 0) {
        // With reuseIsError set, an existing name is an error; otherwise its index is returned and
        // nothing is added.
        if (reuseIsError) return kReusedVarName;
        *index = existing;
    } else {
        // A table with zero capacity can only look names up, so a new name there is reported as
        // not found.
        if (table->capacity < 1) return raiseCompileError(ctx, kVarNotFound, n, text + p);
        if (table->count >= table->capacity || table->count >= kMaxVariables) return kVarTableOverflow;
        char* slot = table->names + kVariableNameBytes * static_cast<int64_t>(table->count);
        // The slot is zero-filled first, so shorter names are NUL-padded, as nameIs and strnlen
        // require.
        std::memset(slot, 0, kVariableNameBytes);
        std::memcpy(slot, text + p, static_cast<size_t>(n));
        *index = table->count++;
        // The new name is added to the hash index when one exists, so later lookups by hash find
        // it.
        if (table->slots != nullptr) indexName(table, *index);
    }
    *position = p + n;
    return kOk;
}

// Writes the header words, then text1 padded to a word boundary, then text2 padded the same way.
// Lengths of 5 and 3 give 8 + 4 bytes, which is 3 words after the header. Nothing is written when
// the record does not fit.
int32_t appendRecord(RecordBuffer* records, int32_t kind, int32_t line, int32_t count, const char* text1,
                     int32_t length1, const char* text2, int32_t length2) {
    int32_t bytes1 = paddedBytes(length1), bytes2 = paddedBytes(length2);
    // The word count is computed in 64 bits so that large lengths cannot overflow before the
    // capacity check.
    int64_t words = kRecordHeaderWords + (int64_t{bytes1} + bytes2) / 4;
    if (records->used + words > records->capacity) return kCompOutOfMemory;
    uint32_t* record = records->words + records->used;
    record[0] = static_cast<uint32_t>(kind);
    record[1] = static_cast<uint32_t>(line);
    record[2] = static_cast<uint32_t>(count);
    record[3] = static_cast<uint32_t>(length1);
    record[4] = static_cast<uint32_t>(length2);
    char* body = reinterpret_cast<char*>(record + kRecordHeaderWords);
    std::memset(body, 0, static_cast<size_t>(bytes1 + bytes2));
    if (length1 > 0) std::memcpy(body, text1, static_cast<size_t>(length1));
    if (length2 > 0) std::memcpy(body + bytes1, text2, static_cast<size_t>(length2));
    records->used += static_cast<int32_t>(words);
    return kOk;
}

// Decodes the record at *offset and advances *offset past it, so repeated calls starting from 0
// walk the buffer. It returns false at the end or when a header's lengths would run past used.
bool readRecord(const RecordBuffer& records, int32_t* offset, StatementRecord* out) {
    int32_t at = *offset;
    if (at < 0 || at + kRecordHeaderWords > records.used) return false;
    const uint32_t* record = records.words + at;
    int32_t length1 = static_cast<int32_t>(record[3]), length2 = static_cast<int32_t>(record[4]);
    if (length1 < 0 || length2 < 0) return false;
    // Recomputes the record's size from its stored lengths, using the same padding as
    // appendRecord, so that a header with bad lengths is never read past the used part of the
    // buffer.
    int64_t words = kRecordHeaderWords + (int64_t{paddedBytes(length1)} + paddedBytes(length2)) / 4;
    if (at + words > records.used) return false;
    const char* body = reinterpret_cast<const char*>(record + kRecordHeaderWords);
    *out = {static_cast<int32_t>(record[0]), static_cast<int32_t>(record[1]), static_cast<int32_t>(record[2]),
            body, length1, body + paddedBytes(length1), length2};
    *offset = at + static_cast<int32_t>(words);
    return true;
}

int32_t splitFunctionSource(EngineContext* ctx, RecordBuffer* records, const char* text, int32_t length,
                            HeaderBuffer* header, VariableTable* variables, const SplitOptions& options,
                            SplitResult* result) {
    FirstPass pass(ctx, records, text, length, header, variables, options);
    int32_t status = pass.run(result);
    // On failure errorLine is overwritten with the line where the failing statement began,
    // replacing any line set while scanning.
    if (status != kOk && ctx) ctx->errorLine = pass.statementLine();
    return status;
}

}  // namespace kvx
