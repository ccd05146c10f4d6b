// Concatenation, lists and struct merging: horzcat, vertcat, cat, list2num,
// join, the list-building instructions makelist and prependtolist, and
// structmerge. The class of a concatenation is the class of its first
// value; the others are converted to it.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

// Concatenates the top n values along dim (1 vertical, 2 horizontal, up to
// 16); dim -1: the deepest of the n values is itself the dimension (cat's
// first argument). Arrays of every class, lists and cells (giving a cell),
// structs and struct arrays (giving a struct array, a struct when it has one
// element). The n values are replaced by the result.
int32_t concatenateValues(EngineContext* ctx, int32_t n, int32_t dim);

// Turns the cell array on top into a list of its elements (storage order).
int32_t convertCellToList(EngineContext* ctx);

// Re-lays the struct or struct array on top so that its fields are exactly
// `ids` in that order; missing fields become []. Unchanged when it already
// has them in that order.
int32_t normalizeStructFields(EngineContext* ctx, const int32_t* ids, int32_t count);

namespace core {

int32_t horzcat(EngineContext* ctx, int32_t nargin, int32_t nargout);        // 67
int32_t vertcat(EngineContext* ctx, int32_t nargin, int32_t nargout);        // 68
int32_t cat(EngineContext* ctx, int32_t nargin, int32_t nargout);            // 69
int32_t structmerge(EngineContext* ctx, int32_t nargin, int32_t nargout);    // 70
int32_t makelist(EngineContext* ctx, int32_t nargin, int32_t nargout);       // 71
int32_t prependtolist(EngineContext* ctx, int32_t nargin, int32_t nargout);  // 73
int32_t join(EngineContext* ctx, int32_t nargin, int32_t nargout);           // 74
int32_t list2num(EngineContext* ctx, int32_t nargin, int32_t nargout);       // 302

}  // namespace core
}  // namespace kvx
