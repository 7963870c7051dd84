// The MathML of each converter node: the element table, the default element
// writer with its token texts ("$" the node's text, "%c" its colour, "%f"
// its font, "%B"/"%E" a table's own texts), the escaping of node texts, and
// the final UTF-8 encoding of the output words.
#include <cstdint>

#include "engine/core/builtin_api.h"
#include "markup/tex_convert.h"

namespace kx {

namespace {

constexpr int32_t kAnyKind = -1;
constexpr uint32_t kNoCode = 0;

// Writes the text of a "%" letter that the entry handles itself.
struct Output;
using OwnWriter = TexErrorCode (*)(char32_t letter, const uint32_t* text, int32_t n, Output* out);

// One row of the element table. Its five texts are templates that WriteToken expands; an empty one
// writes nothing, but none may be null, because WriteToken reads the first character at once.
struct TexElement {
  int32_t kind;  // kAnyKind matches every kind
  uint32_t code; // kNoCode matches every node; else the node's one text character
  // Written before the node's children; for a node without children it can hold the whole element,
  // as "<mi%f%c>$</mi>" does.
  const char32_t* begin;
  const char32_t* end;
  const char32_t* beforeChild;
  const char32_t* afterChild;
  // Written before every child except the first. A row or relation with a single child gets it
  // after that child instead.
  const char32_t* separator;
  // Handles the "%" letters other than "c" and "f"; when it is null, such a letter writes nothing.
  OwnWriter own;
};

// A cursor over the caller's words; count stays between 0 and room, and the words are not owned
// here.
struct Output {
  uint32_t* words;
  int32_t room;
  int32_t count;
};

// All output of the element writer passes through this function, so this one test keeps it inside
// the caller's room. A full buffer gives kTexWriteOutOfMemory and changes nothing.
TexErrorCode Emit(Output* out, uint32_t unit) {
  if (out->count >= out->room) return kTexWriteOutOfMemory;
  out->words[out->count++] = unit;
  return kTexOk;
}

// Copies the text as it stands, without escaping, so it suits markup and fixed words but not node
// texts. If the room runs out, the part already written stays.
TexErrorCode EmitText(Output* out, const char32_t* text) {
  for (; *text != 0; ++text) {
    const TexErrorCode status = Emit(out, static_cast<uint32_t>(*text));
    if (status != 0) return status;
  }
  return kTexOk;
}

TexErrorCode EmitAscii(Output* out, const char* text) {
  for (; *text != 0; ++text) {
    // The cast to uint8_t keeps a char with its high bit set from being sign-extended to a huge
    // word.
    const TexErrorCode status = Emit(out, static_cast<uint8_t>(*text));
    if (status != 0) return status;
  }
  return kTexOk;
}

// Writes the start tag for "%B" and the end tag for "%E" of a table node. The node's text is three
// words: 0, a bit mask of left-aligned columns and one of right-aligned columns, with bit 0 for
// the first column.
TexErrorCode WriteTable(char32_t letter, const uint32_t* text, int32_t n, Output* out) {
  if (n < 3 || text[0] != 0) return kTexOk;  // another environment: nothing
  if (letter == U'E') return EmitText(out, U"</mtable>");
  if (letter != U'B') return kTexOk;
  const uint32_t left = text[1];
  const uint32_t right = text[2];
  // Without any alignment bit the attribute is left out altogether.
  if ((left | right) == 0) return EmitText(out, U"<mtable>");
  TexErrorCode status = EmitText(out, U"<mtable columnalign=\"");
  // Runs up to the last column that has a bit, at most four. With left = 4 and right = 1 the
  // combined mask is 5: column 0 gives "right", column 1 has no bit and gives "center", column 2
  // gives "left", and the shift by 3 leaves 0 and ends the list.
  for (int32_t i = 0; status == 0 && i < 4 && ((left | right) >> i) != 0; ++i) {
    if (i > 0) status = Emit(out, ' ');
    // A failed space must end the loop here, because the next assignment to status would overwrite
    // the error.
    if (status != 0) break;
    // The left mask is tested first, so a column with both bits set is "left".
    const char32_t* word = ((left >> i) & 1) != 0    ? U"left"
                           : ((right >> i) & 1) != 0 ? U"right"
                                                     : U"center";
    status = EmitText(out, word);
  }
  if (status == 0) status = EmitText(out, U"\">");
  return status;
}

// The element table: the first entry whose kind and code match wins.
const TexElement kTexElements[] = {
    {kTexKindIdentifier, 0x2032, U"<mo%c>&prime;</mo>", U"", U"", U"", U"", nullptr},
    {kTexKindIdentifier, 0x2033, U"<mo%c>&Prime;</mo>", U"", U"", U"", U"", nullptr},
    {kTexKindIdentifier, 0x2034, U"<mo%c>&tprime;</mo>", U"", U"", U"", U"", nullptr},
    {kTexKindIdentifier, 0x2057, U"<mo%c>&qprime;</mo>", U"", U"", U"", U"", nullptr},
    {kTexKindIdentifier, kNoCode, U"<mi%f%c>$</mi>", U"", U"", U"", U"", nullptr},
    {kTexKindNumber, kNoCode, U"<mn%f%c>$</mn>", U"", U"", U"", U"", nullptr},
    {kTexKindStructure, kTexEmptyElement, U"<none/>", U"", U"", U"", U"", nullptr},
    {kTexKindText, kNoCode, U"<mtext%f%c>$</mtext>", U"", U"", U"", U"", nullptr},
    {kTexKindPrefix, '|', U"<mrow%c><mo stretchy=\"false\">$</mo>", U"</mrow>", U"", U"", U"",
     nullptr},
    {kTexKindPrefix, kNoCode, U"<mrow%c><mo>$</mo>", U"</mrow>", U"", U"", U"", nullptr},
    {kTexKindRow, kTexImplicitTimes, U"<mrow%c>", U"</mrow>", U"", U"", U"<mo>&it;</mo>",
     nullptr},
    {kTexKindRow, kTexApplyFunction, U"<mrow%c>", U"</mrow>", U"", U"", U"<mo>&af;</mo>",
     nullptr},
    {kTexKindRow, kTexOver, U"<mfrac%c>", U"</mfrac>", U"", U"", U"", nullptr},
    {kTexKindRow, kTexAtop, U"<mtable%c>", U"</mtable>", U"<mtr><mtd>", U"</mtd></mtr>", U"",
     nullptr},
    {kTexKindRow, '|', U"<mrow%c>", U"</mrow>", U"", U"", U"<mo stretchy=\"false\">|</mo>",
     nullptr},
    {kTexKindRow, kNoCode, U"<mrow%c>", U"</mrow>", U"", U"", U"<mo>$</mo>", nullptr},
    {kTexKindRelation, kNoCode, U"<mrow%c>", U"</mrow>", U"", U"", U"<mo>$</mo>", nullptr},
    {kTexKindFunction, kNoCode, U"<mrow%c><mi>$</mi><mo>&af;</mo>", U"</mrow>", U"", U"", U"",
     nullptr},
    {kTexKindFunctionBase, kNoCode, U"<mi%c>$</mi>", U"", U"", U"", U"", nullptr},
    {kTexKindBareGroup, kNoCode, U"<mrow%c>", U"</mrow>", U"", U"", U"", nullptr},
    {kTexKindLeftGroup, kNoCode, U"<mrow%c>", U"</mrow>", U"", U"", U"", nullptr},
    {kTexKindBareDelimiter, kNoCode, U"<mo stretchy=\"false\"%c>$</mo>", U"", U"", U"", U"",
     nullptr},
    {kTexKindLeftDelimiter, '<', U"<mo%c>&lang;</mo>", U"", U"", U"", U"", nullptr},
    {kTexKindLeftDelimiter, '>', U"<mo%c>&rang;</mo>", U"", U"", U"", U"", nullptr},
    {kTexKindLeftDelimiter, '/', U"<mo%c stretchy=\"true\">/</mo>", U"", U"", U"", U"", nullptr},
    {kTexKindLeftDelimiter, '\\', U"<mo stretchy=\"true\"%c>\\</mo>", U"", U"", U"", U"",
     nullptr},
    {kTexKindLeftDelimiter, kNoCode, U"<mo%c>$</mo>", U"", U"", U"", U"", nullptr},
    {kTexKindLargeOperator, 0x220F, U"<mrow%c><mo>&prod;</mo>", U"</mrow>", U"", U"", U"",
     nullptr},
    {kTexKindLargeOperator, 0x2210, U"<mrow%c><mo>&coprod;</mo>", U"</mrow>", U"", U"", U"",
     nullptr},
    {kTexKindLargeOperator, 0x2211, U"<mrow%c><mo>&sum;</mo>", U"</mrow>", U"", U"", U"",
     nullptr},
    {kTexKindLargeOperator, 0x222B, U"<mrow%c><mo>&int;</mo>", U"</mrow>", U"", U"", U"",
     nullptr},
    {kTexKindLargeOperator, 0x222C, U"<mrow%c><mo>&Int;</mo>", U"</mrow>", U"", U"", U"",
     nullptr},
    {kTexKindLargeOperator, 0x222D, U"<mrow%c><mo>&iiint;</mo>", U"</mrow>", U"", U"", U"",
     nullptr},
    {kTexKindLargeOperator, 0x2A0C, U"<mrow%c><mo>&iiiint;</mo>", U"</mrow>", U"", U"", U"",
     nullptr},
    {kTexKindLargeOperator, 0x222E, U"<mrow%c><mo>&oint;</mo>", U"</mrow>", U"", U"", U"",
     nullptr},
    {kTexKindLargeOperator, 0x222F, U"<mrow%c><mo>&Conint;</mo>", U"</mrow>", U"", U"", U"",
     nullptr},
    {kTexKindLargeOperator, 0x22C0, U"<mrow%c><mo>&bigwedge;</mo>", U"</mrow>", U"", U"", U"",
     nullptr},
    {kTexKindLargeOperator, 0x22C1, U"<mrow%c><mo>&bigvee;</mo>", U"</mrow>", U"", U"", U"",
     nullptr},
    {kTexKindLargeOperator, 0x22C2, U"<mrow%c><mo>&bigcap;</mo>", U"</mrow>", U"", U"", U"",
     nullptr},
    {kTexKindLargeOperator, 0x22C3, U"<mrow%c><mo>&bigcup;</mo>", U"</mrow>", U"", U"", U"",
     nullptr},
    {kTexKindLargeOperator, 0x2A00, U"<mrow%c><mo>&bigodot;</mo>", U"</mrow>", U"", U"", U"",
     nullptr},
    {kTexKindLargeOperator, 0x2A01, U"<mrow%c><mo>&bigoplus;</mo>", U"</mrow>", U"", U"", U"",
     nullptr},
    {kTexKindLargeOperator, 0x2A02, U"<mrow%c><mo>&bigotimes;</mo>", U"</mrow>", U"", U"", U"",
     nullptr},
    {kTexKindLargeOperator, 0x2A04, U"<mrow%c><mo>&biguplus;</mo>", U"</mrow>", U"", U"", U"",
     nullptr},
    {kTexKindLargeOperator, 0x2A06, U"<mrow%c><mo>&bigsqcup;</mo>", U"</mrow>", U"", U"", U"",
     nullptr},
    {kTexKindSpacingBefore, 0xE05F, U"<mrow><mspace width=\"0.17em\"/>", U"</mrow>", U"", U"",
     U"", nullptr},
    {kTexKindSpacingBefore, 0xE060, U"<mrow><mspace width=\"-0.17em\"/>", U"</mrow>", U"", U"",
     U"", nullptr},
    {kTexKindSpacingBefore, 0xE061, U"<mrow><mspace width=\"0.22em\"/>", U"</mrow>", U"", U"",
     U"", nullptr},
    {kTexKindSpacingBefore, 0xE062, U"<mrow><mspace width=\"0.28em\"/>", U"</mrow>", U"", U"",
     U"", nullptr},
    {kTexKindSpacingBefore, 0xE063, U"<mrow><mspace width=\"1em\"/>", U"</mrow>", U"", U"", U"",
     nullptr},
    {kTexKindSpacingBefore, 0xE064, U"<mrow><mspace width=\"2em\"/>", U"</mrow>", U"", U"", U"",
     nullptr},
    {kTexKindSpacingBefore, 0xE065, U"<mrow><mspace width=\"0.22em\"/>", U"</mrow>", U"", U"",
     U"", nullptr},
    {kTexKindSpacingAfter, 0xE05F, U"<mrow>", U"</mrow>", U"", U"",
     U"<mspace width=\"0.17em\"/>", nullptr},
    {kTexKindSpacingAfter, 0xE060, U"<mrow>", U"</mrow>", U"", U"",
     U"<mspace width=\"-0.17em\"/>", nullptr},
    {kTexKindSpacingAfter, 0xE061, U"<mrow>", U"</mrow>", U"", U"",
     U"<mspace width=\"0.22em\"/>", nullptr},
    {kTexKindSpacingAfter, 0xE062, U"<mrow>", U"</mrow>", U"", U"",
     U"<mspace width=\"0.28em\"/>", nullptr},
    {kTexKindSpacingAfter, 0xE063, U"<mrow>", U"</mrow>", U"", U"", U"<mspace width=\"1em\"/>",
     nullptr},
    {kTexKindSpacingAfter, 0xE064, U"<mrow>", U"</mrow>", U"", U"", U"<mspace width=\"2em\"/>",
     nullptr},
    {kTexKindSpacingAfter, 0xE065, U"<mrow>", U"</mrow>", U"", U"",
     U"<mspace width=\"0.22em\"/>", nullptr},
    {kAnyKind, 0xE03E, U"<mover%c>", U"<mo>\u00B4</mo></mover>", U"", U"", U"", nullptr},
    {kAnyKind, 0xE03F, U"<mover%c>", U"<mo stretchy=\"false\">&OverBar;</mo></mover>", U"", U"",
     U"", nullptr},
    {kAnyKind, 0xE040, U"<mover%c>", U"<mo>&breve;</mo></mover>", U"", U"", U"", nullptr},
    {kAnyKind, 0xE041, U"<mover%c>", U"<mo stretchy=\"false\">&caron;</mo></mover>", U"", U"",
     U"", nullptr},
    {kAnyKind, 0xE042, U"<mover%c>", U"<mo>&TripleDot;</mo></mover>", U"", U"", U"", nullptr},
    {kAnyKind, 0xE043, U"<mover%c>", U"<mo>&DoubleDot;</mo></mover>", U"", U"", U"", nullptr},
    {kAnyKind, 0xE044, U"<mover%c>", U"<mo>&dot;</mo></mover>", U"", U"", U"", nullptr},
    {kAnyKind, 0xE045, U"<mover%c>", U"<mo>`</mo></mover>", U"", U"", U"", nullptr},
    {kAnyKind, 0xE046, U"<mover%c>", U"<mo stretchy=\"false\">^</mo></mover>", U"", U"", U"",
     nullptr},
    {kAnyKind, 0xE047, U"<mover%c>", U"<mo>&OverBar;</mo></mover>", U"", U"", U"", nullptr},
    {kAnyKind, 0xE048, U"<mphantom%c>", U"</mphantom>", U"", U"", U"", nullptr},
    {kAnyKind, 0xE049, U"<msqrt%c>", U"</msqrt>", U"", U"", U"", nullptr},
    {kAnyKind, 0xE04A, U"<mover%c>", U"<mo stretchy=\"false\">~</mo></mover>", U"", U"", U"",
     nullptr},
    {kAnyKind, 0xE04B, U"<munder%c>", U"<mo>&UnderBar;</mo></munder>", U"", U"", U"", nullptr},
    {kAnyKind, 0xE04C, U"<mover%c>", U"<mo>&RightArrow;</mo></mover>", U"", U"", U"", nullptr},
    {kAnyKind, 0xE04D, U"<mover%c>", U"<mo>^</mo></mover>", U"", U"", U"", nullptr},
    {kAnyKind, 0xE04E, U"<mover%c>", U"<mo>~</mo></mover>", U"", U"", U"", nullptr},
    {kAnyKind, kTexRoot, U"<mroot%c>", U"</mroot>", U"", U"", U"", nullptr},
    {kAnyKind, kTexSuperscript, U"<msup%c>", U"</msup>", U"", U"", U"", nullptr},
    {kAnyKind, kTexSubscript, U"<msub%c>", U"</msub>", U"", U"", U"", nullptr},
    {kAnyKind, kTexSubSuperscript, U"<msubsup%c>", U"</msubsup>", U"", U"", U"", nullptr},
    {kAnyKind, kTexOverscript, U"<mover%c>", U"</mover>", U"", U"", U"", nullptr},
    {kAnyKind, kTexUnderscript, U"<munder%c>", U"</munder>", U"", U"", U"", nullptr},
    {kAnyKind, kTexUnderOverscript, U"<munderover%c>", U"</munderover>", U"", U"", U"", nullptr},
    {kAnyKind, kTexMatrix, U"<mtable%c>", U"</mtable>", U"", U"", U"", nullptr},
    {kAnyKind, kTexTableRow, U"<mtr%c>", U"</mtr>", U"", U"", U"", nullptr},
    {kAnyKind, kTexTableCell, U"<mtd%c>", U"</mtd>", U"", U"", U"", nullptr},
    {kAnyKind, kTexPmatrix, U"<mfenced%c><mtable>", U"</mtable></mfenced>", U"", U"", U"",
     nullptr},
    {kAnyKind, kTexBmatrix, U"<mfenced open=\"[\" close=\"]\"%c><mtable>",
     U"</mtable></mfenced>", U"", U"", U"", nullptr},
    {kAnyKind, kTexBmatrixBrace, U"<mfenced open=\"{\" close=\"}\"%c><mtable>",
     U"</mtable></mfenced>", U"", U"", U"", nullptr},
    {kAnyKind, kTexVmatrix, U"<mfenced open=\"|\" close=\"|\"%c><mtable>",
     U"</mtable></mfenced>", U"", U"", U"", nullptr},
    {kAnyKind, kTexVmatrixDouble, U"<mfenced open=\"&Vert;\" close=\"&Vert;\"%c><mtable>",
     U"</mtable></mfenced>", U"", U"", U"", nullptr},
    {kTexKindTable, kNoCode, U"%B", U"%E", U"", U"", U"", &WriteTable},
};

// Returns the first entry that fits, so table order matters: entries with a code must stand before
// the kNoCode entry of their kind, which takes everything that is left. An identifier 0x2032 finds
// its "&prime;" entry, while "x" falls through to "<mi>". A row stops at its own kNoCode entry and
// so does not reach the kAnyKind entries further down.
const TexElement* FindElement(int32_t kind, const uint32_t* text, int32_t n) {
  for (const TexElement& e : kTexElements) {
    if (e.kind != kAnyKind && e.kind != kind) continue;
    // A code matches a text of exactly one character; a longer text such as "12" can match kNoCode
    // entries only. Testing n first also keeps text[0] from being read when the text is empty.
    if (e.code == kNoCode || (n == 1 && text[0] == e.code)) return &e;
  }
  // Reached when the kind has no kNoCode entry and no code fits; TexWriteElement reports it as
  // kTexConversionError.
  return nullptr;
}

// A node text: "<", ">", "\"" and "&" as references (a bare "&" would make
// the MathML malformed), supplementary characters as surrogate pairs;
// surrogates and the non-characters U+nFFFE, U+nFFFF of the supplementary
// planes are dropped.
TexErrorCode WriteEscaped(Output* out, const uint32_t* text, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t c = text[i];
    TexErrorCode status = kTexOk;
    switch (c) {
      case '<':
        status = EmitAscii(out, "&lt;");
        break;
      case '>':
        status = EmitAscii(out, "&gt;");
        break;
      case '"':
        status = EmitAscii(out, "&quot;");
        break;
      case '&':
        status = EmitAscii(out, "&amp;");
        break;
      default:
        // Leaving the switch with status still kTexOk drops the character without an error, and
        // the loop goes on with the next one.
        if (c >= 0xD800 && c <= 0xDFFF) break;
        if (c > 0xFFFF) {
          // The mask finds the last two code points of each plane: 0x1FFFE and 0x1FFFF both give
          // 0xFFFE and are dropped.
          if (c > 0x10FFFF || (c & 0xFFFE) == 0xFFFE) break;
          // The offset from 0x10000 has 20 bits, the upper ten for the high surrogate and the
          // lower ten for the low one. U+1D400 has the offset 0xD400, which gives 0xD835 and
          // 0xDC00. TexOutputToUtf8 joins the two again.
          status = Emit(out, 0xD800 + ((c - 0x10000) >> 10));
          if (status == 0) status = Emit(out, 0xDC00 + ((c - 0x10000) & 0x3FF));
          break;
        }
        status = Emit(out, c);
        break;
    }
    if (status != 0) return status;
  }
  return kTexOk;
}

// A colour name with its value as 0xRRGGBB, without the alpha byte that the node colours carry in
// their low 8 bits.
struct HtmlColour {
  const char* name;
  uint32_t rgb;
};

// The sixteen basic HTML colour names. Their values all differ, so the order of the entries does
// not affect the result.
constexpr HtmlColour kHtmlColours[] = {
    {"black", 0x000000},  {"silver", 0xC0C0C0}, {"gray", 0x808080},   {"white", 0xFFFFFF},
    {"maroon", 0x800000}, {"red", 0xFF0000},    {"purple", 0x800080}, {"fuchsia", 0xFF00FF},
    {"green", 0x008000},  {"lime", 0x00FF00},   {"olive", 0x808000},  {"yellow", 0xFFFF00},
    {"navy", 0x000080},   {"blue", 0x0000FF},   {"teal", 0x008080},   {"aqua", 0x00FFFF},
};

// Uses the low four bits alone, so a caller may pass a shifted value without masking it, as the
// six-digit loop below does.
TexErrorCode EmitHexDigit(Output* out, uint32_t value) {
  return Emit(out, static_cast<uint32_t>("0123456789abcdef"[value & 15]));
}

// Writes the colour in one of three forms: a name, "#" with three digits, or "#" with six. The
// attribute starts with its own blank, so the templates put "%c" directly behind the element name
// or the previous attribute.
TexErrorCode WriteColourAttribute(Output* out, uint32_t rgba) {
  TexErrorCode status = EmitAscii(out, " mathcolor=\"");
  if (status != 0) return status;
  const uint32_t rgb = rgba >> 8;
  bool named = false;
  // A name is used for fully opaque colours only. With another alpha the digits are written, and
  // they leave the alpha out: 0xFF000080 becomes "#f00".
  if ((rgba & 0xFF) == 0xFF) {
    for (const HtmlColour& c : kHtmlColours) {
      if (c.rgb == rgb) {
        status = EmitAscii(out, c.name);
        named = true;
        break;
      }
    }
  }
  if (!named) {
    const uint32_t r = rgb >> 16, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    status = Emit(out, '#');
    // A byte is a multiple of 17 (0x11) exactly when its two hex digits are equal, and dividing by
    // 17 gives that digit. 0x336699 becomes "#369"; 0x123456 fails the test, as 0x12 is 18, and
    // needs six digits.
    if (r % 17 == 0 && g % 17 == 0 && b % 17 == 0) {
      // The status tested here is still that of the "#", so a full buffer stops the digits.
      if (status == 0) status = EmitHexDigit(out, r / 17);
      if (status == 0) status = EmitHexDigit(out, g / 17);
      if (status == 0) status = EmitHexDigit(out, b / 17);
    } else {
      // Goes from the highest digit down, with shifts 20, 16, 12, 8, 4 and 0.
      for (int shift = 20; status == 0 && shift >= 0; shift -= 4) {
        status = EmitHexDigit(out, rgb >> shift);
      }
    }
  }
  if (status == 0) status = Emit(out, '"');
  return status;
}

// Takes the font numbers of TexWorkArea::font. For 0, no font chosen, and for unknown numbers no
// attribute is written.
TexErrorCode WriteFontAttribute(Output* out, int32_t font) {
  switch (font) {
    case 1:
      return EmitAscii(out, " mathvariant=\"normal\"");
    case 2:
      return EmitAscii(out, " mathvariant=\"bold\"");
    case 3:
      return EmitAscii(out, " mathvariant=\"italic\"");
    default: return kTexOk;
  }
}

// The parts of a call that templates can refer to, bundled for WriteToken. The text still belongs
// to the caller and is valid for the duration of the call.
struct NodeFacts {
  const uint32_t* text;
  int32_t n;
  int32_t font;
  bool sameColour;
  uint32_t colour;
};

// Expands one template: "$" becomes the escaped node text, "%" with a letter becomes an attribute
// or the entry's own text, and other characters are copied. The copied part is not escaped, which
// lets the templates hold tags and references such as "&prime;". A template has no way to write a
// literal "$".
TexErrorCode WriteToken(Output* out, const TexElement& e, const char32_t* token,
                        const NodeFacts& node) {
  for (const char32_t* p = token; *p != 0; ++p) {
    TexErrorCode status = kTexOk;
    if (*p == U'$') {
      status = WriteEscaped(out, node.text, node.n);
    } else if (*p == U'%' && p[1] != 0) {
      ++p;
      if (*p == U'c') {
        if (!node.sameColour) status = WriteColourAttribute(out, node.colour);
      } else if (*p == U'f') {
        status = WriteFontAttribute(out, node.font);
      } else if (e.own != nullptr) {
        status = e.own(*p, node.text, node.n, out);
      }
    } else {
      status = Emit(out, static_cast<uint32_t>(*p));
    }
    if (status != 0) return status;
  }
  return kTexOk;
}

}  // namespace

