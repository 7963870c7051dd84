// The layout pass of the formula engine: the context's life cycle, the
// tree and its growth through the caller's allocator, the attribute
// parsers, and the start-element and characters callbacks that create the
// nodes and measure the token texts. Boxes of elements are computed when
// they close (mathml_boxes.cpp).
#include <charconv>
#include <cstring>

#include "engine/core/builtin_api.h"
#include "markup/mathml_internal.h"

namespace kx {

namespace mathml {

namespace {

// Builds the tree of elements from the markup and measures its token texts, with helpers for
// lengths, colours, operators and memory. MathMLLayout makes the tree, takes the em sizes from the
// letter "M" and runs the parser; StartElement appends a node, Characters fills its box and
// MathMLEndElement closes it. The callbacks meet in the tree's node array and its stack of open
// indices. Links are indices and not pointers, because the array moves when it grows. MathMLInit
// must come first, and the finished tree stays in the context until MathMLDraw or MathMLFree
// releases it.
constexpr int32_t kArrayStep = 16;
constexpr int32_t kTextBufferBytes = 4096;
// Marks a length given without sign (absolute) in an mpadded field.
constexpr double kAbsoluteMarker = 1e9;

bool IsBlankUnit(char16_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool IsInvisibleOperator(char16_t c) {
  return c == kMathMLInvisibleCommaChar || c == kMathMLInvisibleTimesChar ||
         c == kMathMLApplyFunctionChar;
}

// Case counts. The zero that ends a shorter text differs from the next letter of the word, so
// reading stops there; null equals nothing.
bool Equals(const char16_t* text, const char* word) {
  if (text == nullptr) return false;
  size_t i = 0;
  for (; word[i] != 0; ++i) {
    if (text[i] != static_cast<unsigned char>(word[i])) return false;
  }
  return text[i] == 0;
}

// Grows an array of `size`-byte entries by one step: a larger array, the
// entries copied, the old one released. False when memory is exhausted.
bool GrowArray(MathMLContext* context, void** array, int32_t* capacity, size_t size) {
  // Keeps the new capacity within 32 bits. On failure array and capacity stay as they were, so the
  // tree still owns its old memory and can release it.
  if (*capacity > INT32_MAX - kArrayStep) return false;
  const int32_t larger = *capacity + kArrayStep;
  void* grown = Allocate(context, size * static_cast<size_t>(larger));
  if (grown == nullptr) return false;
  if (*array != nullptr) {
    std::memcpy(grown, *array, size * static_cast<size_t>(*capacity));
    Release(context, *array);
  }
  *array = grown;
  *capacity = larger;
  return true;
}

// The local pointer is written back in both cases; after a failure it is still the old array.
bool GrowOpen(MathMLTree* tree) {
  void* array = tree->open;
  const bool grown = GrowArray(tree->context, &array, &tree->openCapacity, sizeof(int32_t));
  tree->open = static_cast<int32_t*>(array);
  return grown;
}

// Pointers and references into the node array are invalid after a successful call.
bool GrowNodes(MathMLTree* tree) {
  void* array = tree->nodes;
  const bool grown = GrowArray(tree->context, &array, &tree->nodeCapacity, sizeof(MathMLNode));
  tree->nodes = static_cast<MathMLNode*>(array);
  return grown;
}

// In these elements the children after the first are set one level up. Fractions are absent, so
// both their parts keep the level.
bool IsScriptParent(int32_t code) {
  return code == kMathMLOver || code == kMathMLRoot || code == kMathMLSub ||
         code == kMathMLSubSup || code == kMathMLSup || code == kMathMLUnder ||
         code == kMathMLUnderOver;
}

// Needs the node's level and inherited style to be set already: em lengths depend on the level,
// and a colour found here replaces the inherited one.
void ReadElementAttributes(MathMLContext* context, MathMLNode* node, const char16_t* attributes) {
  bool absolute = false;
  switch (node->code) {
    case kMathMLError:
      // Red is the default for this element; the mathcolor attribute is read after the switch and
      // can replace it.
      node->colour[0] = 255;
      node->colour[1] = 0;
      node->colour[2] = 0;
      node->style |= kMathMLColoured;
      break;
    case kMathMLFenced: {
      node->openFence = '(';
      node->closeFence = ')';
      const char16_t* open = FindXmlAttribute(attributes, "open", true);
      const char16_t* close = FindXmlAttribute(attributes, "close", true);
      // One unit of the value is used. A unit of 0 means no fence, and layout and drawing then
      // leave out both its room and its shape.
      if (open != nullptr) node->openFence = open[0];
      if (close != nullptr) node->closeFence = close[0];
      break;
    }
    case kMathMLPadded: {
      struct Field {
        const char* name;
        double* value;
        bool marked;
      };
      // Width, height and depth borrow the space and pad fields, so a signed length is simply
      // added when the element closes. The two unmarked fields move the position directly.
      const Field fields[] = {{"width", &node->rspace, true},  {"height", &node->topPad, true},
                              {"depth", &node->bottomPad, true}, {"lspace", &node->box.x, false},
                              {"voffset", &node->box.y, false}};
      for (const Field& f : fields) {
        const char16_t* value = FindXmlAttribute(attributes, f.name, true);
        if (value == nullptr) continue;
        *f.value = ParseMathMLLength(context, node->level, 0, &absolute, value);
        // "5" becomes 1e9 + 5 and "+5" stays 5; LayOutPadded tells them apart by size.
        if (f.marked && absolute) *f.value += kAbsoluteMarker;
      }
      break;
    }
    case kMathMLSpace: {
      const char16_t* width = FindXmlAttribute(attributes, "width", true);
      const char16_t* height = FindXmlAttribute(attributes, "height", true);
      const char16_t* depth = FindXmlAttribute(attributes, "depth", true);
      if (width != nullptr) node->box.width = ParseMathMLLength(context, node->level, 0, &absolute, width);
      if (height != nullptr) node->box.top = ParseMathMLLength(context, node->level, 0, &absolute, height);
      if (depth != nullptr) {
        // Depth is given as a positive length downward, while a box's bottom is negative.
        node->box.bottom = -ParseMathMLLength(context, node->level, 0, &absolute, depth);
      }
      break;
    }
    case kMathMLPhantom:
      node->style |= kMathMLPhantomStyle;
      break;
    case kMathMLTable: {
      const char16_t* align = FindXmlAttribute(attributes, "columnalign", true);
      if (align != nullptr) ParseColumnAlign(align, &node->leftAlignMask, &node->rightAlignMask);
      break;
    }
    default:
      break;
  }
  const char16_t* colour = FindXmlAttribute(attributes, "mathcolor", true);
  if (colour != nullptr) {
    uint8_t rgb[3];
    if (ParseHtmlColorName(colour, rgb)) {
      node->colour[0] = rgb[0];
      node->colour[1] = rgb[1];
      node->colour[2] = rgb[2];
      node->style |= kMathMLColoured;
    } else {
      // An unknown colour also drops an inherited one, so the element falls back to the default
      // colour.
      node->style &= ~kMathMLColoured;
    }
  }
  const char16_t* stretchy = FindXmlAttribute(attributes, "stretchy", true);
  if (stretchy != nullptr) node->stretchy = ParseStretchy(stretchy);
  const char16_t* variant = FindXmlAttribute(attributes, "mathvariant", true);
  if (variant != nullptr) node->mathVariant = ParseMathVariant(variant);
}

bool StartElement(const char16_t* name, int32_t nameLength, const char16_t* attributes,
                  bool /*isEmpty*/, void* userData) {
  auto* tree = static_cast<MathMLTree*>(userData);
  MathMLContext* context = tree->context;
  // A second element outside the first: a formula has one root.
  if (tree->openCount == 0 && tree->nodeCount > 0) return false;
  // Both arrays grow before a node pointer is taken, because growing moves the nodes. After this
  // point the call grows nothing and the pointers stay valid.
  if (tree->openCount == tree->openCapacity && !GrowOpen(tree)) {
    tree->allocationFailed = true;
    return false;
  }
  if (tree->nodeCount == tree->nodeCapacity && !GrowNodes(tree)) {
    tree->allocationFailed = true;
    return false;
  }
  const int32_t index = tree->nodeCount++;
  MathMLNode* node = &tree->nodes[index];
  *node = MathMLNode{};
  node->code = ElementCode(name, nameLength);
  node->firstChild = -1;
  node->nextSibling = -1;
  node->lastChild = -1;
  if (tree->openCount > 0) {
    MathMLNode* parent = &tree->nodes[tree->open[tree->openCount - 1]];
    // lastChild makes appending a single step. An earlier child is linked to the new one by its
    // index.
    if (parent->lastChild < 0) {
      parent->firstChild = index;
    } else {
      tree->nodes[parent->lastChild].nextSibling = index;
    }
    parent->lastChild = index;
    node->siblingIndex = parent->childCount++;
    node->level = parent->level;
    // Hiding and colour pass down to the content. The other style bits describe a single operator
    // and must not be inherited.
    node->style = parent->style & (kMathMLPhantomStyle | kMathMLColoured);
    node->colour[0] = parent->colour[0];
    node->colour[1] = parent->colour[1];
    node->colour[2] = parent->colour[2];
    // The exponent of a level 0 element gets level 1 and an exponent inside it level 2, while the
    // base stays at its parent's level.
    if (IsScriptParent(parent->code) && node->siblingIndex > 0) ++node->level;
  }
  ReadElementAttributes(context, node, attributes);
  tree->open[tree->openCount++] = index;
  return true;
}

// The spacing of an operator class at a level (in em of that level).
void OperatorSpacing(int32_t operatorClass, bool script, double* lspace, double* rspace) {
  // A binary sign gets 0.3 em on both sides at level 0 and 0.1 em in scripts. The 0.5 em of a
  // relation is what RowLayout takes back at the ends of a level 0 row.
  switch (operatorClass) {
    case kMathMLPrefixSign:
      *lspace = 0;
      *rspace = 0.1;
      return;
    case kMathMLBinarySign:
      *lspace = *rspace = script ? 0.1 : 0.3;
      return;
    case kMathMLComma:
      *lspace = 0;
      *rspace = script ? 0.1 : 0.2;
      return;
    case kMathMLRelation:
      *lspace = *rspace = script ? 0.2 : 0.5;
      return;
    case kMathMLInvisibleComma:
    case kMathMLInvisibleTimes:
      *lspace = *rspace = 0.025;
      return;
    case kMathMLApplyFunction:
      *lspace = *rspace = 0;
      return;
    default:  // ordinary, centre dot, prime
      *lspace = *rspace = 0.1;
      return;
  }
}

// False when the text could not be handed to the measure callback.
bool MeasureUnits(MathMLContext* context, MathMLNode* node, const char16_t* text, int32_t n,
                  TokenFace face) {
  CallbackText t{};
  if (!MakeCallbackText(context, text, n, &t)) return false;
  // Writes into the node's box at the node's present level, so a change of level must come before
  // this call.
  context->measureText(t.text, t.length, node->level, face.italic, face.bold, &node->box,
                       context->formulaCallbackData);
  DropCallbackText(context, &t);
  return true;
}

constexpr TokenFace kUpright{.italic = false, .bold = false};

// How a large operator gets its box: measure a letter, then scale height and width. The skew is a
// fraction of the scaled width.
struct LargeOperatorShape {
  const char* letter;
  double heightFactor;
  double widthFactor;
  double skew;
};

LargeOperatorShape LargeOperatorShapeOf(char16_t c) {
  if (c == 0x222B || c == 0x222E) return {"I", 2.4, 1.8, -0.32};
  if (c == 0x222C || c == 0x222D || c == 0x222F || c == 0x2232 || c == 0x2233 || c == 0x2A0C) {
    return {"I", 2.4, 2.4, -0.24};
  }
  return {"S", 1.6, 1.2, 0};
}

bool MeasureOperator(MathMLContext* context, MathMLTree* tree, MathMLNode* node,
                     const char16_t* text, int32_t n) {
  // Must live as long as the function, since text may point to it until the measuring is done.
  char16_t replaced[1];
  const char16_t c = OperatorCharacter(text, n);
  if (n == 1 && c != text[0]) {
    replaced[0] = c;
    text = replaced;
  }
  // A sign that opens its parent is a prefix: the minus of "-x" gets no left space, that of "a-b"
  // gets space on both sides.
  const bool first = node->siblingIndex == 0;
  node->operatorClass = ClassifyOperator(text, n, first);
  double l = 0, r = 0;
  OperatorSpacing(node->operatorClass, node->level > 0, &l, &r);
  // Taken before the level of a prime may drop, so its spaces follow the script size while its box
  // follows the base size.
  const double em = EmOfLevel(context, node->level);
  node->lspace += l * em;
  node->rspace += r * em;
  if (node->operatorClass == kMathMLPrime && tree->openCount >= 2 && node->level > 0) {
    const MathMLNode& parent = tree->nodes[tree->open[tree->openCount - 2]];
    // The parent's childCount is this child's place so far, so 2 in msup and 3 in msubsup mean
    // that the prime is the superscript.
    if ((parent.code == kMathMLSup && parent.childCount == 2) ||
        (parent.code == kMathMLSubSup && parent.childCount == 3)) {
      --node->level;  // a prime is set at the size of its base
    }
  }
  const double levelEm = EmOfLevel(context, node->level);
  bool ok = true;
  const int32_t cls = node->operatorClass;
  const bool single = CodePointCount(text, n) == 1;
  if (cls == kMathMLInvisibleComma || cls == kMathMLInvisibleTimes ||
      cls == kMathMLApplyFunction) {
    // Measured with length 0, so no glyph adds width and the gap comes from the class spacing.
    ok = MeasureUnits(context, node, text, 0, kUpright);
  } else if (single && IsFenceCharacter(c, node->stretchy)) {
    node->style |= kMathMLStretchyFence;
    // A starting height of one letter; RowLayout later stretches the fence to its row, using the
    // flag set above.
    MeasureAscii(context, "M", node->level, false, false, &node->box);
    node->box.width = FenceWidth(levelEm, node->box.top - node->box.bottom);
  } else if (single && (IsStretchyAccent(c) || IsThinAccent(c))) {
    node->style |= kMathMLStretchyAccent;
    MeasureAscii(context, "x", node->level, false, false, &node->box);
    // Accents are flat bands around the axis: with em 10 a stretching one is 3 high and a thin one
    // 1. The width of "x" is a minimum that LayOutUnderOver may widen.
    const double half = IsThinAccent(c) ? 0.05 : 0.15;
    node->box.bottom = -half * levelEm;
    node->box.top = half * levelEm;
  } else if (single && IsLargeOperator(c)) {
    node->style |= kMathMLLargeOperatorStyle;
    const LargeOperatorShape shape = LargeOperatorShapeOf(c);
    MeasureAscii(context, shape.letter, node->level, false, false, &node->box);
    // Half the factor goes above the axis and half below: a letter top of 10 with factor 2.4 gives
    // 12 and -12.
    node->box.top = shape.heightFactor * 0.5 * node->box.top;
    node->box.bottom = -node->box.top;
    node->box.width *= shape.widthFactor;
    const double pad = 0.1 * levelEm;
    node->topPad += pad;
    node->bottomPad += pad;
    node->box.top += pad;
    node->box.bottom -= pad;
    // Uses the widened box: an "I" of width 5 becomes 9, and a factor of -0.32 then gives -2.88,
    // by which a subscript moves left.
    node->scriptSkew += node->box.width * shape.skew;
  } else {
    ok = MeasureUnits(context, node, text, n, kUpright);
  }
  return ok;
}

bool Characters(const char16_t* text, int32_t length, void* userData) {
  auto* tree = static_cast<MathMLTree*>(userData);
  MathMLContext* context = tree->context;
  // Invisible operators stay in the text here, because they have classes with spacing of their
  // own.
  TrimToken(&text, &length, false);
  // Blanks around the formula pass, other text outside an element ends the parse.
  if (tree->openCount == 0) return length == 0;
  MathMLNode* node = &tree->nodes[tree->open[tree->openCount - 1]];
  bool ok = true;
  switch (node->code) {
    case kMathMLIdentifier:
    case kMathMLNumber:
    case kMathMLText: {
      ok = MeasureUnits(context, node, text, length,
                        TokenStyle(*node, CodePointCount(text, length)));
      break;
    }
    case kMathMLOperator:
      ok = MeasureOperator(context, tree, node, text, length);
      break;
    default:
      return length == 0;  // text belongs to token elements only
  }
  // Measuring fails only when the UTF-8 copy cannot be allocated, so it is noted as a memory
  // error.
  if (!ok) tree->allocationFailed = true;
  return ok;
}

bool AllocateTree(MathMLContext* context) {
  auto* tree = static_cast<MathMLTree*>(Allocate(context, sizeof(MathMLTree)));
  if (tree == nullptr) return false;
  *tree = MathMLTree{};
  tree->context = context;
  // Attached before the arrays are made, so that Allocate can note a failure in it and MathMLFree
  // can release a half-built tree.
  context->tree = tree;
  // A success guarantees room for node 0, which the plain text path writes without growing.
  return GrowOpen(tree) && GrowNodes(tree);
}

}  // namespace

double EmOfLevel(const MathMLContext* context, int32_t level) {
  // Levels above 1 use the same em as level 1. Both values are set by MathMLLayout before the
  // parser runs.
  return level == 0 ? context->em : context->scriptEm;
}

void* Allocate(MathMLContext* context, size_t bytes) {
  // No allocator counts as exhausted memory, so callers have one failure to handle: null.
  void* memory = context->allocate != nullptr
                     ? context->allocate(bytes, context->allocatorData)
                     : nullptr;
  if (memory == nullptr && context->tree != nullptr) context->tree->allocationFailed = true;
  return memory;
}

void Release(MathMLContext* context, void* memory) {
  if (memory != nullptr && context->release != nullptr) {
    context->release(memory, context->allocatorData);
  }
}

bool MakeCallbackText(MathMLContext* context, const char16_t* units, int32_t n,
                      CallbackText* out) {
  out->copy = nullptr;
  if (!context->utf8Callbacks) {
    // The 16-bit form borrows the caller's text, so it lasts only as long as that. With no copy
    // made, this path cannot fail.
    out->text = units;
    out->length = n;
    return true;
  }
  // Three bytes per unit are enough: a single unit needs at most 3, and a pair of two units needs
  // 4 of its 6. One more byte holds the closing zero, which length leaves out.
  auto* bytes = static_cast<uint8_t*>(Allocate(context, 3 * static_cast<size_t>(n) + 1));
  if (bytes == nullptr) return false;
  int32_t length = 0;
  for (int32_t i = 0; i < n; ++i) {
    uint32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      c = DecodeUtf16Char(units[i], units[i + 1]);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // Half of a pair standing alone has no UTF-8 form and is replaced.
      c = kReplacementChar;
    }
    length += EncodeUtf8CodePoint(c, bytes + length);
  }
  bytes[length] = 0;
  out->text = bytes;
  out->length = length;
  out->copy = bytes;
  return true;
}

void DropCallbackText(MathMLContext* context, CallbackText* text) {
  Release(context, text->copy);
  text->copy = nullptr;
}

void MeasureAscii(MathMLContext* context, const char* text, int32_t level, bool italic, bool bold,
                  MathMLBox* box) {
  const auto n = static_cast<int32_t>(std::strlen(text));
  // ASCII is valid UTF-8 as it stands, so no copy is needed and measuring "M" or "x" cannot run
  // out of memory.
  if (context->utf8Callbacks) {
    context->measureText(text, n, level, italic, bold, box, context->formulaCallbackData);
    return;
  }
  char16_t units[8];
  for (int32_t i = 0; i < n && i < 8; ++i) units[i] = static_cast<unsigned char>(text[i]);
  context->measureText(units, n, level, italic, bold, box, context->formulaCallbackData);
}

void TrimToken(const char16_t** text, int32_t* length, bool invisibleOperators) {
  const char16_t* t = *text;
  int32_t n = *length;
  // Blanks and invisible operators may alternate at the ends and all go. The pointer and length
  // move while the text stays unchanged; a text of nothing else ends with length 0.
  auto trimmed = [&](char16_t c) {
    return IsBlankUnit(c) || (invisibleOperators && IsInvisibleOperator(c));
  };
  while (n > 0 && trimmed(t[0])) {
    ++t;
    --n;
  }
  while (n > 0 && trimmed(t[n - 1])) --n;
  *text = t;
  *length = n;
}

char16_t OperatorCharacter(const char16_t* text, int32_t length) {
  // The result stands for the whole text only if it is one character; callers check CodePointCount
  // before they use it to choose a shape.
  if (length < 1) return 0;
  if (length == 1 && text[0] == '-') return 0x2212;
  if (length == 1 && text[0] == '\'') return 0x2032;
  return text[0];
}

// A pair counts once and a lone half counts as one character, so a letter followed by a pair gives
// 2.
int32_t CodePointCount(const char16_t* text, int32_t length) {
  int32_t count = 0;
  for (int32_t i = 0; i < length; ++i) {
    if (text[i] >= 0xDC00 && text[i] <= 0xDFFF && i > 0 && text[i - 1] >= 0xD800 &&
        text[i - 1] <= 0xDBFF) {
      continue;  // the second half of a pair
    }
    ++count;
  }
  return count;
}

TokenFace TokenStyle(const MathMLNode& node, int32_t codePoints) {
  switch (node.mathVariant) {
    case 1:
      return {.italic = false, .bold = false};
    case 2:
      return {.italic = false, .bold = true};
    case 3:
      return {.italic = true, .bold = false};
    case 4:
      return {.italic = true, .bold = true};
    default:
      // Without a known variant a one-character identifier is italic and a longer one upright: "x"
      // against "sin".
      return {.italic = node.code == kMathMLIdentifier && codePoints == 1, .bold = false};
  }
}

bool IsFenceCharacter(char16_t c, int32_t stretchy) {
  switch (c) {
    case '(':
    case ')':
    case '[':
    case ']':
    case '{':
    case '|':
    case '}':
    case 0x2016:
    case 0x2308:
    case 0x2309:
    case 0x230A:
    case 0x230B:
    case 0x27E8:
    case 0x27E9:
      return true;
    case '/':
    case '<':
    case '>':
    case '\\':
      // These stretch only when the attribute says "true" (2). Otherwise "<" and ">" keep their
      // measured glyph.
      return stretchy == 2;
    default:
      return false;
  }
}

bool IsStretchyAccent(char16_t c) {
  return c == '^' || c == '~' || c == 0x02C7 || c == 0x02D8 || c == 0x203E || c == 0x2190 ||
         c == 0x2192 || c == 0x2194 || c == 0x23B4 || c == 0x23B5 || (c >= 0x23DC && c <= 0x23DF);
}

bool IsThinAccent(char16_t c) {
  return c == '_' || c == 0x00A8 || c == 0x02D9 || c == 0x20DB || c == 0x20DC;
}

// MeasureOperator asks this before LargeOperatorShapeOf, so a character given a shape there has no
// effect unless it is listed here too.
bool IsLargeOperator(char16_t c) {
  return (c >= 0x220F && c <= 0x2211) || (c >= 0x222B && c <= 0x222F) || c == 0x2232 ||
         c == 0x2233 || (c >= 0x2295 && c <= 0x2297) || (c >= 0x22C0 && c <= 0x22C3) ||
         (c >= 0x2A00 && c <= 0x2A02) || c == 0x2A04 || c == 0x2A06 || c == 0x2A0C ||
         c == 0x2A3F;
}

int32_t ElementCode(const char16_t* name, int32_t length) {
  static const char* const kNames[] = {
      "math",     "merror", "mfenced", "mfrac",   "mi",      "mn",    "mo",   "mover",
      "mpadded",  "mphantom", "mroot", "mrow",    "ms",      "mspace", "msqrt", "msub",
      "msubsup",  "msup",   "mtable",  "mtd",     "mtext",   "mtr",   "munder", "munderover"};
  // The code is the position in the table, so the order of names and the element constants must
  // change together, along with the count of 24.
  for (int32_t code = 0; code < 24; ++code) {
    const char* n = kNames[code];
    int32_t i = 0;
    while (i < length && n[i] != 0 && name[i] == static_cast<unsigned char>(n[i])) ++i;
    // Both must end together, or "mo" would also match the start of "mover".
    if (i == length && n[i] == 0) return code;
  }
  return kMathMLUnknown;
}

}  // namespace mathml

using namespace mathml;

// A height of 20 gives 3. The em matters only for height 0, where the fence would otherwise have
// no width.
double FenceWidth(double em, double height) { return height == 0 ? 0.3 * em : 0.15 * height; }

// Reads sign, digits and unit: "+1.5em" with an em of 12 gives 18 and clears absolute. Any sign
// makes a length relative, and an unsigned one is absolute even when its value is 0.
double ParseMathMLLength(MathMLContext* context, int32_t level, double reference, bool* absolute,
                         const char16_t* text) {
  const char16_t* p = text;
  while (*p == ' ') ++p;
  bool negative = false;
  *absolute = true;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    *absolute = false;
    ++p;
  }
  char digits[64];
  int32_t n = 0;
  auto take = [&](char16_t c) {
    // Digits beyond 64 are dropped, which keeps the buffer within bounds. from_chars takes a
    // range, so no closing zero is needed, and it reads a dot whatever the locale.
    if (n < static_cast<int32_t>(sizeof(digits))) digits[n++] = static_cast<char>(c);
  };
  while (*p >= '0' && *p <= '9') take(*p++);
  if (*p == '.') {
    take(*p++);
    while (*p >= '0' && *p <= '9') take(*p++);
  }
  double value = 0;
  if (n > 0 && !(n == 1 && digits[0] == '.')) std::from_chars(digits, digits + n, value);
  // A text without a number ends here too, because value then keeps its starting 0.
  if (value == 0) return 0;
  if (negative) value = -value;
  while (*p == ' ') ++p;
  // Stands for a missing or unknown unit as well, so "5" means the same as "5pt".
  double unit = context->scale;
  const char16_t a = p[0];
  // The second unit is read only when the first is not the end of the text.
  const char16_t b = a != 0 ? p[1] : 0;
  if (a == '%') {
    unit = 0.01 * reference;
  } else if (a == 'e' && b == 'm') {
    unit = EmOfLevel(context, level);
  } else if (a == 'e' && b == 'x') {
    MathMLBox box{};
    // The height of an "x" at this level is asked from the callback each time, not derived from
    // the em.
    MeasureAscii(context, "x", level, false, false, &box);
    unit = box.top - box.bottom;
  } else if (a == 'p' && b == 'x') {
    unit = context->pixelLength;
  } else if (a == 'i' && b == 'n') {
    unit = 72 * context->scale;
  } else if (a == 'c' && b == 'm') {
    unit = 28.3465 * context->scale;
  } else if (a == 'm' && b == 'm') {
    unit = 2.83465 * context->scale;
  } else if (a == 'p' && b == 't') {
    unit = context->scale;
  } else if (a == 'p' && b == 'c') {
    unit = 12 * context->scale;
  }
  return value * unit;
}

