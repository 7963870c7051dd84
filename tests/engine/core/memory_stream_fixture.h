// A stream held in memory behind hook records ("+read" one call per
// request, "+write", "+fclose", "+iocontrol"), for the tests of the text
// and binary stream builtins; plus readers of the values they leave.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/machine/args.h"
#include "engine/machine/builtins.h"
#include "engine/values/push.h"
#include "engine/status/status.h"
#include "engine/streams/streams.h"
#include "engine/machine/text.h"
#include "engine/machine_tables/value.h"
#include "tests/engine/core/output_fixture.h"

namespace kx::testing {

struct MemoryStream {
  FileDescriptor fd = 1024;
  std::string data;
  size_t position = 0;
  bool seekable = true;                // answers tell and the seeks
  bool knowsAvailable = false;         // answers IocBytesAvailable (else kErrNotSupported)
  size_t stallAt = std::string::npos;  // a read there once delivers nothing
  size_t maxRead = std::string::npos;  // a read delivers at most this many bytes
  Status tellAnswer = kOk;             // forced answer of IocTell when nonzero
  // IocBeforeLineRead: the status answered and the value set (0: left as
  // it came); with keepsLineRead the next read after an armed answer ends
  // after its line end and takes the LF of a CR LF, else it runs on.
  Status lineReadStatus = kErrIllegal;
  int32_t lineReadValue = 0;
  bool keepsLineRead = false;
  bool lineRead = false;  // the next read keeps to one line
  int reads = 0;
  std::vector<int> closes;
  std::vector<std::pair<int32_t, int32_t>> requests;  // "+iocontrol": request, value in
  BuiltinRecord table[5] = {};

  static MemoryStream* Of(void* userData) { return static_cast<MemoryStream*>(userData); }

  static Status Read(InterpreterContext*, FileDescriptor fd, char* buffer, int32_t capacity,
                     int32_t* delivered, void* userData) {
    MemoryStream* s = Of(userData);
    if (fd != s->fd) return kCtlHookNotMine;
    ++s->reads;
    *delivered = 0;
    if (s->position == s->stallAt) {
      s->stallAt = std::string::npos;
      return kOk;
    }
    if (s->position >= s->data.size()) return kErrEof;
    const bool line = s->lineRead;
    s->lineRead = false;
    int32_t n = 0;
    while (n < capacity && s->position < s->data.size() && static_cast<size_t>(n) < s->maxRead) {
      const char c = s->data[s->position++];
      buffer[n++] = c;
      if (!line || (c != '\n' && c != '\r')) continue;
      if (c == '\r' && s->position < s->data.size() && s->data[s->position] == '\n') ++s->position;
      break;
    }
    *delivered = n;
    return kOk;
  }

  static Status Write(InterpreterContext*, FileDescriptor fd, const char* bytes, int32_t count,
                      void* userData) {
    MemoryStream* s = Of(userData);
    if (fd != s->fd) return kCtlHookNotMine;
    for (int32_t i = 0; i < count; ++i) {
      if (s->position < s->data.size()) {
        s->data[s->position] = bytes[i];
      } else {
        s->data.push_back(bytes[i]);
      }
      ++s->position;
    }
    return kOk;
  }

  static Status Close(InterpreterContext*, FileDescriptor fd, void* userData) {
    MemoryStream* s = Of(userData);
    if (fd != s->fd && fd != kAllDescriptors) return kCtlHookNotMine;
    s->closes.push_back(fd);
    return kOk;
  }

  static Status Control(InterpreterContext*, FileDescriptor fd, int32_t request, int32_t* value,
                        void* userData) {
    MemoryStream* s = Of(userData);
    if (fd != s->fd) return kCtlHookNotMine;
    s->requests.emplace_back(request, *value);
    const int64_t size = static_cast<int64_t>(s->data.size());
    int64_t target = -1;
    switch (request) {
      case IocEof: *value = s->position >= s->data.size() ? 1 : 0; return kOk;
      case IocSeekBegin:
        target = *value;
        break;
      case IocSeekCurrent:
        target = static_cast<int64_t>(s->position) + *value;
        break;
      case IocSeekEnd:
        target = size + *value;
        break;
      case IocTell:
        if (s->tellAnswer != 0) return s->tellAnswer;
        if (!s->seekable) return kErrNotSupported;
        *value = static_cast<int32_t>(s->position);
        return kOk;
      case IocFlush:
      case IocClear: return kOk;
      case IocBytesAvailable:
        if (!s->knowsAvailable) return kErrNotSupported;
        *value = static_cast<int32_t>(size - static_cast<int64_t>(s->position));
        return kOk;
      case IocBeforeLineRead:
        if (s->lineReadValue != 0) *value = s->lineReadValue;
        s->lineRead = s->keepsLineRead && s->lineReadStatus == 0 && *value == kLineReadArmed;
        return s->lineReadStatus;
      default:
        return kErrIllegal;
    }
    if (!s->seekable) return kErrNotSupported;
    if (target < 0) return kErrIoErr;
    s->position = static_cast<size_t>(target);
    return kOk;
  }

  Status Install(InterpreterContext* ctx) {
    table[0] = MakeReadHookRecord(&Read, this, false);
    table[1] = MakeWriteHookRecord(&Write, this, kLineEndLF);
    table[2] = MakeCloseHookRecord(&Close, this);
    table[3] = MakeControlHookRecord(&Control, this);
    table[4] = BuiltinRecord{};
    return InstallBuiltinLibrary(ctx, table);
  }
};

// Readers of the value on top of the stack.
inline std::u16string TopUnits(InterpreterContext* ctx) {
  char16_t* units = nullptr;
  int32_t n = 0;
  EXPECT_EQ(GetWideStringArg(ctx, 0, &units, &n), kOk);
  return std::u16string(units, static_cast<size_t>(n));
}

inline std::string TopText(InterpreterContext* ctx) {
  std::string text;
  for (char16_t u : TopUnits(ctx)) text.push_back(static_cast<char>(u));
  return text;
}

inline std::vector<double> TopDoubles(InterpreterContext* ctx, int32_t* rows = nullptr,
                                      int32_t* cols = nullptr) {
  int32_t r = 0, c = 0;
  double* re = nullptr;
  EXPECT_EQ(GetMatrixArg(ctx, 0, &r, &c, &re, nullptr), kOk);
  if (rows) *rows = r;
  if (cols) *cols = c;
  return std::vector<double>(re, re + int64_t{r} * c);
}

inline double TopScalar(InterpreterContext* ctx) {
  double x = 0;
  EXPECT_EQ(GetRealScalarArg(ctx, 0, &x), kOk);
  return x;
}

}  // namespace kx::testing