// Writes one piece of a node's element per call: its start, the text before or after one child, or
// its end. The caller has to make these calls in document order with the children's output in
// between. Nothing is kept from call to call, so the kind and text must be the same in all calls
// for a node, or the start and end tags could come from different entries.
TexErrorCode TexWriteElement(const TexElementCall& call, const TexElementOutput& to,
                             void* /*writerData*/) {
  *to.written = 0;
  const TexElement* e = FindElement(call.kind, call.text, call.textLength);
  // The count was set to 0 before this return, so the caller sees no words from a node without an
  // entry.
  if (e == nullptr) return kTexConversionError;
  Output out{to.output, to.room, 0};
  const NodeFacts node{call.text, call.textLength, call.font, call.sameColour, call.colour};
  TexErrorCode status = kTexOk;
  switch (call.callType) {
    case kTexBeforeNode:
      status = WriteToken(&out, *e, e->begin, node);
      break;
    case kTexBeforeChild:
      // Placed before the second and later children, the separator stands between neighbours:
      // three children with the text "+" give two "<mo>+</mo>".
      if (call.childIndex > 0) status = WriteToken(&out, *e, e->separator, node);
      if (status == 0) status = WriteToken(&out, *e, e->beforeChild, node);
      break;
    case kTexAfterChild:
      status = WriteToken(&out, *e, e->afterChild, node);
      break;
    case kTexAfterNode:
      // With one child the branch for child starts writes no separator, and the operator would be
      // lost. Here it follows the child, so a row with the text "!" gives the child, then
      // "<mo>!</mo>", then "</mrow>".
      if ((call.kind == kTexKindRow || call.kind == kTexKindRelation) && call.childCount == 1) {
        status = WriteToken(&out, *e, e->separator, node);
      }
      if (status == 0) status = WriteToken(&out, *e, e->end, node);
      break;
    default:
      break;
  }
  *to.written = out.count;
  // After an error the count still tells how many words were written before it.
  return status;
}

