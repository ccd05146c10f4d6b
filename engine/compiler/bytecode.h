// KVX bytecode: the instruction encoding, the opcode numbering and the
// read-only tables that describe the instruction set (OpcodeInfo), the core
// functions (CoreFunctionEntry) and the operators (OperatorEntry), and the
// layout of a compiled function.
//
// Code is an array of 16-bit words. An instruction is an opcode word followed
// by its operand words; opcodes 0..359 are engine opcodes, 360 + k calls the
// registered table function with global index k (operands nargin, nargout).
#pragma once
#include <cstdint>
#include <cstring>

#include "engine/services/tables.h"  // kFirstTableOpcode: 360 + k calls registered table function k

namespace kvx {

struct EngineContext;

enum Opcode : int32_t {
    kOpNop = 0,
    kOpPush0 = 1,
    kOpPush1 = 2,
    kOpPushj = 3,
    kOpPushpi = 4,
    kOpPushgoldenratio = 5,
    kOpPushinf = 6,
    kOpPushnan = 7,
    kOpRealmin = 8,
    kOpRealmax = 9,
    kOpFlintmax = 10,
    kOpEps = 11,
    kOpNull = 12,
    kOpPushtrue = 13,
    kOpPushfalse = 14,
    kOpPushrealint = 15,
    kOpPushintimag = 16,
    kOpPushreal = 17,
    kOpPushimag = 18,
    kOpPushsinglereal = 19,
    kOpPushsingleimag = 20,
    kOpPushint8 = 21,
    kOpPushint16 = 22,
    kOpPushint32 = 23,
    kOpPushuint8 = 24,
    kOpPushuint16 = 25,
    kOpPushuint32 = 26,
    kOpPushint32l = 27,
    kOpPushuint32l = 28,
    kOpPushint64 = 29,
    kOpPushuint64 = 30,
    kOpPushint64l = 31,
    kOpPushuint64l = 32,
    kOpPushintrange = 33,
    kOpPushstring = 34,
    kOpPushwstring = 35,
    kOpPushuint8array = 36,
    kOpPushvoid = 37,
    kOpPushkey = 38,
    kOpDispstring = 39,
    kOpDispwstring = 40,
    kOpPop = 41,
    kOpPickn = 42,
    kOpRolln = 43,
    kOpShow = 44,
    kOpRat = 45,
    kOpFormat = 46,
    kOpSprintf = 47,
    kOpFprintf = 48,
    kOpSscanf = 49,
    kOpFscanf = 50,
    kOpFgetl = 51,
    kOpFgets = 52,
    kOpFread = 53,
    kOpSread = 54,
    kOpFwrite = 55,
    kOpSwrite = 56,
    kOpBwrite = 57,
    kOpFclose = 58,
    kOpRedirect = 59,
    kOpFflush = 60,
    kOpFseek = 61,
    kOpFrewind = 62,
    kOpFtell = 63,
    kOpFeof = 64,
    kOpClc = 65,
    kOpPushemptya = 66,
    kOpHorzcat = 67,
    kOpVertcat = 68,
    kOpCat = 69,
    kOpStructmerge = 70,
    kOpMakelist = 71,
    kOpAddtolist = 72,
    kOpPrependtolist = 73,
    kOpJoin = 74,
    kOpCell = 75,
    kOpNdims = 76,
    kOpSize = 77,
    kOpLength = 78,
    kOpNumel = 79,
    kOpReshape = 80,
    kOpSqueeze = 81,
    kOpPermute = 82,
    kOpIpermute = 83,
    kOpZeros = 84,
    kOpOnes = 85,
    kOpEye = 86,
    kOpRand = 87,
    kOpRandn = 88,
    kOpRandi = 89,
    kOpRng = 90,
    kOpMagic = 91,
    kOpColon = 92,
    kOpSub2ind = 93,
    kOpInd2sub = 94,
    kOpGlobal = 95,
    kOpClear = 96,
    kOpGetvar = 97,
    kOpSubsref = 98,
    kOpSetvar = 99,
    kOpSubsasgn = 100,
    kOpShowvar = 101,
    kOpSetshowvar = 102,
    kOpShowwithvarname = 103,
    kOpInc = 104,
    kOpDec = 105,
    kOpClearop = 106,
    kOpExtractfield = 107,
    kOpExtractindfield = 108,
    kOpExtractmat = 109,
    kOpExtractlistel = 110,
    kOpExtractstructarrayel = 111,
    kOpExtractstructarrayelind = 112,
    kOpGetexprbeg = 113,
    kOpGetexprend = 114,
    kOpGetexprmatrixrow = 115,
    kOpGetexprmatrixcol = 116,
    kOpPushvarrefget = 117,
    kOpPushvarrefset = 118,
    kOpGetvarfromref = 119,
    kOpGetvarindfromref = 120,
    kOpSetvarfromref = 121,
    kOpSetvarindfromref = 122,
    kOpNargin = 123,
    kOpNargout = 124,
    kOpDeal = 125,
    kOpVar2struct = 126,
    kOpUplus = 127,
    kOpUminus = 128,
    kOpConj = 129,
    kOpComplex = 130,
    kOpReal = 131,
    kOpImag = 132,
    kOpAbs = 133,
    kOpAngle = 134,
    kOpSign = 135,
    kOpCtranspose = 136,
    kOpTranspose = 137,
    kOpFliplr = 138,
    kOpFlipud = 139,
    kOpFlipdim = 140,
    kOpRot90 = 141,
    kOpSort = 142,
    kOpUnique = 143,
    kOpUnion = 144,
    kOpIntersect = 145,
    kOpSetdiff = 146,
    kOpSetxor = 147,
    kOpIsmember = 148,
    kOpFix = 149,
    kOpFloor = 150,
    kOpCeil = 151,
    kOpRound = 152,
    kOpRoundn = 153,
    kOpExp = 154,
    kOpExpm1 = 155,
    kOpLog = 156,
    kOpLog10 = 157,
    kOpLog1p = 158,
    kOpLog2 = 159,
    kOpReallog = 160,
    kOpSin = 161,
    kOpCos = 162,
    kOpTan = 163,
    kOpSec = 164,
    kOpCsc = 165,
    kOpCot = 166,
    kOpSinh = 167,
    kOpCosh = 168,
    kOpTanh = 169,
    kOpSech = 170,
    kOpCsch = 171,
    kOpCoth = 172,
    kOpAsin = 173,
    kOpAcos = 174,
    kOpAtan = 175,
    kOpAsec = 176,
    kOpAcsc = 177,
    kOpAcot = 178,
    kOpAtan2 = 179,
    kOpAsinh = 180,
    kOpAcosh = 181,
    kOpAtanh = 182,
    kOpAsech = 183,
    kOpAcsch = 184,
    kOpAcoth = 185,
    kOpSinc = 186,
    kOpSqrt = 187,
    kOpRealsqrt = 188,
    kOpDet = 189,
    kOpSum = 190,
    kOpProd = 191,
    kOpMean = 192,
    kOpMedian = 193,
    kOpVar = 194,
    kOpStd = 195,
    kOpMoment = 196,
    kOpSkewness = 197,
    kOpKurtosis = 198,
    kOpCov = 199,
    kOpCumsum = 200,
    kOpCumprod = 201,
    kOpCummax = 202,
    kOpCummin = 203,
    kOpDiag = 204,
    kOpTril = 205,
    kOpTriu = 206,
    kOpRepmat = 207,
    kOpNdgrid = 208,
    kOpMeshgrid = 209,
    kOpLinspace = 210,
    kOpLogspace = 211,
    kOpTrace = 212,
    kOpDiff = 213,
    kOpKron = 214,
    kOpIschar = 215,
    kOpSetstr = 216,
    kOpChar = 217,
    kOpDouble = 218,
    kOpSingle = 219,
    kOpInt8 = 220,
    kOpInt16 = 221,
    kOpInt32 = 222,
    kOpUint8 = 223,
    kOpUint16 = 224,
    kOpUint32 = 225,
    kOpInt64 = 226,
    kOpUint64 = 227,
    kOpIsnumeric = 228,
    kOpIsfloat = 229,
    kOpIsinteger = 230,
    kOpIsscalar = 231,
    kOpIsvector = 232,
    kOpIscolumn = 233,
    kOpIsrow = 234,
    kOpIsmatrix = 235,
    kOpSwapbytes = 236,
    kOpCast = 237,
    kOpTypecast = 238,
    kOpIsletter = 239,
    kOpIsdefined = 240,
    kOpIsdigit = 241,
    kOpIsspace = 242,
    kOpUpper = 243,
    kOpLower = 244,
    kOpStrcmp = 245,
    kOpStrcmpi = 246,
    kOpStrfind = 247,
    kOpStrmatch = 248,
    kOpStrrep = 249,
    kOpDeblank = 250,
    kOpStrtrim = 251,
    kOpStrtok = 252,
    kOpPlus = 253,
    kOpMinus = 254,
    kOpMtimes = 255,
    kOpMrdivide = 256,
    kOpMldivide = 257,
    kOpTimes = 258,
    kOpRdivide = 259,
    kOpLdivide = 260,
    kOpRem = 261,
    kOpMod = 262,
    kOpConv = 263,
    kOpConv2 = 264,
    kOpDeconv = 265,
    kOpFilter = 266,
    kOpAddpol = 267,
    kOpMpower = 268,
    kOpPower = 269,
    kOpRealpow = 270,
    kOpInv = 271,
    kOpEq = 272,
    kOpNe = 273,
    kOpSame = 274,
    kOpUnsame = 275,
    kOpIsequal = 276,
    kOpLt = 277,
    kOpGt = 278,
    kOpLe = 279,
    kOpGe = 280,
    kOpAnd = 281,
    kOpOr = 282,
    kOpXor = 283,
    kOpNot = 284,
    kOpAny = 285,
    kOpAll = 286,
    kOpMin = 287,
    kOpMax = 288,
    kOpCross = 289,
    kOpDot = 290,
    kOpFind = 291,
    kOpNnz = 292,
    kOpIsempty = 293,
    kOpIslogical = 294,
    kOpLogical = 295,
    kOpIsfinite = 296,
    kOpIsinf = 297,
    kOpIsnan = 298,
    kOpExist = 299,
    kOpNum2list = 300,
    kOpNum2cell = 301,
    kOpList2num = 302,
    kOpIslist = 303,
    kOpIscell = 304,
    kOpReplist = 305,
    kOpStruct = 306,
    kOpStructarray = 307,
    kOpStruct2cell = 308,
    kOpCell2struct = 309,
    kOpIsstruct = 310,
    kOpIsfield = 311,
    kOpGetfield = 312,
    kOpSetfield = 313,
    kOpRmfield = 314,
    kOpFieldname = 315,
    kOpOrderfields = 316,
    kOpClass = 317,
    kOpIsobject = 318,
    kOpIsa = 319,
    kOpMethods = 320,
    kOpSuperclasses = 321,
    kOpInferiorto = 322,
    kOpSuperiorto = 323,
    kOpIsnull = 324,
    kOpEval = 325,
    kOpFeval = 326,
    kOpBuiltin = 327,
    kOpInline = 328,
    kOpStr2fun = 329,
    kOpStr2funincontext = 330,
    kOpFun2str = 331,
    kOpIsfun = 332,
    kOpJump = 333,
    kOpJumpiftrue = 334,
    kOpJumpiffalse = 335,
    kOpDonotjump = 336,
    kOpJumpifdiff = 337,
    kOpGetfor = 338,
    kOpGetcount = 339,
    kOpMakevec = 340,
    kOpDiscardcount = 341,
    kOpJumpor = 342,
    kOpJumpand = 343,
    kOpCall = 344,
    kOpCalllocal = 345,
    kOpFevalfreelistargs = 346,
    kOpRet = 347,
    kOpRetexpr = 348,
    kOpError = 349,
    kOpWarning = 350,
    kOpRethrow = 351,
    kOpLasterr = 352,
    kOpLasterror = 353,
    kOpPusherror = 354,
    kOpSetcatch = 355,
    kOpStmtinfo = 356,
    kOpInfo = 357,
    kOpAssert = 358,
    kOpAbort = 359,
};

constexpr int32_t kEngineOpcodeCount = 360;
constexpr int32_t kCoreFunctionCount = 281;
constexpr int32_t kOperatorCount = 31;
constexpr int32_t kCoreTableEnd = 65535;   // opcode of the core table's terminator

// Operand kinds of an OpcodeInfo row.
enum OperandKind : int32_t {
    kOperandNone = 0,
    kOperandWords = 1,     // count signed 16-bit words
    kOperandInt32 = 2,     // count 32-bit values, low word first (no opcode uses it)
    kOperandInt32L = 3,    // the same, used by pushint32l and pushuint32l
    kOperandInt64 = 4,     // count 64-bit values, least significant word first
    kOperandDouble = 5,    // count doubles, 8 bytes in memory order, 8-byte aligned
    kOperandBytes = 6,     // length word L, then L bytes packed two per word
    kOperandWide = 7,      // length word L, then L UTF-16 units
    kOperandByteArray = 8, // 32-bit byte count N (low word first), then N bytes
};

constexpr int32_t kArityNotFunction = -2;
constexpr int32_t kArityFromOperand = 15;  // nibble value: the count is an operand
constexpr int32_t kOpcodeFlagPure = 0x1;    // no side effect: only consumes and pushes values
constexpr int32_t kOpcodeFlagSecond = 0x2;  // carried for compatibility, read by nothing

// One row per engine opcode, rows in opcode order. In-memory only.
struct OpcodeInfo {
    int16_t opcode;
    int32_t operandKind;
    int32_t operandCount;
    int32_t arity;  // nargin x 16 + nargout, or kArityNotFunction
    int32_t flags;
};

// Count specifications of the core table. Without kCountRange a spec is an
// exact count; with it, the minimum is in bits 0..6 and the maximum in bits
// 7..13 (all set: unlimited). kNamedArguments marks name=value inputs.
constexpr int32_t kCountRange = 0x8000;
constexpr int32_t kNamedArguments = 0x4000;
constexpr int32_t kAnyCount = 0x7F;
constexpr int32_t countRange(int32_t min, int32_t max) { return kCountRange | min | (max << 7); }
constexpr bool isCountRange(int32_t spec) { return (spec & kCountRange) != 0; }
constexpr bool isUnlimitedCount(int32_t spec) { return (spec & 0xBF80) == 0xBF80; }
constexpr int32_t countMinimum(int32_t spec) { return isCountRange(spec) ? (spec & 0x7F) : spec; }
constexpr int32_t countMaximum(int32_t spec) { return isCountRange(spec) ? ((spec >> 7) & 0x7F) : spec; }
constexpr bool countAccepts(int32_t spec, int32_t n) {
    if (!isCountRange(spec)) return n == spec;
    return n >= countMinimum(spec) && (isUnlimitedCount(spec) || n <= countMaximum(spec));
}

// 24 bytes: the core function's opcode is its identity.
struct CoreFunctionEntry {
    int32_t opcode;
    int32_t narginSpec;
    int32_t nargoutSpec;
    char name[12];  // NUL-terminated when shorter than 12
};
static_assert(sizeof(CoreFunctionEntry) == 24, "core function entry layout");

enum OperatorKind : int32_t {
    kOperatorBinary = 0,
    kOperatorPrefix = 1,
    kOperatorPostfix = 3,
    kOperatorSpecial = 5,
    kOperatorTableEnd = -1,
};

struct OperatorEntry {
    int32_t kind;
    int32_t precedence;  // a larger number binds more tightly
    char symbol[4];
    char name[12];       // implementing core function; "***" for the special operators
};
static_assert(sizeof(OperatorEntry) == 24, "operator entry layout");

// Fixed part of a compiled function's header. It is followed by
// inputCount input variable indices (-1 for "~"), then, unless
// kFunctionNoNames is set, variableCount 32-byte names, then the code.
struct CompiledFunction {
    int16_t flags;
    int16_t variableCount;
    int16_t inputCount;
    int16_t outputCount;
    int16_t line;
};
static_assert(sizeof(CompiledFunction) == 10, "compiled function header layout");

constexpr int32_t kCompiledFunctionFixedWords = 5;
constexpr int32_t kVariableNameBytes = 32;
constexpr int32_t kVariableNameWords = kVariableNameBytes / 2;

enum CompiledFunctionFlag : int32_t {
    kFunctionVarargin = 0x01,
    kFunctionNamedargin = 0x02,
    kFunctionVarargout = 0x04,
    kFunctionConstant = 0x08,
    kFunctionNoNames = 0x10,
    kFunctionTrusted = 0x20,
    kFunctionEntryBit30 = 0x40,
    kFunctionEntryBit29 = 0x80,
};

// Header length in words of a compiled function.
constexpr int32_t compiledHeaderWords(int32_t flags, int32_t inputs, int32_t variables) {
    return kCompiledFunctionFixedWords + inputs + ((flags & kFunctionNoNames) ? 0 : kVariableNameWords * variables);
}

// The tables.
extern const OpcodeInfo kOpcodeInfo[kEngineOpcodeCount];
extern const char* const kOpcodeMnemonics[kEngineOpcodeCount];
extern const CoreFunctionEntry kCoreFunctions[kCoreFunctionCount + 1];
extern const OperatorEntry kOperators[kOperatorCount + 1];

// Operand words. Multi-word operands are stored low word first.
inline int16_t readWord(const uint16_t* at) { return static_cast<int16_t>(*at); }
inline uint32_t readUint32Operand(const uint16_t* at) { return at[0] | (uint32_t(at[1]) << 16); }
inline uint64_t readUint64Operand(const uint16_t* at) {
    return at[0] | (uint64_t(at[1]) << 16) | (uint64_t(at[2]) << 32) | (uint64_t(at[3]) << 48);
}
inline double readDoubleOperand(const uint16_t* at) {
    double d;
    std::memcpy(&d, at, sizeof d);
    return d;
}

// Length in words of the instruction at code: 3 for opcodes of 360 and
// more, else from the operand kind and count of the opcode's row (string
// lengths read from the instruction). A negative opcode is not an
// instruction; it counts as one word so that walkers always advance.
int32_t getInstructionLength(const uint16_t* code);

// The same for code of untrusted origin: the length, or -1 when fewer than
// available words hold the instruction or a length word is negative.
int32_t getInstructionLengthWithin(const uint16_t* code, int64_t available);

// Input and output counts of the instruction at code; 108 for an engine
// opcode that is not a function. Either out pointer may be null.
int32_t getInstructionArity(const uint16_t* code, int32_t* nargin, int32_t* nargout);

// Function name of an opcode into a 32-byte buffer, zero-filled (all zero
// when the opcode names no function). With asSymbol, an operator's function
// name is replaced by the operator's symbol.
void getOpcodeName(int32_t opcode, const EngineContext* ctx, char* buffer32, bool asSymbol);

// The engine's mnemonic of an engine opcode, or null.
const char* getOpcodeMnemonic(int32_t opcode);

// The index-th name of all built-in functions: the core table first (library
// "KVX", trusted), then the registered tables' function entries.
const char* getBuiltinFunctionName(const EngineContext* ctx, const char** library, int32_t index, bool* trusted);

// Operator row index: its symbol, or null past the table. kind out: 1 prefix,
// 2 binary, 3 postfix, 4 special; name out null for special operators.
const char* getOperatorInfo(int32_t index, int32_t* kind, const char** name, int32_t* precedence);

// First core-table entry with exactly this name, or null.
const CoreFunctionEntry* findCoreFunction(const char* name, int32_t length);

// One instruction as text: its mnemonic and operands ("getvar 2",
// "pushstring 'ab'", "table 3 1 1" for registered function 3). Returns the
// instruction's length, or -1 when fewer than `available` words hold it.
int32_t disassembleInstruction(const uint16_t* code, int64_t available, char* out, int32_t size);

// Self-check of the tables, run at engine creation: 0 or 600.
int32_t checkCoreTables();

// Compiler settings kept in the context's compiler option bytes.
bool emitStatementInfo(const EngineContext* ctx);
bool wideStrings(const EngineContext* ctx);
int32_t optimizationLevel(const EngineContext* ctx);
bool discardAssertions(const EngineContext* ctx);

}  // namespace kvx
