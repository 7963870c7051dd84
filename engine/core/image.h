// Context images: the saved state of an interpreter (its stacks, variable
// heap, function table, compiled code, symbol table, current location,
// thread list and display settings) as eight dump blocks, written from a
// context and read back into a fresh context of the same or a larger size.
//
// Owns: the image format, its writer and its reader, and the validation of
// everything an image carries before any of it reaches the context.
//
// Block order (all integers little-endian): the 84-byte header (21 int32,
// ImageHeaderWord), the descriptor-stack ints in use, the data-stack cells
// in use, the first heap cells up to the end of the last block in use, the
// function-table entries, the code words after the table, the symbol-table
// bytes, and a 4-byte trailer.
//
// Forms that differ from the context's own, so that an image does not
// depend on the size of the block it was saved from:
// - a code offset of a function-table entry (word 2 of every entry that is
//   not a global variable) is 1 + its word offset from the first code word
//   after the table; offsets <= 0 are kept;
// - every other place in the code area (the current location, the return,
//   catch and debugger locations and the name-table word of call frames, on
//   the main stacks and on thread stacks, and the locations of thread
//   states) is likewise measured from the first code word after the table;
// - a thread state's stack bases and timer slot, which the context measures
//   from the context start, are measured from the first byte of the
//   variable heap (a negative timer offset means no timer);
// - the trailer is the CRC-32 (zlib) of the uncompressed bytes of the
//   seven blocks before it.
//
// A restore validates the whole image in host memory before it writes
// anything: a bad image leaves the context exactly as it was.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/machine/context.h"
#include "engine/machine_tables/dump_blocks.h"
#include "engine/status/status.h"

namespace kx {

constexpr int kImageHeaderWords = 21;
constexpr int kImageHeaderBytes = kImageHeaderWords * 4;
constexpr int kImagePartCount = 7;  // the blocks before the trailer

enum ImageHeaderWord : int {
  kImgDescInts = 0,
  kImgDataCells = 1,
  kImgHeapCells = 2,
  kImgEntries = 3,
  kImgCodeWords = 4,
  kImgSymbolBytes = 5,
  kImgFrameIndex = 6,
  kImgLocationArea = 7,
  kImgLocationSafe = 8,
  kImgLocationOffset = 9,
  kImgStateListHead = 10,
  kImgWord40 = 11,
  kImgWords45 = 12,  // three words: context entries 45, 46, 47
  kImgDisplayDigits = 15,
  kImgDisplayType = 16,
  kImgDisplayImagUnit = 17,
  kImgDisplayLoose = 18,
  kImgDisplayIntSetting = 19,
  kImgDisplayFlag = 20,  // nonzero: the last display field is 0, else -1
};

// Writes the image of a context that is not running and whose main state is
// current. 0; kErrBadContext when the machine is running, a thread is current or the
// context's own registers are out of their areas; kErrOutOfMem when host memory for
// the converted copies cannot be had; kErrIoErr when the stream fails.
Status SaveContextImage(InterpreterContext* ctx, DumpStream* stream);

// Reads an image into a context whose libraries are installed as they were
// when the image was made. 0; kErrEof when the header cannot be read;
// kErrStackOverflow, kErrDataOverflow, kErrVarOverflow or kErrCodeOverflow
// when the descriptor stack, data stack, variable heap or code area is too
// small (grow the block and try again); kErrOutOfMem when host memory for
// the image cannot be had; kErrInit for a block that cannot be read, a
// checksum mismatch or any content that fails validation. The context is
// unchanged unless 0.
Status RestoreContextImage(InterpreterContext* ctx, DumpStream* stream);

// The same over memory: the saved bytes are allocated with malloc and
// released by the caller with std::free.
Status SaveContextImageToMemory(InterpreterContext* ctx, uint8_t** bytes, size_t* size);
Status RestoreContextImageFromMemory(InterpreterContext* ctx, const void* bytes, size_t size);

// Checks a value record ({flags, cells, aux, key}, then its cells) that
// came from outside the context, as the reader checks the values of an
// image, against the context's symbol table, function table and builtins:
// true when it is sound and lies inside the `available` cells from record.
bool IsValueRecordSound(InterpreterContext* ctx, const double* record, int64_t available);

// The seven blocks before the trailer, uncompressed, in image order.
struct ContextImageParts {
  const void* data[kImagePartCount];
  size_t bytes[kImagePartCount];
};

// Writes the seven blocks and their checksum trailer: what SaveContextImage
// does once it has converted the context, exposed for tools that build
// images from parts. 0, or kErrIoErr when the stream fails.
Status WriteContextImageParts(DumpStream* stream, const ContextImageParts& parts);

}  // namespace kx
