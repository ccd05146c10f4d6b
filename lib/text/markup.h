// Light wiki markup (headings "=", lists "*" "#", tables "|", bold "**",
// links "[[" ...) turned into output text. The converter knows no output
// format of its own: every text it writes and every hook it calls comes from
// an output driver, a constant record of texts, numbers and callbacks. Driver
// texts are templates (writeMarkupTemplate) that can show the nesting level,
// the item number and the like.
//
// This header holds the driver record, the state of one conversion and the
// template writer with its expression evaluator. Nothing here allocates; the
// output goes into a buffer the caller owns.
#pragma once
#include <cstdint>

namespace kvx {

struct MarkupConversion;

// Block, list and inline hooks: (level, item number, begin 1 / end 0, markup
// text, source offset, source line, conversion, hook data). 0 continues,
// kMarkupStop ends the conversion normally, any other value fails with it.
using MarkupHook = int32_t (*)(int32_t level, int32_t item, int32_t begin, const char* markup,
                               int32_t sourceOffset, int32_t sourceLine, MarkupConversion* conversion,
                               void* data);
// Writes `length` bytes (a link target, or one character of text) in the
// driver's own encoding through the conversion's output; 0 or an error.
using MarkupEncoder = int32_t (*)(MarkupConversion* conversion, const char* text, int32_t length, void* data);
// Names the place in the current output line (`length` bytes) where it may
// be broken, or -1 to use the last blank.
using MarkupWrapPoint = int32_t (*)(const char* line, int32_t length, void* data);
// Told the source offset and line of the construct being converted.
using MarkupSourcePosition = int32_t (*)(MarkupConversion* conversion, int32_t offset, int32_t line, void* data);
// A plugin call "<<name argument>>" or a formula; 0 or an error.
using MarkupCall = int32_t (*)(MarkupConversion* conversion, const char* argument, int32_t length, void* data);
// Template variables "A" to "Z".
using MarkupVariable = int32_t (*)(char letter, const MarkupConversion* conversion, void* data);

struct MarkupPrefix {           // a table ends with a null prefix
  const char* prefix;
  const char* replacement;
};

struct MarkupPlugin {           // a table ends with a null name
  const char* name;
  int32_t flags;
  MarkupCall call;
  void* data;
};

struct MarkupAutoconversion {   // a table ends with a null callback
  MarkupCall call;
  void* data;
};

struct MarkupStyleTexts {
  const char* begin;
  const char* end;
};

// Inline style codes; the order of MarkupDriver::styles.
enum MarkupStyle : int32_t {
  kMarkupBold = 0, kMarkupItalic, kMarkupUnderline, kMarkupSuperscript, kMarkupSubscript,
  kMarkupMonospace, kMarkupUnformatted, kMarkupLink, kMarkupImage,
};

// A null text writes nothing and, for the optional texts (furtherDefinition,
// linkBetween, imageBetween), means "absent".
struct MarkupDriver {
  const char* softBreak;                 // a line end inside a paragraph
  int32_t indentPerLevel;                // spaces per nesting level
  int32_t defaultFontSize;               // points; template variable s
  char control;                          // template control character
  const char* documentBegin;
  const char* documentEnd;
  int32_t maxHeadingLevel;
  const char* headingBegin;
  const char* headingEnd;
  const char* paragraphBegin;
  const char* paragraphEnd;
  const char* lineBreak;                 // forced break "\\"
  const char* preBlockBegin;
  const char* preBlockEnd;
  const char* preLineBegin;
  const char* preLineEnd;
  int32_t nestListsInItems;              // list texts nested inside the enclosing item
  const char* bulletListBegin;
  const char* bulletListEnd;
  const char* bulletItemBegin;
  const char* bulletItemEnd;
  const char* numberedListBegin;
  const char* numberedListEnd;
  const char* numberedItemBegin;
  const char* numberedItemEnd;
  const char* definitionListBegin;
  const char* definitionListEnd;
  const char* termBegin;
  const char* termEnd;
  const char* furtherDefinition;         // before a further definition of the same term
  const char* definitionBegin;
  const char* definitionEnd;
  const char* indentBegin;
  const char* indentEnd;
  const char* indentParagraphBegin;
  const char* indentParagraphEnd;
  const char* tableBegin;
  const char* tableEnd;
  const char* rowBegin;
  const char* rowEnd;
  const char* headingCellBegin;
  const char* headingCellEnd;
  const char* cellBegin;
  const char* cellEnd;
  const char* horizontalRule;
  MarkupStyleTexts styles[6];            // bold, italic, underline, superscript, subscript, monospace
  const char* linkBegin;
  const char* linkEnd;
  const char* linkBetween;               // between target and link text
  int32_t linkTargetAfter;               // target written after the link text
  const char* imageBegin;
  const char* imageEnd;
  const char* imageBetween;              // between source and alternative text
  int32_t imageSourceAfter;              // source written after the alternative text
  int32_t noStyleInImage;
  const MarkupPrefix* linkPrefixes;
  MarkupEncoder linkEncoder;
  void* linkEncoderData;
  MarkupEncoder textEncoder;
  void* textEncoderData;
  MarkupEncoder preEncoder;
  void* preEncoderData;
  int32_t lineWidth;                     // -1: no wrapping
  MarkupWrapPoint wrapPoint;
  void* wrapPointData;
  MarkupSourcePosition sourcePosition;
  void* sourcePositionData;
  MarkupHook listHook;
  MarkupHook blockHook;
  MarkupHook inlineHook;
  void* hookData;
  const MarkupPlugin* plugins;
  MarkupCall formula;
  void* formulaData;
  const MarkupAutoconversion* autoconversions;
  MarkupVariable variable;
  void* variableData;
};

// The plain-text driver the shell's text window uses (without hooks), and the
// built-in default driver (indented lists, blank lines between blocks,
// wrapping at 70 columns).
extern const MarkupDriver kPlainMarkupDriver;
extern const MarkupDriver kDefaultMarkupDriver;

constexpr int32_t kMarkupOk = 0;
constexpr int32_t kMarkupFull = 1;        // output buffer too small
constexpr int32_t kMarkupStop = 3;        // from a hook: stop, result finished normally
constexpr int32_t kMarkupMalformed = 4;   // template expression
constexpr int32_t kMarkupTooDeep = 5;     // template parentheses beyond 16
constexpr int32_t kMarkupBadToken = 6;    // a token the parser state cannot take

constexpr int32_t kMarkupMaxNesting = 8;
constexpr int32_t kMarkupMaxParentheses = 16;
constexpr int32_t kMarkupMaxRepeat = 100;

// Open nesting levels, outermost first.
enum MarkupNestKind : int32_t {
  kNestBullets = 1, kNestTerm, kNestDefinition, kNestIndent, kNestTable, kNestTableHeading, kNestNumbers,
};

struct MarkupNest {
  MarkupNestKind kind;
  int32_t nextItem;                      // numbered lists: the next item's number
};

// The state of one conversion. The output is written from out[0] on; one
// byte of the capacity stays free for the terminating zero.
struct MarkupConversion {
  const MarkupDriver* driver = nullptr;
  char* out = nullptr;
  int32_t capacity = 0;
  int32_t position = 0;                  // bytes written
  int32_t characters = 0;                // UTF-16 units written
  int32_t column = 0;                    // output column (characters)
  int32_t lineStart = 0;                 // byte position where the output line began
  char endOfLine[3] = {'\n', 0, 0};      // at most two characters
  const char* source = nullptr;
  int32_t sourceLength = 0;
  int32_t sourcePosition = 0;
  int32_t sourceLine = 1;
  MarkupNest nest[kMarkupMaxNesting] = {};
  int32_t depth = 0;
  int32_t level = 0;                     // template variable l
  int32_t item = 0;                      // template variable i
  int32_t fontSize = 0;                  // template variable s
  // The converter's own bookkeeping (markup_blocks.cpp, markup_inline.cpp).
  int32_t block = 0;                     // the open leaf block (MarkupBlock)
  int32_t blockLevel = 0;
  int32_t blockItem = 0;
  bool rowOpen = false;
  int32_t styles[9] = {};                // open inline styles, oldest first
  int32_t styleCount = 0;
  int32_t linkTarget[2][2] = {};         // source offset and length: link, image
  bool pendingBlank = false;             // a blank run not yet written
  bool lineHasText = false;
  int32_t sections[10] = {};             // headings open as sections, by level
  int32_t headingCounters[2] = {};
  int32_t status = 0;                    // first failure, or kMarkupStop
};

// Converts `length` bytes of markup. `out` holds `capacity` bytes, at least
// twice the length: the markup is copied into its first half and the
// zero-terminated result, which *result then points to, written into the
// second. `endOfLine` is the text of a line end (at most two characters).
// A null driver is the built-in default one; a font size below 1 the
// driver's. *characters receives the characters written (UTF-16 units).
// Returns 0, kMarkupFull, kMarkupBadToken or a hook's error; a hook's
// kMarkupStop ends the conversion early and normally.
int32_t convertMarkup(char* out, const char* endOfLine, const char* markup, int32_t length, int32_t capacity,
                      const MarkupDriver* driver, int32_t fontSize, const char** result, int32_t* characters);

// Appends `length` bytes; false when they do not fit (the conversion then
// fails). Characters count UTF-8 lead and ASCII bytes, a four-byte lead as
// two. With a positive driver line width a line that grows past it is
// broken at its last blank.
bool writeMarkupOutput(MarkupConversion& conversion, const char* bytes, int32_t length);

// Expands a driver text (`length` -1: up to its zero) into the output:
//   %{expr}        the value in decimal ("-" for negative values); without
//                  its "}" nothing from here on is written
//   %%{expr}text%% the text, expanded once, value times (none for 0 or less,
//                  at most 100)
//   %Lc            the open nesting markers ("*" ";" ":" "|" "#") from the
//                  outermost; at the very end of the text copied literally
//   %c             anything else: copied with its following character
//   line feed      the end-of-line text; the column restarts at the
//                  current indentation
// A malformed or too deeply nested expression stands for 1. False when the
// output is full.
bool writeMarkupTemplate(MarkupConversion& conversion, const char* text, int32_t length, char control);

// Evaluates a template expression of `length` bytes into *value: decimal
// numbers, the variables L i l o p s x, "A".."Z" through the driver's
// callback, parentheses, and by increasing precedence "?:" (chaining right),
// "|", "&", "=", "!", "<", ">", "+" "-", "*" "/", left-associative, in
// wrapping 32-bit arithmetic. Returns 0, kMarkupMalformed (also a division
// by zero; *value is then 1) or kMarkupTooDeep.
int32_t evaluateTemplateExpression(const MarkupConversion& conversion, const char* text, int32_t length,
                                   int32_t* value);

}  // namespace kvx
