// Reductions of double arrays along one dimension (sum, prod, mean, median,
// var, std, moment, skewness, kurtosis), the covariance matrix and the trace.
//
// Also the layout shared by every operation along a dimension: an array is
// seen as a set of vectors, each holding the elements that differ only in
// their index along the dimension; the vectors are visited in the storage
// order of the reduced result.
#pragma once
#include <cstdint>

#include "engine/context/context.h"
#include "engine/values/value.h"

namespace kvx {

// Storage order puts the second subscript fastest, then the first, then the
// third and later ones. Along dimension k (0-based) element j of vector r
// (0-based, in the result's storage order) lies at
//   (r / inner) * n * inner + j * inner + (r % inner).
struct VectorLayout {
    int64_t inner = 1;  // product of the dims that vary faster than dimension k
    int64_t n = 1;      // length of each vector (1 beyond the last dimension)
    int64_t outer = 0;  // number of blocks of n * inner elements
    int64_t count = 0;  // number of vectors (outer * inner)
    int32_t ndims = 0;  // dims of the reduced result (the dimension set to 1)
    int32_t dims[kMaxDims] = {};

    int64_t start(int64_t r) const { return (r / inner) * n * inner + r % inner; }
};

// The first dimension (1-based) whose size exceeds 1; 1 when there is none.
int32_t defaultDimension(int32_t ndims, const int32_t* dims);
// Layout of the vectors along 1-based dimension dim (at least 1).
void vectorLayout(int32_t ndims, const int32_t* dims, int32_t dim, VectorLayout* out);
// Reads the dimension argument on top and pops it: an integer scalar of at
// least 1 (34 below; 105, 46, 102 from the integer reader).
int32_t popDimensionArgument(EngineContext* ctx, int32_t* dim);

// The nine reductions; selector 's' sum, 'p' prod, 'm' mean, 'd' median,
// 'v' var, 't' std, 'M' moment, 'e' skewness, 'k' kurtosis (12 otherwise).
int32_t statisticsReduce(EngineContext* ctx, int32_t nargin, int32_t nargout, char selector);

int32_t builtinSum(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinProd(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinMean(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinMedian(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinVar(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinStd(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinMoment(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinSkewness(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinKurtosis(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinCov(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinTrace(EngineContext* ctx, int32_t nargin, int32_t nargout);

}  // namespace kvx
