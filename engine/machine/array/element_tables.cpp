// Element-offset tables as the array operations use them: a rearranged
// table takes the place of its container among an operation's arguments,
// and the container is gathered back from it.
#include "engine/machine/array/element_tables.h"

#include "engine/values/containers.h"
#include "engine/machine/context.h"
#include "engine/values/push.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/machine/subscript.h"
#include "engine/machine_tables/value.h"

namespace kx {

bool IsRearrangeableContainer(InterpreterContext* ctx, int position) {
  const ValueDescriptor d = *DescAt(ctx, position);
  return IsContainer(d) && d.aux >= kContList && d.aux <= kContStructArray;
}

Status PutOffsetTableAboveContainer(InterpreterContext* ctx, int position, int32_t* fields) {
  ContainerLayout layout;
  Status status = GetContainerInfoArg(ctx, position, kFamilyAny, &layout);
  if (status != 0) return status;
  status = BuildElementOffsetTable(ctx, position, false);
  if (status != 0) return status;
  if (position > 0) BuryTopValue(ctx, position + 1);
  *fields = layout.fields;
  return kOk;
}

Status GatherAndDropSource(InterpreterContext* ctx, int32_t fields) {
  const Status status = GatherElements(ctx, 1, fields);
  if (status != 0) return status;
  return DropBelowResults(ctx, 1, 1);
}

Status PushAbsoluteOffsetTable(InterpreterContext* ctx, int position) {
  return BuildElementOffsetTable(ctx, position, true);
}

Status GatherFromAbsoluteTable(InterpreterContext* ctx, int32_t fields) {
  return GatherElements(ctx, -1, fields);
}

}  // namespace kx