// Leaves rgb untouched when it returns false. Names must be in lower case, while hexadecimal
// digits may be in either.
bool ParseHtmlColorName(const char16_t* text, uint8_t rgb[3]) {
  if (text == nullptr) return false;
  if (text[0] == '#') {
    const int32_t n = XmlStringLength(text) - 1;
    if (n != 3 && n != 6) return false;
    auto digit = [](char16_t c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return 0;  // any other character counts as 0
    };
    for (int k = 0; k < 3; ++k) {
      // A single digit is doubled, which is the same as multiplying by 17: "f" gives 255 and "8"
      // gives 136. In the long form "c0" gives 16 * 12 + 0 = 192.
      rgb[k] = n == 3 ? static_cast<uint8_t>(17 * digit(text[1 + k]))
                      : static_cast<uint8_t>(16 * digit(text[1 + 2 * k]) + digit(text[2 + 2 * k]));
    }
    return true;
  }
  struct Named {
    const char* name;
    uint8_t r, g, b;
  };
  static const Named kColours[] = {
      {"black", 0, 0, 0},      {"silver", 192, 192, 192}, {"gray", 128, 128, 128},
      {"white", 255, 255, 255}, {"maroon", 128, 0, 0},    {"red", 255, 0, 0},
      {"purple", 128, 0, 128},  {"fuchsia", 255, 0, 255}, {"green", 0, 128, 0},
      {"lime", 0, 255, 0},      {"olive", 128, 128, 0},   {"yellow", 255, 255, 0},
      {"navy", 0, 0, 128},      {"blue", 0, 0, 255},      {"teal", 0, 128, 128},
      {"aqua", 0, 255, 255}};
  for (const Named& c : kColours) {
    if (Equals(text, c.name)) {
      rgb[0] = c.r;
      rgb[1] = c.g;
      rgb[2] = c.b;
      return true;
    }
  }
  return false;
}

