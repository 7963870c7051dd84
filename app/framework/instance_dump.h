// Instance dumps: the saved state of a framework memory with its
// application instances (the interpreter's context image, the display-list
// heap, the window records, the record stream, the name table and the state
// store), written block by block and restored into a fresh framework
// memory, which ends with the applications' restore handlers.
//
// Layout: the 696-byte dump header, a raw extension-list count with the
// list block, the context image, then one block per region (heap, window
// records, records, name table, store tables, store heap) and the source
// text block. Every count and length read from a dump is hostile: each
// part is checked before anything of it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/framework/framework_header.h"
#include "engine/values/record_field.h"
#include "engine/status/status.h"

namespace kx {

struct DumpStream;

constexpr int32_t kDumpHeaderBytes = 696;

// The dump header's fields.
inline constexpr RecordField<int32_t> kDhNeededSize{0};
inline constexpr RecordField<int32_t> kDhMaximumSize{4};
inline constexpr RecordField<int32_t> kDhSourceLength{8};
inline constexpr RecordField<int32_t> kDhHeapBytes{12};
inline constexpr RecordField<int32_t> kDhWindowCount{16};
inline constexpr RecordField<int32_t> kDhRecordWords{20};
inline constexpr RecordField<int32_t> kDhNameTableBytes{24};
inline constexpr RecordField<int32_t> kDhTablesChecksum{28};
inline constexpr RecordField<int32_t> kDhStoreTableBytes{32};
inline constexpr RecordField<int32_t> kDhStoreHeapUnits{36};
// The writer's state region in bytes (0 in dumps that do not say): the
// share a restore gives the store when its first layout does not hold it.
inline constexpr RecordField<int32_t> kDhStoreRegionBytes{40};
inline constexpr RecordField<int32_t> kDhCurrentWindow{44};
inline constexpr RecordField<int32_t> kDhNextWindowId{48};
inline constexpr RecordField<uint8_t> kDhSandboxDefault{52};
inline constexpr RecordField<int32_t> kDhManipulationMode{56};
inline constexpr RecordBytes kDhFigureStyle{64, kFigureStyleBytes};
inline constexpr RecordField<uint8_t> kDhInteractiveHilight{688};
inline constexpr RecordField<uint8_t> kDhPaintingHint{689};

static_assert(kDhFigureStyle.size == kHdrDefaultFigureStyle.size);
static_assert(FieldsLaidOut(kDumpHeaderBytes, kDhNeededSize, kDhMaximumSize, kDhSourceLength,
                            kDhHeapBytes, kDhWindowCount, kDhRecordWords, kDhNameTableBytes,
                            kDhTablesChecksum, kDhStoreTableBytes, kDhStoreHeapUnits,
                            kDhStoreRegionBytes, kDhCurrentWindow, kDhNextWindowId,
                            kDhSandboxDefault, kDhManipulationMode, kDhFigureStyle,
                            kDhInteractiveHilight, kDhPaintingHint));

// Loads one extension library named in a dump: 0, or its error (kErrExt).
using DumpExtensionLoaderFn = Status (*)(InterpreterContext* ctx, const char* name, void* data);
// The checksum of the builtin tables installed in a context.
using TablesChecksumFn = uint32_t (*)(const InterpreterContext* ctx);

// Where the framework parts of a written dump start in its stream, for
// tools that inspect dumps.
struct DumpLayout {
  size_t heap = 0;
  size_t windows = 0;
  size_t records = 0;
  size_t names = 0;
  size_t storeTables = 0;
  size_t storeHeap = 0;
  size_t source = 0;
};

// Runs every instance's beforedump handlers, then writes the dump of the block (the layout, when
// asked for, on a memory writer). maximumSize is the host's growth limit; tablesChecksum that of
// the installed builtin tables. 0; kKxExhaustedResources when the memory is too large for the
// header's words; kErrIoErr when the stream fails; the context image's errors.
Status WriteInstanceDump(FrameworkBlock block, DumpStream* stream, int64_t maximumSize,
                         uint32_t tablesChecksum, DumpLayout* layout = nullptr);

// Restores a dump into a freshly created framework memory. The extensions
// the dump names are loaded first, each once, in the dump's order (a null
// loader refuses every name with kErrExt); only then are the installed tables
// (the extensions' among them) compared with the dump's checksum, since
// stored code numbers builtins across all of them. *maximumSize (the
// caller's growth limit, which the host's growth reads) receives the
// dump's maximum before the block grows to the dump's needed size, unless
// the dump has none (0). 0; kErrEof when the header or the extension count
// cannot be read; kKxExhaustedResources when the needed size exceeds the maximum or cannot
// be had; kErrInit for another builtin checksum, a short read or any part that
// fails its checks; the memory codes when the regions cannot grow; the
// loader's error. After a failure the memory is no longer fresh: the
// caller starts from a new one.
Status RestoreInstanceDump(int64_t* maximumSize, DumpStream* stream, FrameworkBlock block,
                           TablesChecksumFn tablesChecksum, DumpExtensionLoaderFn loader,
                           void* loaderData);

// Calls `loader` for each name of a ";"-separated extension list in order,
// a name met before in the list only once; empty names are passed over.
// 0, or the first failure.
Status LoadExtensionList(InterpreterContext* ctx, const std::string& list,
                         DumpExtensionLoaderFn loader, void* loaderData);

// The id of the first window (in record order) with an application header
// record, or -1.
int32_t FirstApplicationId(FrameworkHeader* h);

// The extension names of every application, separated by ";" (as the
// dump stores them).
std::string ExtensionList(FrameworkHeader* h);

}  // namespace kx
