// The numbers of the streams: the descriptors the machine writes its
// messages, tracebacks and displays to, and those the streams (a library
// above the machine, engine/streams/streams.h) hand out and dispatch.
#pragma once

#include <cstdint>

namespace kx {

using FileDescriptor = int32_t;

constexpr FileDescriptor kStdinDescriptor = 0;
constexpr FileDescriptor kStdoutDescriptor = 1;
constexpr FileDescriptor kStderrDescriptor = 2;
constexpr FileDescriptor kConsole3Descriptor = 3;  // dropped like 1 and 2 without hooks
constexpr FileDescriptor kCaptureDescriptor = 6;   // the CaptureBuffer, output only
constexpr FileDescriptor kAllDescriptors = -1;     // closing only
constexpr FileDescriptor kFirstLibraryDescriptor = 1024;

}  // namespace kx
