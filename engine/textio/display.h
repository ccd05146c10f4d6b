// Value display: the text of every kind of value as statement echo ("name =")
// and `disp` show it, the display settings that `format` changes, and the
// rational approximation shared by the rational display and `rat`.
//
// A value is displayed through a line buffer laid over the free space of the
// data stack; text goes to the stream through the print services.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

// Displays the top value on the stream and pops it (left in place on error).
int32_t displayValue(EngineContext* ctx, int32_t fd);

// Statement echo: the header "name =" (the variable's name), then the top
// value on stream 1. 47 for an object of a class defined in KVX code (the
// interpreter then calls the object's own display method).
int32_t showNamedValue(EngineContext* ctx, int32_t variable);

// Continued fraction n/d of x within tolerance tol, at most maxTerms terms;
// the sign of x goes to the numerator. 0 gives 0/1.
void approximateRational(double x, double tol, int32_t maxTerms, double* numerator, double* denominator);

// Appends the rational text of re + im (unit letter 'i' or 'j'); a negative
// tolerance means 1e-6 (|re| + |im|). Returns the full length of the text.
int32_t formatRational(char* buffer, int32_t* position, int32_t limit, double re, double im, double tol, char unit);

// Built-ins (table-function signature).
int32_t builtinDisp(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinFormat(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinRat(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);

}  // namespace kvx
