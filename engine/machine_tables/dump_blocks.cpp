// Dump blocks: the raw and zlib-compressed block forms, over memory and
// stdio streams and writers' sinks. Inflation reads the compressed bytes in
// fixed chunks, so a hostile length word never decides how much memory is
// taken.
#include "engine/machine_tables/dump_blocks.h"

#include <sys/stat.h>
#include <zlib.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "engine/status/kernel_stop.h"

namespace kx {

namespace {

constexpr size_t kRawBlockLimit = 8;
constexpr size_t kInflateChunkBytes = 64 * 1024;
// Input of one deflate call: about ten milliseconds between stop tests.
constexpr size_t kDeflatePieceBytes = size_t{1} << 20;

// --- memory streams ------------------------------------------------------------

size_t MemoryRead(DumpStream* s, void* destination, size_t bytes) {
  size_t left = s->size - s->position;
  size_t n = bytes < left ? bytes : left;
  if (n > 0) std::memcpy(destination, s->bytes + s->position, n);
  s->position += n;
  return n;
}

bool MemoryWrite(DumpStream* s, const void* source, size_t bytes) {
  if (s->failed || !s->ownsBytes) return false;
  if (bytes > SIZE_MAX - s->size) {
    s->failed = true;
    return false;
  }
  size_t needed = s->size + bytes;
  if (needed > s->capacity) {
    size_t capacity = s->capacity < 4096 ? 4096 : s->capacity;
    while (capacity < needed) capacity = capacity > SIZE_MAX / 2 ? needed : capacity * 2;
    void* grown = std::realloc(s->bytes, capacity);
    if (grown == nullptr) {
      s->failed = true;
      return false;
    }
    s->bytes = static_cast<uint8_t*>(grown);
    s->capacity = capacity;
  }
  if (bytes > 0) std::memcpy(s->bytes + s->size, source, bytes);
  s->size = needed;
  return true;
}

int64_t MemoryRemaining(DumpStream* s) { return static_cast<int64_t>(s->size - s->position); }

const DumpStreamOps kMemoryOps = {&MemoryRead, &MemoryWrite, &MemoryRemaining};

// --- file streams ----------------------------------------------------------------

size_t FileRead(DumpStream* s, void* destination, size_t bytes) {
  return std::fread(destination, 1, bytes, s->file);
}

bool FileWrite(DumpStream* s, const void* source, size_t bytes) {
  return std::fwrite(source, 1, bytes, s->file) == bytes;
}

// Only a regular file can tell what is left of it.
int64_t FileRemaining(DumpStream* s) {
  struct stat info;
  if (fstat(fileno(s->file), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  off_t at = ftello(s->file);
  if (at < 0 || at > info.st_size) return -1;
  return static_cast<int64_t>(info.st_size - at);
}

const DumpStreamOps kFileOps = {&FileRead, &FileWrite, &FileRemaining};

// --- sinks ---------------------------------------------------------------------------

size_t SinkRead(DumpStream*, void*, size_t) { return 0; }

bool SinkWrite(DumpStream* s, const void* source, size_t bytes) {
  if (!s->sink(s->sinkData, source, bytes)) return false;
  s->size += bytes;
  return true;
}

int64_t SinkRemaining(DumpStream*) { return -1; }

const DumpStreamOps kSinkOps = {&SinkRead, &SinkWrite, &SinkRemaining};

bool ReadExactly(DumpStream* s, void* destination, size_t bytes) {
  return s->ops->read(s, destination, bytes) == bytes;
}

// Inflates exactly `compressed` bytes of the stream into exactly `size`
// bytes of destination.
bool InflateBlock(uint8_t* destination, size_t size, uint64_t compressed, DumpStream* s) {
  if (size > UINT_MAX) return false;
  uint8_t* chunk = static_cast<uint8_t*>(std::malloc(kInflateChunkBytes));
  if (chunk == nullptr) return false;
  z_stream z;
  std::memset(&z, 0, sizeof z);
  if (inflateInit(&z) != Z_OK) {
    std::free(chunk);
    return false;
  }
  z.next_out = destination;
  z.avail_out = static_cast<uInt>(size);
  uint64_t left = compressed;
  bool ended = false, ok = true;
  while (ok && !ended) {
    if (z.avail_in == 0 && left > 0) {
      size_t n = left < kInflateChunkBytes ? static_cast<size_t>(left) : kInflateChunkBytes;
      if (!ReadExactly(s, chunk, n)) {
        ok = false;
        break;
      }
      left -= n;
      z.next_in = chunk;
      z.avail_in = static_cast<uInt>(n);
    }
    int result = inflate(&z, Z_NO_FLUSH);
    if (result == Z_STREAM_END) {
      ended = true;
    } else if (result != Z_OK) {
      ok = false;  // includes Z_BUF_ERROR: output full or input used up
    }
  }
  ok = ok && ended && z.avail_out == 0 && z.avail_in == 0 && left == 0;
  inflateEnd(&z);
  std::free(chunk);
  return ok;
}

// Deflates size bytes into a new buffer (*packed, freed by the caller) as
// one zlib stream, fed a piece at a time so that a stop asked for between
// the pieces ends a large block at once. Blocks are written at zlib's
// fastest level: a dump of a large value takes about as long as its bytes
// take to read, and every zlib stream inflates the same.
bool DeflateBlock(const uint8_t* source, size_t size, uint8_t** packed, size_t* length) {
  *packed = nullptr;
  *length = 0;
  if (size > UINT_MAX) return false;
  z_stream z;
  std::memset(&z, 0, sizeof z);
  if (deflateInit(&z, Z_BEST_SPEED) != Z_OK) return false;
  const uLong bound = deflateBound(&z, static_cast<uLong>(size));
  uint8_t* out = static_cast<uint8_t*>(std::malloc(bound));
  bool ok = out != nullptr && bound <= UINT_MAX;
  if (ok) {
    z.next_out = out;
    z.avail_out = static_cast<uInt>(bound);
  }
  size_t done = 0;
  while (ok) {
    const size_t piece = size - done < kDeflatePieceBytes ? size - done : kDeflatePieceBytes;
    z.next_in = const_cast<Bytef*>(source + done);
    z.avail_in = static_cast<uInt>(piece);
    done += piece;
    const bool last = done == size;
    // The room is the stream's bound: each call takes its whole piece.
    const int result = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
    if (last) {
      ok = result == Z_STREAM_END;
      break;
    }
    ok = result == Z_OK && z.avail_in == 0 && !KernelShouldStop();
  }
  deflateEnd(&z);
  if (!ok) {
    std::free(out);
    return false;
  }
  *packed = out;
  *length = z.total_out;
  return true;
}

}  // namespace

void OpenMemoryDumpReader(DumpStream* stream, const void* bytes, size_t size) {
  std::memset(stream, 0, sizeof *stream);
  stream->ops = &kMemoryOps;
  stream->bytes = static_cast<uint8_t*>(const_cast<void*>(bytes));
  stream->size = bytes ? size : 0;
}

void OpenMemoryDumpWriter(DumpStream* stream) {
  std::memset(stream, 0, sizeof *stream);
  stream->ops = &kMemoryOps;
  stream->ownsBytes = true;
}

void OpenFileDumpStream(DumpStream* stream, FILE* file) {
  std::memset(stream, 0, sizeof *stream);
  stream->ops = &kFileOps;
  stream->file = file;
}

void OpenSinkDumpWriter(DumpStream* stream, DumpSink sink, void* data) {
  std::memset(stream, 0, sizeof *stream);
  stream->ops = &kSinkOps;
  stream->sink = sink;
  stream->sinkData = data;
}

void CloseDumpStream(DumpStream* stream) {
  if (stream->ownsBytes) std::free(stream->bytes);
  stream->bytes = nullptr;
  stream->size = stream->capacity = stream->position = 0;
  stream->ownsBytes = false;
}

uint64_t MaxCompressedBlockBytes(uint64_t size) {
  return size + (size >> 12) + (size >> 14) + (size >> 25) + 13;
}

bool ReadDumpBlock(void* destination, size_t size, DumpStream* stream) {
  if (size <= kRawBlockLimit) return size == 0 || ReadExactly(stream, destination, size);
  uint8_t word[4];
  if (!ReadExactly(stream, word, 4)) return false;
  const uint64_t length = uint64_t{word[0]} | uint64_t{word[1]} << 8 | uint64_t{word[2]} << 16 |
                          uint64_t{word[3]} << 24;
  if (length == 0 || length > MaxCompressedBlockBytes(size)) return false;
  const int64_t left = stream->ops->remaining(stream);
  if (left >= 0 && length > static_cast<uint64_t>(left)) return false;
  return InflateBlock(static_cast<uint8_t*>(destination), size, length, stream);
}

bool WriteDumpBlock(const void* source, size_t size, DumpStream* stream) {
  if (size <= kRawBlockLimit) return size == 0 || stream->ops->write(stream, source, size);
  uint8_t* packed = nullptr;
  size_t length = 0;
  bool ok = DeflateBlock(static_cast<const uint8_t*>(source), size, &packed, &length) &&
            length <= UINT32_MAX;
  if (ok) {
    const uint8_t word[4] = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                             static_cast<uint8_t>(length >> 16),
                             static_cast<uint8_t>(length >> 24)};
    ok = stream->ops->write(stream, word, 4) && stream->ops->write(stream, packed, length);
  }
  std::free(packed);
  return ok;
}

}  // namespace kx