// The three values differ on purpose: 0 leaves the choice to the character, 1 forbids stretching
// and 2 also permits it for slashes and angle signs.
int32_t ParseStretchy(const char16_t* text) {
  if (Equals(text, "true")) return 2;
  if (Equals(text, "false")) return 1;
  return 0;
}

int32_t ParseMathVariant(const char16_t* text) {
  if (Equals(text, "normal")) return 1;
  if (Equals(text, "bold")) return 2;
  if (Equals(text, "italic")) return 3;
  if (Equals(text, "bold-italic")) return 4;
  // Unknown variants give 0, for which TokenStyle decides by element and length.
  return 0;
}

// Reads at most four words, and word k sets bit k: "left center right" gives a left mask of 1 and
// a right mask of 4. Columns without a bit are centred by TableLayout.
void ParseColumnAlign(const char16_t* text, int32_t* leftMask, int32_t* rightMask) {
  *leftMask = 0;
  *rightMask = 0;
  const char16_t* p = text;
  for (int32_t column = 0; column < 4; ++column) {
    while (*p == ' ') ++p;
    char word[8];
    int32_t n = 0;
    while (*p != 0 && *p != ' ') {
      // Seven characters are stored but n counts them all, so a longer word is noticed below and
      // not cut to a match. Units outside ASCII become 0x7F, which no keyword contains.
      if (n < 7) word[n] = static_cast<char>(*p < 0x80 ? *p : 0x7F);
      ++n;
      ++p;
    }
    if (n > 7) return;
    word[n] = 0;
    if (std::strcmp(word, "left") == 0) {
      *leftMask |= 1 << column;
    } else if (std::strcmp(word, "right") == 0) {
      *rightMask |= 1 << column;
    } else if (std::strcmp(word, "center") != 0) {
      // The end of the text gives an empty word and leaves here as well. Columns already read keep
      // their bits.
      return;  // any other word ends the list
    }
  }
}

