// The axes state of a subplot: construction, reset and the setters that the
// plot commands and the renderer's label-font set-up call. The record itself
// is part of the application model's persisted layouts.
#pragma once
#include <cstdint>

#include "app/model/axes_record.h"

namespace kvx {

// Constructs a whole record (a new subplot, a changed grid).
void initAxesState(AxesState* state);
// Resets a record for a fresh plot, keeping the rectangles, margins, font
// units, marginsStale, zoom bounds, alternative-y transform and slider state.
void clearAxesState(AxesState* state);
// The camera defaults.
void resetCamera(AxesState* state);
// Sets the scale kinds: the first call takes `flags`; later calls keep the
// x-log, y-log and y-dB bits that `mask` names.
void setScaleKind(AxesState* state, uint32_t flags, uint32_t mask);
// The option bits that make sense for the subplot now.
uint32_t getApplicableAxesOptions(const AxesState* state);
// optionFlags := (old & ~mask) | (values & mask).
void setAxesOptionFlags(AxesState* state, uint32_t values, uint32_t mask);
// Turns the axis-label margins on (copying the margins once) or off.
void setAxesLabelMargins(AxesState* state, bool on);
// The five font units; line heights are negative when pixel y grows upward.
void setMarginUnits(AxesState* state, double tickWidth, double tickHeight, double labelWidth, double labelHeight,
                    double titleHeight);
// The six margin counts.
void setAxesMargins(AxesState* state, double left, double right, double top, double bottom, double labelLeft,
                    double labelBottom);
// A fixed data aspect (three values), or the automatic aspect (null).
void setDataAspect(AxesState* state, const double* aspect);
// The three labels packed in one buffer, long labels cut (null texts: empty).
void setAxisLabels(AxesState* state, const char* x, int32_t xLength, const char* y, int32_t yLength, const char* z,
                   int32_t zLength);
// The three labels as (text, length) pairs; each output may be null.
void getAxisLabels(const AxesState* state, const char** x, int32_t* xLength, const char** y, int32_t* yLength,
                   const char** z, int32_t* zLength);
// The title (length < 0: NUL-terminated; null text clears it).
void setAxesTitle(AxesState* state, const char* text, int32_t length);
// Whether two subplots show the same x scale (and, unless xOnly, y scale).
bool scalesMatch(const AxesState* a, const AxesState* b, bool xOnly);
// Moves a pixel position from the frame of `from` to that of `to`; x or y may be null.
void offsetBetweenAxes(double* x, double* y, const AxesState* from, const AxesState* to);
// The outer rectangle; each output may be null.
void getAxesOuterRect(const AxesState* state, double* left, double* right, double* top, double* bottom);
// True when pixel y grows downward in the outer rectangle.
bool isOuterRectYDown(const AxesState* state);

}  // namespace kvx
