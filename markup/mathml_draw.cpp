// The draw pass of the formula engine: the parser runs again over the same
// text; its callbacks take the nodes in document order, make their
// positions absolute (only the root carries the caller's offset) and emit
// texts and constructed shapes. A drawing callback that returns false
// stops the pass with the parser's callback code.
#include <algorithm>

#include "markup/mathml_internal.h"

namespace kx {

namespace mathml {

namespace {

// Walks the laid-out tree a second time and turns it into calls of the caller's drawing functions.
// DrawStart takes the next node by drawIndex and adds its parent's position, DrawCharacters draws
// token texts as they arrive, and DrawEnd adds bars, fences and radicals once the content is done.
// The callbacks share the tree's open stack, so a start and its end must pair up even where
// nothing is drawn. Positions are overwritten in place and MathMLDraw releases the tree on each
// way out, so one layout serves one drawing.
const uint8_t kInspectionBoxGrey[3] = {170, 170, 170};
const uint8_t kInspectionAxisGrey[3] = {100, 100, 100};
const uint8_t kOriginRed[3] = {255, 0, 0};

const uint8_t* ColourOf(const MathMLNode& node) {
  // Points into the node, so it holds while the tree exists. Null asks for the default colour.
  return (node.style & kMathMLColoured) != 0 ? node.colour : nullptr;
}

ShapeStyle StyleOf(const MathMLContext* context, const MathMLNode& node) {
  return ShapeStyle{node.level, ColourOf(node), EmOfLevel(context, node.level)};
}

bool DrawInspectionBox(MathMLContext* context, const MathMLNode& node) {
  const double x0 = node.box.x;
  // x already lies past the left space while the width still counts both, so both come off: x 15,
  // width 30 and spaces of 5 and 5 give 15 to 35. Pads are removed from the height likewise.
  const double x1 = node.box.x + node.box.width - node.lspace - node.rspace;
  const double y0 = node.box.y + node.box.bottom + node.bottomPad;
  const double y1 = node.box.y + node.box.top - node.topPad;
  const double xs[5] = {x0, x1, x1, x0, x0};
  const double ys[5] = {y0, y0, y1, y1, y0};
  const ShapeStyle box{kMathMLHairline, kInspectionBoxGrey, 0};
  const ShapeStyle axis{kMathMLHairline, kInspectionAxisGrey, 0};
  const double ax[2] = {x0, x1};
  const double ay[2] = {node.box.y, node.box.y};
  return DrawPolyline(context, box, xs, ys, 5, false) &&
         DrawPolyline(context, axis, ax, ay, 2, false);
}

bool DrawOriginCross(MathMLContext* context, double x, double y) {
  const double h = 0.125 * context->em;
  const ShapeStyle red{kMathMLHairline, kOriginRed, 0};
  const double hx[2] = {x - h, x + h};
  const double hy[2] = {y, y};
  const double vx[2] = {x, x};
  const double vy[2] = {y - h, y + h};
  return DrawPolyline(context, red, hx, hy, 2, false) && DrawPolyline(context, red, vx, vy, 2, false);
}

bool DrawStart(const char16_t* /*name*/, int32_t /*nameLength*/, const char16_t* /*attributes*/,
               bool /*isEmpty*/, void* userData) {
  auto* tree = static_cast<MathMLTree*>(userData);
  // The text must be the one laid out: the same elements in the same order.
  if (tree->drawIndex >= tree->nodeCount || tree->openCount >= tree->openCapacity) return false;
  // Nodes were stored in document order, so a counter finds the same node that layout made for
  // this element.
  const int32_t index = tree->drawIndex++;
  MathMLNode& node = tree->nodes[index];
  // The root keeps its x and y, which carry the offset. A parent starts before its children and is
  // absolute by then: a root at 100 with a child at 5 and a grandchild at 2 gives 105 and 107.
  if (index != 0) {
    if (tree->openCount == 0) return false;
    const MathMLNode& parent = tree->nodes[tree->open[tree->openCount - 1]];
    node.box.x += parent.box.x;
    node.box.y += parent.box.y;
  }
  tree->open[tree->openCount++] = index;
  return true;
}

// The radical sign of msqrt (around its content) or mroot (around its
// base).
bool DrawRadicalOf(MathMLContext* context, MathMLTree* tree, const MathMLNode& node) {
  if (node.firstChild < 0) return true;
  const MathMLNode& first = tree->nodes[node.firstChild];
  const ShapeStyle style = StyleOf(context, node);
  if (node.code == kMathMLRoot) {
    // Around the radicand alone; the index is a child with its own texts. The child's position is
    // already absolute, because children started before this element ends.
    const MathMLBox& b = first.box;
    return DrawRadical(context, style, b.x, b.width, b.y, b.bottom, b.top);
  }
  const double e = style.em;
  const double x = first.box.x;
  // From the first child to the content's right edge: node x 0, width 25 and first child at 5 give
  // 20. The top loses the 0.2 em that the layout added over the content.
  const double width = node.box.width - (first.box.x - node.box.x) - node.lspace - node.rspace;
  return DrawRadical(context, style, x, width, node.box.y, node.box.bottom + node.bottomPad,
                     node.box.top - node.topPad - 0.2 * e);
}

bool DrawEnd(const char16_t* /*name*/, int32_t /*nameLength*/, bool /*isEmpty*/, void* userData) {
  auto* tree = static_cast<MathMLTree*>(userData);
  MathMLContext* context = tree->context;
  if (tree->openCount == 0) return false;
  // Popped before the phantom test, since a hidden element must leave the stack too or later
  // elements would get the wrong parent.
  const MathMLNode& node = tree->nodes[tree->open[--tree->openCount]];
  if ((node.style & kMathMLPhantomStyle) != 0) return true;
  if (context->drawFlag[0] != 0 && !DrawInspectionBox(context, node)) return false;
  const ShapeStyle style = StyleOf(context, node);
  const double e = style.em;
  const double bottom = node.box.y + node.box.bottom;
  const double top = node.box.y + node.box.top;
  const double fence = FenceWidth(e, node.box.top - node.box.bottom);
  switch (node.code) {
    case kMathMLFenced: {
      // Each fence sits in a strip of 0.7 em. With em 10 and width 34 the opening one starts at 2,
      // the content ends at 27 and the closing one starts at 29.
      const double open = node.box.x + 0.2 * e;
      const double close = node.box.x + node.box.width - 0.5 * e;
      return (node.openFence == 0 ||
              DrawFence(context, style, node.openFence, open, open + fence, bottom, top)) &&
             (node.closeFence == 0 ||
              DrawFence(context, style, node.closeFence, close, close + fence, bottom, top));
    }
    case kMathMLFrac: {
      const double xs[2] = {node.box.x, node.box.x + node.box.width};
      const double ys[2] = {node.box.y, node.box.y};
      return DrawPolyline(context, style, xs, ys, 2, false);
    }
    case kMathMLRoot:
    case kMathMLSqrt:
      return DrawRadicalOf(context, tree, node);
    default:
      return true;
  }
}

// Repeats the choices made when the operator was measured, led by the style flags set then. A new
// kind of constructed operator needs a branch in MeasureOperator and here, or the shape will not
// fit its box.
bool DrawToken(MathMLContext* context, const MathMLNode& node, const char16_t* text,
               int32_t n) {
  const ShapeStyle style = StyleOf(context, node);
  const double x0 = node.box.x;
  const double x1 = node.box.x + node.box.width - node.lspace - node.rspace;
  char16_t replaced[1];
  if (node.code == kMathMLOperator) {
    const char16_t c = OperatorCharacter(text, n);
    // The same substitution as in the layout, so the character drawn is the one measured. The
    // one-unit array must outlive the text call below.
    if (n == 1 && c != text[0]) {
      replaced[0] = c;
      text = replaced;
    }
    const bool single = CodePointCount(text, n) == 1;
    if (single && (node.style & kMathMLLargeOperatorStyle) != 0) {
      return DrawLargeOperator(context, style, c, node.level, x0, x1,
                               node.box.y + node.box.bottom + node.bottomPad,
                               node.box.y + node.box.top - node.topPad);
    }
    if (single && (node.style & kMathMLStretchyAccent) != 0) {
      double a0 = x0, a1 = x1;
      // An accent told not to stretch, or a breve without the attribute, is 0.6 em wide and
      // centred: from 10 to 40 with em 10 it covers 22 to 28.
      const bool narrow = node.stretchy == 1 || (c == 0x02D8 && node.stretchy == 0);
      if (narrow) {
        const double middle = (x0 + x1) / 2;
        a0 = middle - 0.3 * style.em;
        a1 = middle + 0.3 * style.em;
      }
      return DrawAccent(context, style, c, a0, a1, node.box.y);
    }
    if (single && (node.style & kMathMLStretchyFence) != 0) {
      double bottom = node.box.y + node.box.bottom;
      double top = node.box.y + node.box.top;
      // Without stretching the fence is one em high, centred on the axis, while its width still
      // follows the box that was reserved.
      if (node.stretchy == 1) {
        bottom = node.box.y - 0.5 * style.em;
        top = node.box.y + 0.5 * style.em;
      }
      const double fx0 = node.box.x;
      return DrawFence(context, style, c, fx0,
                       fx0 + FenceWidth(style.em, node.box.top - node.box.bottom), bottom, top);
    }
  }
  TokenFace face{.italic = false, .bold = false};
  // The same face as in measuring: operators upright, other tokens by variant and length, so a
  // lone identifier letter is italic in both passes.
  if (node.code != kMathMLOperator) face = TokenStyle(node, CodePointCount(text, n));
  CallbackText t{};
  if (!MakeCallbackText(context, text, n, &t)) return false;
  const bool drawn =
      context->drawText(t.text, t.length, node.level, face.italic, face.bold, style.colour,
                        node.box.x, node.box.y, context->formulaCallbackData);
  // Released whether or not the callback accepted the text, which is why its answer is held in a
  // variable first.
  DropCallbackText(context, &t);
  return drawn;
}

bool DrawCharacters(const char16_t* text, int32_t length, void* userData) {
  auto* tree = static_cast<MathMLTree*>(userData);
  MathMLContext* context = tree->context;
  if (tree->openCount == 0) return true;
  const MathMLNode& node = tree->nodes[tree->open[tree->openCount - 1]];
  const bool token = node.code == kMathMLIdentifier || node.code == kMathMLNumber ||
                     node.code == kMathMLText || node.code == kMathMLOperator;
  // Text in other elements was accepted by the layout only as blanks, so there is nothing to draw.
  if (!token || (node.style & kMathMLPhantomStyle) != 0) return true;
  // Invisible operators are trimmed here but not in the layout, so they keep their spacing and
  // leave no mark.
  TrimToken(&text, &length, true);
  if (length == 0) return true;
  if (!DrawToken(context, node, text, length)) return false;
  return context->drawFlag[1] == 0 || DrawOriginCross(context, node.box.x, node.box.y);
}

}  // namespace

}  // namespace mathml

using namespace mathml;

XmlErrorCode MathMLDraw(MathMLContext* context, const char* text, int32_t length) {
  MathMLTree* tree = context->tree;
  // Without a laid-out tree there are no positions to draw at.
  if (tree == nullptr || tree->nodeCount == 0) {
    MathMLFree(context);
    return kXmlNoData;
  }
  if (context->plainText) {
    const MathMLBox& root = tree->nodes[0].box;
    // Here a missing drawText counts as success, whereas a formula needs both callbacks and
    // reports kXmlNoData without them. The result is taken before the free because root refers
    // into the tree.
    const bool drawn = context->drawText == nullptr ||
                       context->drawText(text, length, 0, false, false, nullptr, root.x, root.y,
                                         context->formulaCallbackData);
    MathMLFree(context);
    return drawn ? kXmlOk : kXmlCharactersRefused;
  }
  XmlErrorCode status = kXmlNoData;
  if (context->drawText != nullptr && context->drawLines != nullptr) {
    // Reading restarts at position 0 with the buffers that MathMLLayout left in the parser. The
    // callbacks below replace the layout's, which the next MathMLLayout sets again.
    context->source = XmlTextSource{text, length, 0};
    context->parser.read = XmlReadUtf8Text;
    context->parser.readData = &context->source;
    tree->drawIndex = 0;
    tree->openCount = 0;
    context->parser.onStartElement = DrawStart;
    context->parser.onEndElement = DrawEnd;
    context->parser.onCharacters = DrawCharacters;
    XmlParserReset(&context->parser);
    status = XmlParseAll(&context->parser);
  }
  MathMLFree(context);
  return status;
}

}  // namespace kx