int32_t ClassifyOperator(const char16_t* text, int32_t length, bool firstChild) {
  // Operators of several characters, such as "<=" or "lim", are ordinary whatever they contain.
  if (CodePointCount(text, length) != 1) return kMathMLOrdinaryOp;
  const char16_t c = text[0];
  switch (c) {
    case '+':
    case '-':
    case 0x00B1:
    case 0x2212:
    case 0x2213:
      // The place matters for signs alone; the other classes depend on the character only.
      return firstChild ? kMathMLPrefixSign : kMathMLBinarySign;
    case ',':
      return kMathMLComma;
    case 0x00B7:
    case 0x22C5:
      return kMathMLCentreDot;
    case 0x2032:
    case 0x2033:
    case 0x2034:
    case 0x2057:
      return kMathMLPrime;
    case kMathMLInvisibleCommaChar:
      return kMathMLInvisibleComma;
    case kMathMLInvisibleTimesChar:
      return kMathMLInvisibleTimes;
    case kMathMLApplyFunctionChar:
      return kMathMLApplyFunction;
    default:
      break;
  }
  static const char16_t kRelations[] = {
      '<',    '=',    '>',    0x2208, 0x2209, 0x220B, 0x220C, 0x221D, 0x2225, 0x223C,
      0x2241, 0x2243, 0x2244, 0x2245, 0x2247, 0x2248, 0x2249, 0x224D, 0x2250, 0x2260,
      0x2261, 0x2262, 0x2264, 0x2265, 0x226A, 0x226B, 0x226E, 0x226F, 0x2270, 0x2271,
      0x227A, 0x227B, 0x227C, 0x227D, 0x2280, 0x2281, 0x2282, 0x2283, 0x2284, 0x2285,
      0x2286, 0x2287, 0x2288, 0x2289, 0x228F, 0x2290, 0x2291, 0x2292, 0x22E0, 0x22E1,
      0x2A7D, 0x2A7E, 0x2A95, 0x2A96};
  for (char16_t r : kRelations) {
    if (r == c) return kMathMLRelation;
  }
  return kMathMLOrdinaryOp;
}

