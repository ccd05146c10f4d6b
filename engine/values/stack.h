// Push and read operations on the value stacks: the calls through which
// built-ins create their results and read their arguments.
//
// Pushes return 0, 1 (descriptor stack full) or 3 (data stack full) and push
// nothing on failure. Readers address values by depth (0 = top) and pop only
// when their name says so; the pointers they return point into the data stack
// and stay valid until the stacks change or the block moves. Predicates return
// 1 or 0 as an int32_t.
#pragma once
#include <cstdint>

#include "engine/values/value.h"

namespace kvx {

// --- pushes -----------------------------------------------------------------
int32_t pushEmpty(EngineContext* ctx);                      // [] {0, 0, 0}
int32_t pushVoid(EngineContext* ctx);                       // {0x10, 0, 0}
int32_t pushNull(EngineContext* ctx);                       // {2, 0, 2}
int32_t pushKey(EngineContext* ctx, int32_t nameId);        // {0x20, 0, id}
int32_t pushResumeMarker(EngineContext* ctx, int32_t value);  // {0x40, 0, value}
int32_t pushDouble(EngineContext* ctx, double x);
int32_t pushInf(EngineContext* ctx);
int32_t pushNaN(EngineContext* ctx);  // bits 0xFFF8000000000000
// Complex scalar, or a real scalar when im is exactly 0 (either sign).
int32_t pushComplex(EngineContext* ctx, double re, double im);
// 1-by-1 logical holding the low byte of b unchanged.
int32_t pushLogical(EngineContext* ctx, int32_t b);
// Zero-filled plain matrix ([] when a dimension is below 1); 3 also when the
// descriptor stack is full.
int32_t pushZeroMatrix(EngineContext* ctx, uint8_t isComplex, int32_t rows, int32_t cols);
// Uninitialised plain matrix, complex when `im` is given.
int32_t pushMatrix(EngineContext* ctx, int32_t rows, int32_t cols, double** re, double** im);
// Uninitialised double array: plain matrix for at most two dims after
// trimming, else typed code 64/65; a zero dim gives []; 110 over 0x3FFFFFFF.
int32_t pushDoubleArray(EngineContext* ctx, int32_t ndims, const int32_t* dims, double** re, double** im);
// Uninitialised single array (code 67 only when complex and not empty).
int32_t pushSingleArray(EngineContext* ctx, int32_t ndims, const int32_t* dims, float** re, float** im);
// Uninitialised integer array (code = bytes, + 128 when unsigned); 46 for
// other byte counts.
int32_t pushIntegerArray(EngineContext* ctx, int32_t ndims, const int32_t* dims, int32_t bytes,
                         uint8_t isUnsigned, void** data);
int32_t pushCharArray(EngineContext* ctx, int32_t ndims, const int32_t* dims, char16_t** data);
// Uninitialised 1-by-n char row (0-by-0 when n is 0).
int32_t pushStringBuffer(EngineContext* ctx, int32_t n, char16_t** data);
int32_t pushLogicalArray(EngineContext* ctx, int32_t ndims, const int32_t* dims, uint8_t** data);
// Block value of `bytes` rounded up to a multiple of 8, the padding zeroed.
int32_t pushBlockValue(EngineContext* ctx, int32_t bytes, int32_t subtype, void** data);
// pushBlockValue with the subtype set to the current class id.
int32_t pushClassBlock(EngineContext* ctx, int32_t bytes, void** data);
// Pushes the value held in a value record (element-record form).
int32_t pushValueFromRecord(EngineContext* ctx, const void* record);

// --- readers ----------------------------------------------------------------
// Shape of any array or container; dims needs room for kMaxDims entries.
int32_t getDimensions(EngineContext* ctx, int32_t depth, int32_t* ndims, int32_t* dims, int32_t* numel);
int32_t getMatrix(EngineContext* ctx, int32_t depth, int32_t* rows, int32_t* cols, double** re, double** im);
int32_t popMatrix(EngineContext* ctx, int32_t* rows, int32_t* cols, double** re, double** im);
int32_t getDoubleArray(EngineContext* ctx, int32_t depth, int32_t* ndims, int32_t* dims, int32_t* numel,
                       double** re, double** im);
int32_t getSingleArray(EngineContext* ctx, int32_t depth, int32_t* ndims, int32_t* dims, int32_t* numel,
                       float** re, float** im);
int32_t getIntegerArray(EngineContext* ctx, int32_t depth, int32_t* ndims, int32_t* dims, int32_t* numel,
                        int32_t* bytes, uint8_t* isUnsigned, void** data);
// Units of a char array. Without `length` the value is first replaced by a
// zero-terminated 1-by-(n+1) row.
int32_t getCharArrayText(EngineContext* ctx, int32_t depth, char16_t** text, int32_t* length);
int32_t getBlockValue(EngineContext* ctx, int32_t* bytes, int32_t depth, int32_t* subtype, void** data);
int32_t getClassBlock(EngineContext* ctx, int32_t depth, int32_t* bytes, void** data);
// Name (without a leading '^') of the first registered entry of that class
// id, or null.
const char* getNativeClassName(EngineContext* ctx, int32_t classId);
int32_t getResumeMarker(EngineContext* ctx, int32_t depth, int32_t* value);  // 1 when a marker
int32_t getStoredSize(EngineContext* ctx, int32_t depth, int32_t* cells);    // size + 2
// Writes the value record (16-byte header, nameId 0, then the data).
int32_t copyValueToRecord(EngineContext* ctx, int32_t depth, void* record);
int32_t isCharValue(EngineContext* ctx, int32_t depth);
int32_t isLogicalValue(EngineContext* ctx, int32_t depth);
int32_t isNullValue(EngineContext* ctx, int32_t depth);

// --- scalar readers ---------------------------------------------------------
int32_t getRealScalar(EngineContext* ctx, int32_t depth, double* value);
int32_t popRealScalar(EngineContext* ctx, double* value);
int32_t getComplexScalar(EngineContext* ctx, int32_t depth, double* re, double* im);
int32_t popComplexScalar(EngineContext* ctx, double* re, double* im);
int32_t getIntegerScalar(EngineContext* ctx, int32_t depth, uint8_t nonNegative, int32_t* value);
int32_t popIntegerScalar(EngineContext* ctx, uint8_t nonNegative, int32_t* value);
// A size given as a scalar argument, read as getIntegerScalar reads it,
// except that a whole value beyond the 32-bit range is no "Non-integer
// argument": above it the size is too large (110), below it it counts as
// the smallest int32 (an empty size).
int32_t getSizeScalar(EngineContext* ctx, int32_t depth, int32_t* value);
int32_t popSizeScalar(EngineContext* ctx, int32_t* value);
int32_t getBooleanScalar(EngineContext* ctx, int32_t depth, uint8_t* value);
int32_t popBooleanScalar(EngineContext* ctx, uint8_t* value);
// Truth of an if/while condition; 45 for values neither null nor numeric.
int32_t testCondition(EngineContext* ctx, int32_t depth, uint8_t* value);
int32_t popCondition(EngineContext* ctx, uint8_t* value);

// --- argument checkers ------------------------------------------------------
// 0 when the top n values match the signature letters (deepest first), 47
// otherwise. A null signature only refuses objects.
int32_t checkArgumentSignature(EngineContext* ctx, int32_t n, const char* signature);
// Size given by n plain-matrix arguments, the first at firstDepth (the
// others above it). dims needs room for 16 entries.
int32_t parseSizeArguments(EngineContext* ctx, int32_t n, int32_t firstDepth, int32_t* ndims, int32_t* dims,
                           int32_t* numel);

}  // namespace kvx
