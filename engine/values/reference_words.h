// The words of a variable reference on the stack: what the machine's
// references (ref.h) and the shares' holders (shares.cpp) read and write.
#pragma once

#include <cstdint>

namespace kx {

// The eight words of a VariableReferenceValue (4 data cells, aux 0).
enum ReferenceWord : int32_t {
  kRefMode = 0,      // 0 read, 1 write
  kRefTag = 1,       // 2: a reference to a slot (a global link block holds 1)
  kRefSlot = 2,      // word position of the slot from the descriptor-stack base
  kRefBlock = 3,     // heap block of the variable's value
  kRefOffset = 4,    // cell offset of the element record in the block (0: the value)
  kRefCreated = 5,   // 1 when this assignment just created the element
  kRefVariable = 6,  // variable index, for messages
  kRefSpare = 7,     // a write reference's record serial; a read reference's view
};
constexpr int32_t kRefModeRead = 0;
constexpr int32_t kRefModeWrite = 1;
constexpr int32_t kRefTagSlot = 2;
// A read reference to a variable whose slot holds a view (shares.h): block
// and offset are in the block the view names, and word kRefSpare is the
// view the slot must still hold.
constexpr int32_t kRefTagSlotView = 4;
constexpr int32_t kReferenceCells = 4;

}  // namespace kx