// Overwrites the whole context without releasing anything, so a context that holds a tree must go
// through MathMLFree first. Callbacks and allocator are set after this call, or they are lost.
void MathMLInit(MathMLContext* context) {
  *context = MathMLContext{};
  XmlParserInit(&context->parser);
  context->scale = 1.0;
  // With scale 1, 100px and 1in both come to 72.
  context->pixelLength = 0.72;
  context->utf8Callbacks = 1;
  context->plainText = 0;
  context->parser.entities = kMathMLEntityTable;
  context->parser.read = XmlReadUtf8Text;
  context->parser.readData = &context->source;
}

XmlErrorCode MathMLLayout(MathMLContext* context, const char* text, int32_t length,
                          MathMLBox** rootBox) {
  // Cleared first, so a failed layout leaves the caller no box to use.
  if (rootBox != nullptr) *rootBox = nullptr;
  if (context->measureText == nullptr) return kXmlNoData;
  // Also ends the life of the root box handed out by the previous layout.
  if (context->tree != nullptr) MathMLFree(context);
  if (!AllocateTree(context)) return kXmlMemoryError;
  MathMLTree* tree = context->tree;
  context->source = XmlTextSource{text, length, 0};
  context->parser.read = XmlReadUtf8Text;
  context->parser.readData = &context->source;
  context->textBuffer = static_cast<char16_t*>(Allocate(context, kTextBufferBytes));
  tree->allocationFailed = false;  // a missing parse buffer is reported by the parser
  // One block serves two uses: of 2048 units the first 1024 hold the parser's text and the rest
  // its attributes. Without the block both capacities are 0.
  const int32_t units = kTextBufferBytes / 2;
  context->textBufferUnits = context->textBuffer != nullptr ? units : 0;
  context->parser.buffer = context->textBuffer;
  context->parser.capacity = context->textBuffer != nullptr ? units / 2 : 0;
  context->parser.attributes = context->textBuffer != nullptr ? context->textBuffer + units / 2 : nullptr;
  context->parser.attributeCapacity = context->textBuffer != nullptr ? units / 2 : 0;
  context->parser.userData = tree;
  MathMLBox box{};
  // The width of "M" is the em. It must be known before parsing, because spacing and em lengths
  // use it from the first element on.
  MeasureAscii(context, "M", 0, false, false, &box);
  context->em = box.width;
  MeasureAscii(context, "M", 1, false, false, &box);
  context->scriptEm = box.width;
  context->parser.onStartElement = StartElement;
  context->parser.onCharacters = Characters;
  context->parser.onEndElement = MathMLEndElement;

  if (context->plainText) {
    // Plain text gets a single node, so that drawing finds its position in the same place as for a
    // formula. Its measuring is skipped when the caller wants no box.
    tree->nodes[0] = MathMLNode{};
    tree->nodeCount = 1;
    if (rootBox != nullptr) {
      context->measureText(text, length, 0, false, false, &tree->nodes[0].box,
                           context->formulaCallbackData);
      *rootBox = &tree->nodes[0].box;
    }
    return kXmlOk;
  }
  XmlParserReset(&context->parser);
  XmlErrorCode status = XmlParseAll(&context->parser);
  // A callback that ran out of memory can only refuse its element, so the parser's code is
  // replaced by the real cause.
  if (status != kXmlOk && tree->allocationFailed) status = kXmlMemoryError;
  // The tree stays in the context after a failure and is released by MathMLFree or by the next
  // layout.
  if (status != kXmlOk) return status;
  // An element left open at the end of the text has no box.
  if (tree->openCount > 0) return kXmlEndElementRefused;
  if (tree->nodeCount == 0) return kXmlNoData;
  // Points into the node array, so it holds until the tree is freed. MathMLDraw starts from the x
  // and y found there.
  if (rootBox != nullptr) *rootBox = &tree->nodes[0].box;
  return kXmlOk;
}

