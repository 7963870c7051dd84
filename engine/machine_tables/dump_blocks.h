// Blocks of an instance dump: a block of 8 bytes or less is stored raw, a
// longer one as a 4-byte little-endian length L followed by L bytes of zlib
// data that inflate to exactly the block's size. Blocks travel through a
// small stream record that reads from and writes to a memory buffer or a
// C stdio file, or writes to a sink of its caller's.
//
// Owns: the stream record and its two implementations, and the block codec.
// Lengths read from a dump are hostile: a length word is capped by what is
// left of the stream and by the largest zlib stream the block could need,
// and inflation never writes past the destination.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace kx {

struct DumpStream;

// Where a sink writer puts its bytes: false when they could not be taken.
using DumpSink = bool (*)(void* data, const void* bytes, size_t size);

// The operations of one kind of stream.
struct DumpStreamOps {
  // Reads up to `bytes` bytes; returns the number read (short at the end).
  size_t (*read)(DumpStream* stream, void* destination, size_t bytes);
  // Writes all `bytes` bytes; false when that failed.
  bool (*write)(DumpStream* stream, const void* source, size_t bytes);
  // Bytes left to read, or -1 when the stream cannot tell (a pipe).
  int64_t (*remaining)(DumpStream* stream);
};

struct DumpStream {
  const DumpStreamOps* ops;
  // Memory streams: the bytes, their count, the read position; a writer
  // owns its buffer (grown with realloc) and records a failed growth.
  uint8_t* bytes;
  size_t size;
  size_t capacity;
  size_t position;
  bool ownsBytes;
  bool failed;
  // File streams.
  FILE* file;
  // Sink writers: where the bytes go (`size` counts them).
  DumpSink sink;
  void* sinkData;
};

// A reader over size bytes that the caller keeps alive.
void OpenMemoryDumpReader(DumpStream* stream, const void* bytes, size_t size);
// A writer that collects the bytes in a buffer of its own; the bytes are
// stream->bytes[0 .. stream->size) until CloseDumpStream releases them.
void OpenMemoryDumpWriter(DumpStream* stream);
// Reads or writes an open file at its current position; the caller closes it.
void OpenFileDumpStream(DumpStream* stream, FILE* file);
// A writer that hands each piece on to sink(data, ...) as it is made, so
// that a dump goes to its file without being held whole; stream->size
// counts the bytes. Reads nothing.
void OpenSinkDumpWriter(DumpStream* stream, DumpSink sink, void* data);
// Releases a memory writer's buffer; nothing for the other streams.
void CloseDumpStream(DumpStream* stream);

// Largest block length word accepted for a block of `size` bytes: the
// worst case of zlib's deflate for that size.
uint64_t MaxCompressedBlockBytes(uint64_t size);

// Reads one block of exactly `size` bytes into destination. False on a
// short read, a length word over its caps, an allocation failure, an
// inflate error, or a stream that inflates to another size or leaves
// compressed bytes unused. The destination may be partly written then.
bool ReadDumpBlock(void* destination, size_t size, DumpStream* stream);

// Writes one block of `size` bytes: raw up to 8 bytes, else deflated with
// its length word. False on an allocation, deflate or write failure, a
// compressed length that does not fit the 4-byte length word, or a stop
// (KernelShouldStop) asked for between the pieces of a large block.
bool WriteDumpBlock(const void* source, size_t size, DumpStream* stream);

}  // namespace kx
