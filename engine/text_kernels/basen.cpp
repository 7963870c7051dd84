// Base64 and base32 codecs: buffer-to-buffer encoders with line breaks, strict
// decoders that skip white space, and the one-group base64 decoder used to
// read embedded files one group at a time.
#include "engine/text_kernels/basen.h"

namespace kx {

namespace {

// A character's index here is its digit value. Base64DigitValue computes the inverse by ranges, so
// the two must stay in step or decoding no longer undoes encoding.
const char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kBase32Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

// These counts feed the length check, while the encoders place breaks by their own literals: 15
// groups of 4 match the 60 in out % 61, and 7 groups of 8 match the 56 in out % 57. Change both
// together, or the size check no longer covers what is written.
constexpr int kBase64GroupsPerLine = 15;  // 60 characters
constexpr int kBase32GroupsPerLine = 7;   // 56 characters

// What distinguishes the two decoders: group shape, digit values, where '='
// padding may start, and how many bytes the first n characters complete.
struct GroupShape {
  int groupChars;
  int groupBytes;
  int bitsPerChar;
  int (*digitValue)(unsigned char c);
  // Tested against the characters read so far in the group, and just for the first '=' of the
  // group.
  unsigned paddingStarts;      // bit n set: '=' may follow n data characters
  const int* bytesAfterChars;  // indexed by data characters, 0..groupChars
};

int Base64DigitValue(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

int Base32DigitValue(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= '2' && c <= '7') return c - '2' + 26;
  return -1;
}

// Whole bytes held by n characters of 6 bits: 3 characters carry 18 bits, so 2 bytes. The base32
// table does the same with 5 bits: 6 characters carry 30 bits, so 3 bytes.
const int kBase64BytesAfterChars[] = {0, 0, 1, 2, 3};
const int kBase32BytesAfterChars[] = {0, 0, 1, 1, 2, 3, 3, 4, 5};

const GroupShape kBase64Shape = {4, 3, 6, Base64DigitValue,
                                 (1u << 2) | (1u << 3), kBase64BytesAfterChars};
const GroupShape kBase32Shape = {
    8, 5, 5, Base32DigitValue, (1u << 2) | (1u << 4) | (1u << 5) | (1u << 7),
    kBase32BytesAfterChars};

bool IsCodecWhiteSpace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' ||
         c == '\v';
}

struct DecodedGroup {
  uint8_t bytes[5];
  int byteCount;
  bool endsText;  // padded or cut short: decoding stops after this group
  bool empty;     // no character left at all
};

// Reads one group from text[index, length), advancing index past the
// characters read. Stops at an invalid character, leaving index on it.
DecodeStatus ReadGroup(const GroupShape& shape, const char* text, int length, int& index,
                       DecodedGroup& group) {
  // Digits gather at the low end; 64 bits are enough for the larger group, base32 with 8 * 5 = 40.
  uint64_t bits = 0;
  int chars = 0;
  int dataChars = 0;
  bool padded = false;
  while (chars < shape.groupChars && index < length) {
    unsigned char c = static_cast<unsigned char>(text[index]);
    if (IsCodecWhiteSpace(c)) {
      ++index;
      continue;
    }
    if (c == '=') {
      // Once padding has begun, further '=' are accepted up to the end of the group, but a data
      // character after one is invalid.
      if (!padded && (shape.paddingStarts & (1u << chars)) == 0) {
        return kDecodeInvalidCharacter;
      }
      padded = true;
    } else {
      int value = shape.digitValue(c);
      if (value < 0 || padded) return kDecodeInvalidCharacter;
      bits = (bits << shape.bitsPerChar) | static_cast<uint64_t>(value);
      ++dataChars;
    }
    ++chars;
    ++index;
  }
  // Moves a short group up to where a full one would lie, so the byte extraction below needs no
  // special case. For "TQ==", digits 19 and 16 give 0x4D0, the shift by 12 gives 0x4D0000, and the
  // first byte is 0x4D, 'M'.
  bits <<= shape.bitsPerChar * (shape.groupChars - dataChars);
  group.byteCount = shape.bytesAfterChars[dataChars];
  for (int i = 0; i < shape.groupBytes; ++i) {
    group.bytes[i] =
        static_cast<uint8_t>(bits >> (8 * (shape.groupBytes - 1 - i)));
  }
  // Padding is not counted in dataChars, so a padded group and one cut off by the end of the text
  // look the same here. An empty group sets this too, which is why DecodeText tests empty first.
  group.endsText = dataChars < shape.groupChars;
  group.empty = chars == 0;
  return kDecodeOk;
}

// Decodes group by group until one is empty or short. On an error, byteCount still covers the
// groups already copied out; a group that does not fit is refused whole.
DecodeStatus DecodeText(const GroupShape& shape, const char* text, int length, uint8_t* output,
                        int size, int& byteCount) {
  byteCount = 0;
  if (length < 0 || size < 0 || (text == nullptr && length > 0) ||
      (output == nullptr && size > 0)) {
    return kDecodeBadArgument;
  }
  int index = 0;
  for (;;) {
    // White space after the last full group leads to one more read that finds no character, and
    // that counts as success.
    DecodedGroup group{};
    const DecodeStatus status = ReadGroup(shape, text, length, index, group);
    if (status != kDecodeOk) return status;
    if (group.empty) return kDecodeOk;
    if (group.byteCount > 0) {
      // The last byte of the output stays free, as for every writer.
      if (static_cast<int64_t>(byteCount) + group.byteCount + 1 > size) {
        return kDecodeBufferTooSmall;
      }
      for (int i = 0; i < group.byteCount; ++i) {
        output[byteCount++] = group.bytes[i];
      }
    }
    if (group.endsText) return kDecodeOk;
  }
}

// Length of an encoding of groupCount groups, line breaks included.
int64_t EncodedLength(int64_t groupCount, int groupChars, int groupsPerLine) {
  if (groupCount == 0) return 0;
  return groupCount * groupChars + (groupCount - 1) / groupsPerLine;
}

bool EncodeArgumentsUsable(char* output, const uint8_t* input, int length,
                           int size) {
  return length >= 0 && size > 0 && output != nullptr &&
         (input != nullptr || length == 0);
}

}  // namespace

