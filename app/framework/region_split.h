// The re-split of a block that cannot grow: the room that ran short takes
// free space from the other regions and interpreter areas, each of which
// keeps what it holds and room to work beyond it. The host's growth comes
// first; the re-split follows when the block is at its limit, so that a
// large first block never fails where a small one would have grown.
//
// A run (a console command, a top-level handler with its attempts) keeps
// for every kind that ran short in it the room it needed: a re-split never
// takes that back, so that two short kinds cannot trade room back and
// forth, and the attempts of a run end.
#pragma once

#include <cstdint>

#include "app/framework/framework_header.h"
#include "engine/status/status.h"

namespace kx {

// The kinds of room a memory error can lack: the interpreter's areas and
// the framework's regions after the interpreter's.
enum RoomKind : int {
  kRoomDescriptors = 0,
  kRoomDataStack = 1,
  kRoomVariables = 2,
  kRoomCode = 3,
  kRoomPlot = 4,
  kRoomRecords = 5,
  kRoomNames = 6,
  kRoomState = 7,
  kRoomKinds = 8,
};

// The kind a memory error lacks, or -1 for any other status.
KX_MUST_USE int RoomKindOf(Status status);

// A new run: no kind is kept, no shortage noted.
void BeginRoomRun(FrameworkHeader* h);

// Notes a shortage of running code before its frames go: the status, the
// need the interpreter noted for it and what the areas hold now.
void NoteRunShortage(FrameworkHeader* h, Status status);

// Notes that a display list being built lacked room for `doubles`
// doubles in all; that the state store lacked room for `units` more units.
void NoteListShortage(FrameworkHeader* h, int64_t doubles);
void NoteStoreShortage(FrameworkHeader* h, int64_t units);
// Notes that the state region needs `bytes` in all (a dumped store being
// restored; -1: more than any region can have).
void NoteStoreNeed(FrameworkHeader* h, int64_t bytes);

// Whether the room the status lacks can be had: the block can grow, or a
// re-split would give that room more space. False when the need noted is
// beyond any block, and for a shortage of untrusted code whose budget was
// spent by then (NoteRunShortage).
bool RoomObtainable(FrameworkHeader* h, Status status);

// Re-splits the block toward the room the status lacks: true when it got
// more space (which the kind then keeps for the rest of the run). Moves
// regions inside the block; the block itself stays where it is.
bool ResplitFrameworkMemory(FrameworkHeader* h, Status status);

// The bytes the kind of room the status lacks has now.
int64_t RoomSize(FrameworkHeader* h, Status status);

// The bytes the descriptor stack needs beyond its size when the status
// names it, as noted where its room was refused (a spread of many values,
// a sort, a set's table), and a quarter of that need to work in: 0 when
// the need is not known or is met, or the status names another room.
int64_t DescriptorsShortBy(FrameworkHeader* h, Status status);

// Whether the interpreter area the status names still lacks room for the
// need noted where its room was refused (false when none was noted, or it
// is beyond any block).
KX_MUST_USE bool AreaShortOfNotedNeed(FrameworkHeader* h, Status status);

// Marks the kind of the status, which has just grown from sizeBefore, as
// having run short in this run: it keeps the room it needed (half of what
// it got besides, when the need is not known).
void KeepShortRoom(FrameworkHeader* h, Status status, int64_t sizeBefore);

}  // namespace kx