void MathMLFree(MathMLContext* context) {
  MathMLTree* tree = context->tree;
  if (tree != nullptr) {
    Release(context, tree->open);
    Release(context, tree->nodes);
    // Detached before its memory goes, so the context never points to a released tree. A second
    // call finds null and does nothing.
    context->tree = nullptr;
    Release(context, tree);
  }
  Release(context, context->textBuffer);
  context->textBuffer = nullptr;
  context->textBufferUnits = 0;
  context->parser.buffer = nullptr;
  // Points into the middle of the text buffer, so it is cleared and not released on its own.
  context->parser.attributes = nullptr;
  context->parser.capacity = 0;
  context->parser.attributeCapacity = 0;
}

void* MathMLArenaAllocate(size_t bytes, void* arena) {
  auto* a = static_cast<MathMLArena*>(arena);
  // Rounds up to a multiple of 8: with 13 bytes used, a request for 10 starts at 16 and leaves 26
  // used. This aligns the offset, so the arena's own start has to be aligned as well.
  const size_t start = (a->used + 7) & ~static_cast<size_t>(7);
  // Subtracting from the capacity avoids the overflow that start + bytes could have. A refused
  // request leaves used as it was.
  if (start > a->capacity || bytes > a->capacity - start) return nullptr;
  a->used = start + bytes;
  return a->bytes + start;
}

// Released blocks are not reused, so the arena must also hold the outgrown arrays: going from 16
// to 32 entries takes room for 48.
void MathMLArenaRelease(void* /*memory*/, void* /*arena*/) {}

}  // namespace kx
