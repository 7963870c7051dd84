// Text helpers: bounded copies, comparison and appending to caller-owned
// buffers through a caller-owned position.
#include "engine/text_kernels/strutil.h"

#include <climits>
#include <cstring>

namespace kx {

namespace {

// Room for one more character while keeping the last slot for a terminator.
bool HasRoomForOne(int position, int size) {
  return position >= 0 && size > 0 && position < size - 1;
}

// Length of a NUL-terminated text, never looking past limit bytes.
int MeasureText(const char* text, int limit) {
  int length = 0;
  while (length < limit && text[length] != '\0') ++length;
  return length;
}

char FoldAsciiUpper(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// True while the text at index still has a character: a counted text up to
// its length, a NUL-terminated one up to its NUL.
bool HasCharAt(const char* text, int length, int index) {
  if (length >= 0) return index < length;
  return text[index] != '\0';
}

}  // namespace

void CopyTextBounded(int length, const char* source, char* destination,
                     int size) {
  if (destination == nullptr || size <= 0) return;
  int count = 0;
  if (source != nullptr) {
    count = length < 0 ? MeasureText(source, size)
                       : (length < size ? length : size);
  }
  if (count > 0 && destination != source) {
    std::memmove(destination, source, static_cast<size_t>(count));
  }
  if (count < size) destination[count] = '\0';
}

bool TextEquals(int lengthA, const char* textA, const char* textB, int lengthB,
                bool ignoreCase) {
  if (textA == nullptr) lengthA = 0;
  if (textB == nullptr) lengthB = 0;
  if (lengthA >= 0 && lengthB >= 0 && lengthA != lengthB) return false;
  int index = 0;
  for (;;) {
    bool moreA = HasCharAt(textA, lengthA, index);
    bool moreB = HasCharAt(textB, lengthB, index);
    if (!moreA || !moreB) return moreA == moreB;
    char a = textA[index];
    char b = textB[index];
    if (ignoreCase) {
      a = FoldAsciiUpper(a);
      b = FoldAsciiUpper(b);
    }
    if (a != b) return false;
    ++index;
    if (index == INT_MAX) return false;  // no text of ours is that long
  }
}

int TextLength(const char* text) {
  if (text == nullptr) return 0;
  size_t length = std::strlen(text);
  return length > static_cast<size_t>(INT_MAX) ? INT_MAX
                                               : static_cast<int>(length);
}

const char* AppendText(const char* source, int& position, int size,
                       char* buffer) {
  if (source == nullptr) return nullptr;
  if (buffer == nullptr) return source;
  while (*source != '\0' && HasRoomForOne(position, size)) {
    buffer[position++] = *source++;
  }
  return source;
}

int AppendChars(int& position, int count, char* buffer, const char* source,
                int size) {
  if (buffer == nullptr || source == nullptr) return 0;
  int copied = 0;
  while (copied < count && HasRoomForOne(position, size)) {
    buffer[position++] = source[copied++];
  }
  return copied;
}

int AppendRepeatedChar(int& position, int count, char* buffer, char byte,
                       int size) {
  if (buffer == nullptr) return 0;
  int written = 0;
  while (written < count && HasRoomForOne(position, size)) {
    buffer[position++] = byte;
    ++written;
  }
  return written;
}

void AppendRepeatedWideChar(int& position, int count, char16_t* buffer,
                            char16_t unit, int size) {
  if (buffer == nullptr) return;
  for (int written = 0; written < count && HasRoomForOne(position, size);
       ++written) {
    buffer[position++] = unit;
  }
}

}  // namespace kx
