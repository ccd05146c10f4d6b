// The MathML renderer: typesets a small subset of presentation MathML.
//
// It knows nothing of fonts or devices: it measures and draws only through
// the callbacks of its `MathmlContext` and allocates only through the
// caller's allocator. Typesetting takes two passes over the same UTF-8 text
// with the XML tokenizer: the layout pass builds one `MathmlNode` per
// element in document order and computes every node's extent and position
// relative to its parent; the drawing pass parses the text again, visits
// the same nodes in the same order and draws them.
//
// One request: mathmlInitContext, set the callbacks, mathmlLayout, read
// node 0's box and set its x and y, mathmlDraw (which releases), or
// mathmlRelease alone. In boxes y grows upwards; bottom is negative below
// the baseline.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>

#include "lib/text/xml_parser.h"

namespace kvx {

struct MathmlBox {
    double x = 0;
    double y = 0;
    double bottom = 0;
    double top = 0;
    double width = 0;
};

struct MathmlColour {
    uint8_t r = 0, g = 0, b = 0;
};

// Element kinds; -1 for an element outside the vocabulary.
enum MathmlKind : int32_t {
    kMmlMath = 0, kMmlError, kMmlFenced, kMmlFrac, kMmlI, kMmlN, kMmlO, kMmlOver, kMmlPadded, kMmlPhantom,
    kMmlRoot, kMmlRow, kMmlS, kMmlSpace, kMmlSqrt, kMmlSub, kMmlSubsup, kMmlSup, kMmlTable, kMmlTd, kMmlText,
    kMmlTr, kMmlUnder, kMmlUnderover,
};

// Node flags.
constexpr uint32_t kMmlPhantomFlag = 1;
constexpr uint32_t kMmlColourFlag = 2;
constexpr uint32_t kMmlAccentFlag = 4;
constexpr uint32_t kMmlFenceFlag = 8;
constexpr uint32_t kMmlLargeOpFlag = 16;

// Operator classes of a one-character `mo`.
enum MathmlOperatorClass : int32_t {
    kMmlOrdinary = 0, kMmlPrime = 1, kMmlSeparator = 2, kMmlRelation = 3, kMmlPrefixSign = 4, kMmlInfixSign = 5,
    kMmlInvisibleComma = 6, kMmlInvisibleTimes = 7, kMmlDot = 10, kMmlApplyFunction = 11,
};

struct MathmlNode {
    int32_t kind;
    int32_t operatorClass;
    int32_t scriptLevel;
    uint32_t flags;
    double leftSpace;
    double rightSpace;
    double extraTop;
    double extraBottom;
    double scriptKern;
    int32_t alignLeft;
    int32_t alignRight;
    int32_t variant;  // 0 not given, 1 normal, 2 bold, 3 italic, 4 bold-italic
    MathmlColour colour;
    char16_t openFence;
    char16_t closeFence;
    int32_t stretchy;  // 0 not given, 1 "false", 2 "true"
    MathmlBox box;
    int32_t firstChild;
    int32_t nextSibling;
    int32_t childCount;
    int32_t siblingIndex;
};

struct MathmlContext;

struct MathmlParseState {
    MathmlContext* context;
    int32_t* stack;
    int32_t stackCapacity;
    int32_t depth;
    MathmlNode* nodes;
    int32_t nodeCapacity;
    int32_t count;
    int32_t next;  // drawing pass: the next node to visit
};

// Texts are UTF-8 (`utf8Callbacks`, lengths in bytes) or UTF-16 units.
using MathmlMeasureText = void (*)(const void* text, int32_t length, int32_t level, bool italic, bool bold,
                                   MathmlBox* box, void* data);
using MathmlDrawText = bool (*)(const void* text, int32_t length, int32_t level, bool italic, bool bold,
                                std::optional<MathmlColour> colour, double x, double y, void* data);
// Line code: the node's script level, or 1000 for the thin debug lines.
using MathmlDrawPolyline = bool (*)(const double* xs, const double* ys, int32_t n, int32_t lineCode,
                                    std::optional<MathmlColour> colour, bool filled, void* data);

struct MathmlContext {
    XmlParser parser;
    bool utf8Callbacks;
    bool plainText;
    MemoryReader reader;
    MathmlMeasureText measureMathText;
    MathmlDrawText drawMathText;
    MathmlDrawPolyline drawMathPolyline;
    MathmlDrawPolyline drawMathCurve;  // control points of cubic segments; null: flattened
    void* callbackData;
    void* (*allocate)(size_t size, void* data);
    void (*release)(void* memory, void* data);
    void* allocatorData;
    double pointUnit;
    double pixelUnit;
    double em0, em1;
    double rootMargin;
    bool showBoxes;
    bool showOrigins;
    MathmlParseState* state;
    char16_t* parserBuffer;
};

// The renderer's named entities (ends with a null name).
extern const XmlEntity kMathmlEntities[];

// Entry points.
void mathmlInitContext(MathmlContext* context);
// 0, 25 (no element), 30 (allocation) or the XML parser's code; `box`, when
// given, receives node 0's box (null on failure).
int mathmlLayout(MathmlContext* context, const char* text, int32_t length, MathmlBox** box);
int mathmlDraw(MathmlContext* context, const char* text, int32_t length);
void mathmlRelease(MathmlContext* context);

// Value parsers (UTF-16 values, NUL-terminated).
int32_t mathmlElementKind(const char16_t* name, int32_t length);
bool mathmlParseColor(const char16_t* value, MathmlColour* colour);
int32_t mathmlParseBoolean(const char16_t* value);
int32_t mathmlParseVariant(const char16_t* value);
double mathmlParseLength(MathmlContext* context, int32_t level, double reference, bool* absolute,
                         const char16_t* value);
void mathmlParseColumnAlign(const char16_t* value, int32_t* alignLeft, int32_t* alignRight);
int32_t mathmlOperatorClass(char16_t c, bool firstChild);
double mathmlMeasureEm(MathmlContext* context, int32_t level);
double mathmlFenceWidth(double em, double height);
// A UTF-8 copy from the caller's allocator (NUL-terminated), or null.
char* mathmlUtf16ToUtf8(MathmlContext* context, const char16_t* text, int32_t length, int32_t* outLength);

// Shared between the passes.
double mathmlEm(const MathmlContext* context, int32_t level);
// Measures UTF-16 text through the callback (converting when asked); false
// when the conversion's allocation fails.
bool mathmlMeasure(MathmlContext* context, const char16_t* text, int32_t length, int32_t level, bool italic,
                   bool bold, MathmlBox* box);
bool mathmlIsFence(char16_t c, int32_t stretchy);
bool mathmlIsLargeOperator(char16_t c);
double mathmlAccentHalfHeight(char16_t c);  // 0 when c is no accent
void mathmlTokenStyle(const MathmlNode& node, int32_t textLength, bool* italic, bool* bold);
bool mathmlIsTrimmed(char16_t c);

// Callbacks of the two passes (callback data: the parse state).
bool mathmlLayoutStartElement(const char16_t* name, int32_t length, const char16_t* attributes, bool empty,
                              void* state);
bool mathmlLayoutEndElement(const char16_t* name, int32_t length, bool empty, void* state);
bool mathmlLayoutText(char16_t* text, int32_t length, void* state);

}  // namespace kvx
