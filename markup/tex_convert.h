// TeX to MathML: a one-pass operator-precedence parser that builds a tree
// of nodes in a caller's array of 32-bit words, then walks the tree and asks
// an element writer for the MathML text of every node; TexOutputToUtf8
// turns the written code units into UTF-8 in the same array. The result is a
// MathML fragment without an enclosing math element.
//
// Nothing is allocated: the state is the caller's TexWorkArea record, and
// the words hold the open-node stack, the node area, the output and the
// UTF-8 text. The first 18 words, where the stored layout kept the state,
// are left untouched, so that capacities and overflow points are those of
// that layout: the stack takes (words - 18) / 8 entries, the nodes the rest;
// in a large area the stack stops at kTexMaxOpenNodes entries (a formula
// nested deeper fails with kTexNestedTooDeep). While a break test is open
// (KernelStop), a long conversion asks it and ends with kTexStopped.
#pragma once

#include <cstdint>

#include "markup/tex_reader.h"

namespace kx {

constexpr int32_t kTexMinimumWords = 256;
constexpr int32_t kTexStateWords = 18;

// Node kinds (bits 0-4 of a class word; the precedence level is bits 5-13).
enum TexNodeKind : int32_t {
  kTexKindRow = 0,
  kTexKindRelation = 1,
  kTexKindAccent = 2,
  kTexKindLargeOperator = 3,
  kTexKindPrefix = 4,
  kTexKindFunction = 5,
  kTexKindFunctionBase = 6,
  kTexKindBareGroup = 7,
  kTexKindBareDelimiter = 8,
  kTexKindLeftGroup = 9,
  kTexKindLeftDelimiter = 10,
  kTexKindMatrix = 11,
  kTexKindIdentifier = 12,
  kTexKindNumber = 13,
  kTexKindText = 14,
  kTexKindSpacingAfter = 15,
  kTexKindSpacingBefore = 16,
  kTexKindTable = 17,
  kTexKindParameter = 18,
  kTexKindStructure = 19,
};

// Call types of the element writer.
enum TexCallType : int32_t {
  kTexBeforeNode = 0,
  kTexBeforeChild = 1,
  kTexAfterChild = 2,
  kTexAfterNode = 3,
};

// Converts the source (read through the decoder; a negative length means
// NUL-terminated) into output words of the work area's words. Returns 0 or
// a TexErrorCode; after an error the words hold no usable output.
// The element writer writes the MathML of one call (TexElementCall) into
// its output (TexElementOutput) and returns 0 or an error that stops the
// conversion.
TexErrorCode TexToMathML(TexWorkArea* work, uint32_t* words, const void* source,
                         int32_t sourceLength, TexDecoder decoder, TexElementWriter writer,
                         void* writerData, int32_t options, int32_t wordCount);

// Encodes the output as UTF-8 right after it, followed by a NUL: 0 with the
// text and its length in bytes, or kTexStackOverflow when it does not fit the
// words left.
TexErrorCode TexOutputToUtf8(TexWorkArea* work, const char** text, int32_t* length);

// The element writer of the element table.
TexErrorCode TexWriteElement(const TexElementCall& call, const TexElementOutput& out,
                             void* writerData);

}  // namespace kx
