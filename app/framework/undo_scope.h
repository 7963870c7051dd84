// The owner of a window's undo levels: the one unit through which the
// handler engine, the figure commands, the mouse code and the Edit menu
// open, keep, fold, drop and step levels of a window's state store, each
// step answering its status. Nothing else calls the store's level
// operations.
//
// When a level opens: before the action's values reach the state store,
// never later. Only the store is undone, so a figure command may change
// the window's records first (they are rebuilt from the layout variables
// on undo) as long as the level is open before the layout variables are
// stored; a handler's level opens before the handler runs, since the
// handler stores its outputs as it ends.
//
// A level may outlive the call that opened it (a press opens one at the
// mousedown and folds or drops it at a later event): the scope is made
// again where the level is closed, and names no level of its own.
#pragma once

#include <cstdint>

#include "app/framework/framework_block.h"
#include "engine/status/status.h"

namespace kx {

struct FrameworkHeader;

// One step on a window's levels, 0 or its failure.
using UndoLevelStep = Status (*)(FrameworkBlock block, int32_t windowId);

// The steps a scope takes: the store's own, or a table's (the figure
// interaction's, which its tests replace to log them).
struct UndoLevelSteps {
  UndoLevelStep push = nullptr;    // a new level over the current one
  UndoLevelStep drop = nullptr;    // the newest level goes
  UndoLevelStep fold = nullptr;    // the newest level takes the place of the one below
  UndoLevelStep commit = nullptr;  // the newest level stays (null: nothing to do)
};

// The state store's steps as the figure interaction takes them: it keeps
// no level by a step of its own, and the store releases what a kept level
// held at the next step on its levels.
extern const UndoLevelSteps kStoreInteractionSteps;

struct UndoScope {
  FrameworkBlock block;      // null: `bytes` is the block as it stands
  uint8_t* bytes = nullptr;  // for code that holds the header only
  int32_t windowId = -1;
  UndoLevelSteps steps;
};

// A scope on the state store of the framework's memory, whose level is
// kept when the action ends well.
UndoScope FrameworkUndoScope(FrameworkBlock block, int32_t windowId);
// A scope whose steps the table gives.
UndoScope UndoScopeWith(FrameworkBlock block, int32_t windowId, const UndoLevelSteps& steps);

// Opens the action's level: kKxNonexistentUndoSet for a window without a
// state table.
Status OpenUndoScope(const UndoScope& scope);
// Keeps the level as the action left it (it is the current one already):
// the oldest level, held aside while the action might still drop its own
// over a full history, goes now. It cannot fail.
void CommitUndoScope(const UndoScope& scope);
// The action's level takes the place of the level below it (two levels
// opened for one action become one).
Status FoldUndoScope(const UndoScope& scope);
// Drops the action's level, as if it had never opened.
Status AbandonUndoScope(const UndoScope& scope);

// Opens the level of a figure command (zoom, layout, display options,
// plot choice) on the store at h. The only failure is a window whose store
// has no levels (kKxNonexistentUndoSet: nothing there to undo to), which
// takes the change without one, as before its application's first level.
void OpenFigureCommandLevel(FrameworkHeader* h, int32_t windowId);

// Whether a value was stored since the newest level opened.
bool UndoLevelChanged(FrameworkBlock block, int32_t windowId);

// Undo (or redo) on the window's store: the current level moves one down
// (up); *left gets the level that was current before. 0, or kKxCannotUndo
// / kKxCannotRedo at either end of the levels, kKxNonexistentUndoSet for
// a window without a state table. The caller rebuilds what the store's
// values shape.
Status StepUndoLevel(FrameworkBlock block, int32_t windowId, bool undo, int32_t* left);
// Whether an undo (a redo) has a level to go to.
bool CanUndo(FrameworkHeader* h, int32_t windowId);
bool CanRedo(FrameworkHeader* h, int32_t windowId);

}  // namespace kx
