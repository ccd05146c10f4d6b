// View settings of an instance's figure that the user changes without the
// application's code: the selection of subplots, logarithmic and dB scales,
// plot options and grids, locked scales and overviews, scale
// synchronisation, zoom, the 3-D camera automation and projection, centered
// labels and idle processing; and the keyboard: keys go to a focused text
// field, else to the application's keydown handlers, else to the built-in
// shortcuts.
//
// An operation on the selection acts on subplot 0 when the grid is 1 x 1,
// otherwise on the subplots whose bit is set in selectedMask (nothing when
// none is). Getters give common values (set in every selected subplot),
// available or allowed bits (set in at least one) and mixed bits (where a
// subplot differs from those before it); every output may be null. An
// unknown instance changes nothing and reads as nothing selected.
#pragma once
#include <cstdint>

#include "app/model/block.h"

namespace kvx {

// Selects or unselects every subplot of the grid (flags 0x101); nothing
// when the application refused select-all (uiOptions 0x08).
void selectAllSubplots(int32_t id, AppBlockHeader* block, bool select);

// Scale flags: common = AND, allowed = OR of the allowed scale kinds.
void getSelectionScaleFlags(AppBlockHeader* block, int32_t id, uint32_t* common, uint32_t* allowed,
                            uint32_t* mixed);
// Per selected subplot, the allowed bits of log x, log y and dB y take the
// low byte of `flags`; 0x1 with 0x8 (or 0x2 with 0x10) asks for the one of
// the two the subplot does not have yet. Undo level, flags 0x102.
void setSelectionScaleFlags(AppBlockHeader* block, int32_t id, uint32_t flags);

// Option words (label bit clear without a title, frame bit clear without a
// scale); available = OR of the applicable options.
void getSelectionOptionFlags(int32_t id, AppBlockHeader* block, uint32_t* common, uint32_t* available,
                             uint32_t* mixed);
// Undo level, the masked option bits of the selection, the figure state
// saved, flags 0x009.
void setSelectionOptionFlags(AppBlockHeader* block, int32_t id, uint32_t mask, uint32_t value);

bool getCenteredLabels(int32_t id, AppBlockHeader* block);
// Also turns the tick-label margins of every subplot on or off; flags 0x009.
void setCenteredLabels(int32_t id, AppBlockHeader* block, bool on);

// A selected subplot with a scale and a draw handler (or of a script figure).
bool hasScalableSelection(AppBlockHeader* block, int32_t id);
// Every scalable selected subplot has its x and y limits locked.
bool getSelectionScaleLocked(AppBlockHeader* block, int32_t id, bool* mixed);
// Unlocks (locked modes become given, the automatic view angle comes back)
// when all are locked, else locks every selected subplot with a scale.
// Undo level, flags 0x102.
void toggleSelectionScaleLock(AppBlockHeader* block, int32_t id);
// The same three for the scale-overview rectangle.
bool hasOverviewSelection(AppBlockHeader* block, int32_t id);
bool getSelectionOverviewLocked(int32_t id, AppBlockHeader* block, bool* mixed);
void toggleSelectionOverviewLock(AppBlockHeader* block, int32_t id);

// Synchronisation: flags 1 none, 2 x, 4 y, 8 x and y (SubplotSync).
// The selection leaves its groups; unless flags is 1 it forms a new group
// and every selected subplot is aligned to the first.
void setSelectionScaleSync(AppBlockHeader* block, int32_t id, int32_t flags);
// The first synchronised selected subplot and the later members of its
// group become the selection (flags 0x101).
void selectSyncedSubplots(int32_t id, AppBlockHeader* block);
// The OR of the selection's sync flags (1 when none is selected);
// `enabled` 0xF with two or more selected, 1 when the one selected is
// synchronised, else 0.
int32_t getSelectionScaleSync(int32_t id, AppBlockHeader* block, int32_t* enabled, int32_t* mixed);
bool hasSyncedSelection(AppBlockHeader* block, int32_t id);

// fx > 1 zooms in by 2 about each selected plot centre (x only when fy is
// 1), otherwise out; the unselected members of a zoomed subplot's sync
// group follow. Undo level, flags 0x102.
void zoomSelection(AppBlockHeader* block, int32_t id, double fx, double fy);

// The OR of the camera flags 0x1, 0x2, 0x4 and of perspective over the
// selection, each with its mixed output; true when a selected subplot is 3-D.
bool getSelection3dOptions(int32_t id, AppBlockHeader* block, bool* autoTarget, bool* autoTargetMixed,
                           bool* autoViewPoint, bool* autoViewPointMixed, bool* autoUp, bool* autoUpMixed,
                           bool* perspective, bool* perspectiveMixed);
// Each: undo level, the camera flag set or cleared, flags 0x102.
void setSelectionAutoTarget(AppBlockHeader* block, int32_t id, bool on);
void setSelectionAutoViewPoint(AppBlockHeader* block, int32_t id, bool on);
void setSelectionAutoUpVector(AppBlockHeader* block, int32_t id, bool on);
void setSelectionPerspective(AppBlockHeader* block, int32_t id, bool perspective);

bool hasIdleHandler(AppBlockHeader* block, int32_t id);
bool isIdleProcessingOn(AppBlockHeader* block, int32_t id);
// On: a stopped idle state runs, due at once; off: stopped. Flags 0x008.
void setIdleProcessing(int32_t id, AppBlockHeader* block, bool on);

// One key of the figure window: a character code, the arrow keys as
// 0xF700 to 0xF703 (a character beyond U+FFFF may come as its two UTF-16
// units, the first in the low half). A focused text field takes it;
// otherwise the keydown handler declared for the key, else the last one
// declared without a key, runs behind an undo level (dropped when it
// fails; a cancelled run answers 0) and the instance is redrawn and its
// watch handlers run; without one runBuiltinShortcut decides. 10043 for an
// instance without a section.
int32_t processKeyDown(AppBlockHeader** holder, int32_t id, uint32_t key);
// The built-in keys: backspace and delete remove or empty the selected
// subplots; "+" and "-" step the single selected subplot through the named
// figures; "9"/"z" undo and "0"/"Z" redo; "1" to "5" choose the mouse
// mode; "g" and "G" toggle the basic and full grid; "l", "L" and "d"
// toggle log x, log y and dB y; "j"/"k" one row less or more and "n"/"m"
// one column less or more (1 to 4); "o" toggles the scale lock. 10042 for
// any other key.
int32_t runBuiltinShortcut(int32_t id, AppBlockHeader** holder, uint32_t key);

}  // namespace kvx