bool Base64Encode(char* output, const uint8_t* input, int length, int size,
                  int& outputLength) {
  outputLength = 0;
  if (!EncodeArgumentsUsable(output, input, length, size)) return false;
  int64_t groups = (static_cast<int64_t>(length) + 2) / 3;
  if (EncodedLength(groups, 4, kBase64GroupsPerLine) + 1 > size) return false;
  int out = 0;
  for (int start = 0; start < length; start += 3) {
    // A line and its break take 61 positions, so breaks fall at 60, 121 and so on. Testing before
    // a group is written means that a full last line gets no break.
    if (out % 61 == 60) output[out++] = '\n';
    int take = length - start < 3 ? length - start : 3;
    uint32_t bits = static_cast<uint32_t>(input[start]) << 16;
    if (take > 1) bits |= static_cast<uint32_t>(input[start + 1]) << 8;
    if (take > 2) bits |= input[start + 2];
    output[out++] = kBase64Alphabet[(bits >> 18) & 63];
    output[out++] = kBase64Alphabet[(bits >> 12) & 63];
    output[out++] = take > 1 ? kBase64Alphabet[(bits >> 6) & 63] : '=';
    output[out++] = take > 2 ? kBase64Alphabet[bits & 63] : '=';
  }
  outputLength = out;
  return true;
}

bool Base32Encode(int length, char* output, const uint8_t* input, int size,
                  int& outputLength) {
  // Characters needed for n input bytes, 8n / 5 rounded up: 3 bytes are 24 bits and take 5
  // characters, then three '='.
  static const int kCharsForBytes[] = {0, 2, 4, 5, 7, 8};
  outputLength = 0;
  if (!EncodeArgumentsUsable(output, input, length, size)) return false;
  int64_t groups = (static_cast<int64_t>(length) + 4) / 5;
  if (EncodedLength(groups, 8, kBase32GroupsPerLine) + 1 > size) return false;
  int out = 0;
  for (int start = 0; start < length; start += 5) {
    if (out % 57 == 56) output[out++] = '\n';
    int take = length - start < 5 ? length - start : 5;
    uint64_t bits = 0;
    for (int i = 0; i < 5; ++i) {
      bits = (bits << 8) | (i < take ? input[start + i] : 0u);
    }
    int chars = kCharsForBytes[take];
    for (int i = 0; i < 8; ++i) {
      // The group is 40 bits wide, so the first character takes bits 39 to 35 and the eighth bits
      // 4 to 0. Missing input bytes were shifted in as zeros, which fills up the last partial
      // digit.
      output[out++] =
          i < chars ? kBase32Alphabet[(bits >> (35 - 5 * i)) & 31] : '=';
    }
  }
  outputLength = out;
  return true;
}

DecodeStatus Base64Decode(const char* text, int length, uint8_t* output, int size, int& byteCount) {
  return DecodeText(kBase64Shape, text, length, output, size, byteCount);
}

DecodeStatus Base32Decode(const char* text, int length, uint8_t* output, int size, int& byteCount) {
  return DecodeText(kBase32Shape, text, length, output, size, byteCount);
}

DecodeStatus Base64DecodeGroup(int& position, const char* text, int end, uint8_t* output,
                               int& byteCount) {
  byteCount = 0;
  if (end < 0 || position < 0 || position > end || output == nullptr ||
      (text == nullptr && end > 0)) {
    return kDecodeBadArgument;
  }
  // Works on a copy of the position and publishes it on both outcomes. On success, a byteCount
  // below 3 tells the caller that the group was padded or the text ran out.
  int index = position;
  DecodedGroup group;
  const DecodeStatus status = ReadGroup(kBase64Shape, text, end, index, group);
  if (status != kDecodeOk) {
    position = index;
    return status;
  }
  for (int i = 0; i < group.byteCount; ++i) output[i] = group.bytes[i];
  byteCount = group.byteCount;
  position = index;
  return kDecodeOk;
}

}  // namespace kx
