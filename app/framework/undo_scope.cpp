// The steps of an undo scope on the framework's state store, and the
// scope's four operations.
#include "app/framework/undo_scope.h"

#include "app/framework/framework_header.h"
#include "app/framework/state_store.h"
#include "engine/core/status.h"

namespace kx {
namespace {

uint8_t* StoreOf(FrameworkBlock block) { return RegionStart(HeaderOf(block), kStateRegion); }

}  // namespace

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

namespace {

// The handle the steps take: the scope's own, or one on the block as it
// stood when the scope was made.
Status Step(const UndoScope& scope, UndoLevelStep step) {
  uint8_t* bytes = scope.bytes;
  const FrameworkBlock block = scope.block.base != nullptr ? scope.block : FrameworkBlock{&bytes};
  return step(block, scope.windowId);
}

}  // namespace

UndoScope FrameworkUndoScope(FrameworkBlock block, int32_t windowId) {
  UndoScope scope =
      UndoScopeWith(block, windowId, &PushStoreLevel, &DropStoreLevel, &FoldStoreLevel);
  scope.commit = &CommitStoreLevel;
  return scope;
}

UndoScope HeaderUndoScope(FrameworkHeader* h, int32_t windowId) {
  UndoScope scope = FrameworkUndoScope(FrameworkBlock{}, windowId);
  scope.bytes = reinterpret_cast<uint8_t*>(h);
  return scope;
}

UndoScope UndoScopeWith(FrameworkBlock block, int32_t windowId, UndoLevelStep push,
                        UndoLevelStep drop, UndoLevelStep fold) {
  UndoScope scope;
  scope.block = block;
  scope.windowId = windowId;
  scope.push = push;
  scope.drop = drop;
  scope.fold = fold;
  return scope;
}

Status OpenUndoScope(const UndoScope& scope) { return Step(scope, scope.push); }
void CommitUndoScope(const UndoScope& scope) {
  if (scope.commit == nullptr) return;
  // Fails only for a window whose levels went meanwhile (a reset): nothing
  // is held there any more.
  (void)Step(scope, scope.commit);
}
Status FoldUndoScope(const UndoScope& scope) { return Step(scope, scope.fold); }
Status AbandonUndoScope(const UndoScope& scope) { return Step(scope, scope.drop); }

void OpenFigureCommandLevel(FrameworkHeader* h, int32_t windowId) {
  const UndoScope level = HeaderUndoScope(h, windowId);
  // kKxNonexistentUndoSet only: the change is made without a level.
  if (OpenUndoScope(level) != 0) return;
  // A figure command always keeps its level.
  CommitUndoScope(level);
}

}  // namespace kx