// Turns the output words, which hold UTF-16 units, into NUL-terminated UTF-8. The result lies in
// the caller's own word array, so it needs no freeing and lasts until those words are used again.
// On failure *text and *length are not set.
TexErrorCode TexOutputToUtf8(TexWorkArea* work, const char** text, int32_t* length) {
  // The output words start right behind the used part of the node area, so work->used must not
  // have changed since they were written.
  const uint32_t* words = work->nodes + work->used;
  const int32_t n = work->outputCount;
  // The bytes go behind the last output word, not over the words, because the loop still reads
  // those while it writes.
  auto* bytes = reinterpret_cast<uint8_t*>(work->nodes + work->used + n);
  // The room is what remains of the caller's array, at four bytes a word, counted in 64 bits so
  // that the multiplication cannot overflow.
  const int64_t capacity =
      int64_t{work->words + work->wordCount - (work->nodes + work->used + n)} * 4;
  int64_t position = 0;
  for (int32_t i = 0; i < n; ++i) {
    uint32_t c = words[i];
    // Testing i + 1 < n first keeps the look at the partner inside the output words; a high
    // surrogate in the last word counts as lone.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && words[i + 1] >= 0xDC00 &&
        words[i + 1] <= 0xDFFF) {
      // Reverses the split made by WriteEscaped: 0xD835 and 0xDC00 give 0x10000 + 0xD400 + 0 =
      // 0x1D400. The extra step of i then skips the second half.
      c = 0x10000 + ((c - 0xD800) << 10) + (words[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacementChar;  // a lone surrogate has no UTF-8 form
    }
    // The first call, with a null target, asks for the size alone, so the room is tested before a
    // byte is written. The 1 added in the test reserves the place of the NUL.
    const int size = EncodeUtf8CodePoint(c, nullptr);
    if (position + size + 1 > capacity) return kTexStackOverflow;
    position += EncodeUtf8CodePoint(c, bytes + position);
  }
  // Needed for empty output: the loop has then not run, and nothing has tested the room for the
  // NUL yet.
  if (position + 1 > capacity) return kTexStackOverflow;
  bytes[position] = 0;
  *text = reinterpret_cast<const char*>(bytes);
  *length = static_cast<int32_t>(position);
  // *length counts the bytes without the NUL.
  return kTexOk;
}

}  // namespace kx
