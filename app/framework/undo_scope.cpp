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
  return UndoScopeWith(block, windowId, &PushStoreLevel, &DropStoreLevel, &FoldStoreLevel);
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
void CommitUndoScope(const UndoScope&) {}
Status FoldUndoScope(const UndoScope& scope) { return Step(scope, scope.fold); }
Status AbandonUndoScope(const UndoScope& scope) { return Step(scope, scope.drop); }

void OpenFigureCommandLevel(FrameworkHeader* h, int32_t windowId) {
  const Status status = OpenUndoScope(HeaderUndoScope(h, windowId));
  (void)status;  // kKxNonexistentUndoSet only: the change is made without a level
}

}  // namespace kx
