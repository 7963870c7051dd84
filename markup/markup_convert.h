// The wiki-markup converter: one pass over a markup text that writes it in
// the target format of a MarkupOutputFormat. A tokenizer that knows the
// block context classifies the next piece of source; a state machine writes
// the format's texts, keeps the open lists and inline styles, and calls the
// format's hooks.
//
// The language: paragraphs; headings "= x ="; bullet "*", numbered "#",
// definition ";" and ":" lists and indented lines ":"; tables "|" and "|=";
// rules "----"; preformatted blocks "{{{" ... "}}}" on lines of their own;
// inline bold "**", italic "//", underline "__", superscript "^^",
// subscript ",,", monospace "##", nowiki "{{{...}}}", links "[[target|text]]",
// images "{{target|text}}", line breaks "\\", the escape "~" and
// placeholders "<<name content>>". Unbalanced markup is never an error.
//
// Allocates nothing: the caller's buffer holds a copy of the source in its
// first half and the output in its second.
#pragma once

#include "engine/core/builtin_api.h"
#include "markup/markup_format.h"

namespace kx {

// Results of a conversion; a hook's or callback's own answer passes
// through as it is. Dropping a returned result is a compile warning.
enum class KX_MUST_USE MarkupConvertResult : int {
  kMarkupOk = 0,
  kMarkupOutputFull = 1,       // the caller retries with a larger buffer
  kMarkupRunWithoutBegin = 6,  // from the style-run recorder
  kMarkupRunBufferFull = 7,    // from the style-run recorder
  kMarkupOutOfMemory = 8,      // a document's buffer could not be allocated
};
using enum MarkupConvertResult;
// Compared with its names, and like a status with the number 0 only.
constexpr bool operator==(MarkupConvertResult a, StatusZero) { return a == MarkupConvertResult{}; }

// Plug-in results: 0 nothing done, kMarkupPluginReplaced when the plug-in
// consumed source and wrote its replacement (which is then parsed as
// markup); any other value ends the conversion with it.
constexpr int kMarkupPluginReplaced = 1;

// Converts source[0, sourceLength) with the format (null: the plain format)
// at the font size (below 1: the format's default). On success (0) *outText
// points to the NUL-terminated output inside the buffer and *outLength is
// its length. 1 when the source is longer than half the buffer or the
// output does not fit; a hook's or callback's result otherwise.
MarkupConvertResult ConvertMarkup(char* buffer, int bufferSize, const char* newline,
                                  const char* source, int sourceLength,
                                  const MarkupOutputFormat* format, int fontSize,
                                  const char** outText, int* outLength);

}  // namespace kx
