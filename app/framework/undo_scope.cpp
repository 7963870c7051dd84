// The steps of an undo scope on the framework's state store, the scope's
// operations and the undo and redo steps: the only caller of the store's
// level operations.
#include "app/framework/undo_scope.h"

#include "app/framework/framework_header.h"
#include "app/framework/state_store.h"
#include "engine/status/status.h"

namespace kx {
namespace {

uint8_t* StoreOf(FrameworkBlock block) { return RegionStart(HeaderOf(block), kStateRegion); }

Status PushStoreLevel(FrameworkBlock block, int32_t windowId) {
  return PushUndoLevel(StoreOf(block), windowId);
}
Status DropStoreLevel(FrameworkBlock block, int32_t windowId) {
  return DropUndoLevel(StoreOf(block), windowId);
}
Status FoldStoreLevel(FrameworkBlock block, int32_t windowId) {
  return FoldUndoLevel(StoreOf(block), windowId);
}
Status CommitStoreLevel(FrameworkBlock block, int32_t windowId) {
  return CommitUndoLevel(StoreOf(block), windowId);
}

constexpr UndoLevelSteps kStoreSteps = {&PushStoreLevel, &DropStoreLevel, &FoldStoreLevel,
                                        &CommitStoreLevel};

// The handle the steps take: the scope's own, or one on the block as it
// stood when the scope was made.
Status Step(const UndoScope& scope, UndoLevelStep step) {
  uint8_t* bytes = scope.bytes;
  const FrameworkBlock block = scope.block.base != nullptr ? scope.block : FrameworkBlock{&bytes};
  return step(block, scope.windowId);
}

// A scope for code that holds only the header: the steps read the block
// at h, which must not move while the scope steps.
UndoScope HeaderUndoScope(FrameworkHeader* h, int32_t windowId) {
  UndoScope scope = FrameworkUndoScope(FrameworkBlock{}, windowId);
  scope.bytes = reinterpret_cast<uint8_t*>(h);
  return scope;
}

// Levels in use and the current one; false for a window without a table.
bool ReadLevels(FrameworkHeader* h, int32_t windowId, int32_t* levels, int32_t* current) {
  return GetStateLevels(RegionStart(h, kStateRegion), windowId, levels, current) == 0;
}

}  // namespace

constinit const UndoLevelSteps kStoreInteractionSteps = {&PushStoreLevel, &DropStoreLevel,
                                                         &FoldStoreLevel, nullptr};

UndoScope FrameworkUndoScope(FrameworkBlock block, int32_t windowId) {
  return UndoScopeWith(block, windowId, kStoreSteps);
}

UndoScope UndoScopeWith(FrameworkBlock block, int32_t windowId, const UndoLevelSteps& steps) {
  UndoScope scope;
  scope.block = block;
  scope.windowId = windowId;
  scope.steps = steps;
  return scope;
}

Status OpenUndoScope(const UndoScope& scope) { return Step(scope, scope.steps.push); }
void CommitUndoScope(const UndoScope& scope) {
  if (scope.steps.commit == nullptr) return;
  // Fails only for a window whose levels went meanwhile (a reset): nothing
  // is held there any more.
  (void)Step(scope, scope.steps.commit);
}
Status FoldUndoScope(const UndoScope& scope) { return Step(scope, scope.steps.fold); }
Status AbandonUndoScope(const UndoScope& scope) { return Step(scope, scope.steps.drop); }

void OpenFigureCommandLevel(FrameworkHeader* h, int32_t windowId) {
  const UndoScope level = HeaderUndoScope(h, windowId);
  // kKxNonexistentUndoSet only: the change is made without a level.
  if (OpenUndoScope(level) != 0) return;
  // A figure command always keeps its level.
  CommitUndoScope(level);
}

bool UndoLevelChanged(FrameworkBlock block, int32_t windowId) {
  return IsLevelChanged(StoreOf(block), windowId);
}

Status StepUndoLevel(FrameworkBlock block, int32_t windowId, bool undo, int32_t* left) {
  uint8_t* store = StoreOf(block);
  int32_t levels = 0;
  if (Status status = GetStateLevels(store, windowId, &levels, left)) return status;
  return undo ? StateUndo(store, windowId) : StateRedo(store, windowId);
}

bool CanUndo(FrameworkHeader* h, int32_t windowId) {
  int32_t levels = 0;
  int32_t current = 0;
  return ReadLevels(h, windowId, &levels, &current) && current > 0;
}

bool CanRedo(FrameworkHeader* h, int32_t windowId) {
  int32_t levels = 0;
  int32_t current = 0;
  return ReadLevels(h, windowId, &levels, &current) && current < levels - 1;
}

}  // namespace kx
