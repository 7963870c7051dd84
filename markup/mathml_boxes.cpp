// Box layout of the formula engine: when an element closes, its children
// already have their boxes (relative to it); the end-element callback
// places them and sets the element's box with the spacing constants of
// presentation layout. One pass, bottom-up, touching direct children only
// (a table also its rows' cells). A wrong structure (mismatched end tag,
// wrong number of children, a cell outside a row) refuses the element.
#include <algorithm>
#include <cmath>

#include "markup/mathml_internal.h"

namespace kx::mathml {

namespace {

// Gives each closing element its size and puts its direct children in place. MathMLEndElement
// takes the innermost open node, LayOutElement picks the rule for its element code, and RowLayout
// serves the row-like elements as the base to which fences or a radical are then added. In a box,
// y grows upward from an axis at 0, so bottom is normally negative. Children's positions stay
// relative to their parent, so shifting an element later carries its content along. Spaces and
// pads join a box after its rule has run: a rule sees its children's boxes with them and its own
// without.
constexpr double kAbsoluteMarker = 1e9;

MathMLNode& NodeAt(MathMLTree* tree, int32_t index) { return tree->nodes[index]; }

// Includes the part below the axis: top 8 and bottom -2 give 10.
double Height(const MathMLNode& n) { return n.box.top - n.box.bottom; }

// The first `count` children of a node (count <= 3).
void Children(MathMLTree* tree, const MathMLNode& node, int32_t* out, int32_t count) {
  // Slots past the last child become -1, which must not reach NodeAt. Callers compare childCount
  // first, and with two children they leave the third slot unused.
  int32_t c = node.firstChild;
  for (int32_t k = 0; k < count; ++k) {
    out[k] = c;
    c = c >= 0 ? tree->nodes[c].nextSibling : -1;
  }
}

// The bar lies at y = 0 with a gap of f on both sides. With f = 2, a numerator from -3 to 7 moves
// up by 5 and spans 2 to 12, and a denominator from -2 to 8 moves down by 10 and spans -12 to -2,
// so the node runs from -12 to 12.
void LayOutFraction(MathMLTree* tree, MathMLNode& node, double f) {
  int32_t kids[2];
  Children(tree, node, kids, 2);
  MathMLNode& numerator = NodeAt(tree, kids[0]);
  MathMLNode& denominator = NodeAt(tree, kids[1]);
  node.box.top = f + Height(numerator);
  node.box.bottom = -Height(denominator) - f;
  node.box.width = std::max(numerator.box.width, denominator.box.width);
  MathMLNode& narrower = numerator.box.width < denominator.box.width ? numerator : denominator;
  // Added to x and not assigned, because the child may already carry its own left space there.
  // With equal widths the shift is 0.
  narrower.box.x += (node.box.width - narrower.box.width) / 2;
  numerator.box.y += f - numerator.box.bottom;
  denominator.box.y -= f + denominator.box.top;
}

// Child 0 is the radicand and child 1 the index. The sign takes its room from the radicand's
// height d: for d = 10 an index of width 2 puts the radicand at 5 and itself at 2, while an index
// of width 4 starts at 0 and pushes the radicand to 6.
void LayOutRoot(MathMLTree* tree, MathMLNode& node, double f) {
  int32_t kids[2];
  Children(tree, node, kids, 2);
  MathMLNode& base = NodeAt(tree, kids[0]);
  MathMLNode& index = NodeAt(tree, kids[1]);
  const double d = Height(base);
  const double o = 0.3 * d;
  const double t = index.box.width;
  if (o <= t) {
    base.box.x += t + 0.2 * d;
    index.box.x = 0;
  } else {
    base.box.x += 0.5 * d;
    index.box.x = base.box.x - o;
  }
  node.box.width = base.box.width + base.box.x;
  node.box.bottom = base.box.bottom;
  // Sets the bottom of the index at half the radicand's height. For a radicand from -2 to 8 and an
  // index bottom of -1, y is 4 and the index starts at 3.
  index.box.y = base.box.bottom + d / 2 - index.box.bottom;
  node.box.top = base.box.top + f;
}

// Expects node.box.bottom to hold the base's bottom already, since the last step can only lower
// it. A negative skew pulls the subscript back under a slanted base.
void PlaceSubscript(MathMLNode& node, const MathMLNode& base, MathMLNode& sub, double skew) {
  sub.box.x += base.box.width + skew;
  // True when the subscript is less tall than the base is deep: with a base bottom of -10 a height
  // of 6 fits beside it. A height of 12 hangs from the axis instead and takes the node's bottom to
  // -12.
  if (-Height(sub) > base.box.bottom) {
    sub.box.y += base.box.bottom - sub.box.bottom;  // bottoms aligned
  } else {
    sub.box.y -= sub.box.top;  // its top on the axis
  }
  node.box.bottom = std::min(node.box.bottom, -Height(sub));
}

// Expects node.box.top to hold the base's top. A prime is lifted just far enough for its top to
// reach that height, so top 6 beside a base of top 8 rises by 2; a taller prime stays put and
// raises the node's top.
void PlaceSuperscript(MathMLNode& node, const MathMLNode& base, MathMLNode& sup) {
  sup.box.x += base.box.width;
  if (sup.code == kMathMLOperator && sup.operatorClass == kMathMLPrime) {
    const double raise = node.box.top - sup.box.top;
    if (raise > 0) sup.box.y += raise;
    node.box.top = std::max(node.box.top, sup.box.top + sup.box.y);
    return;
  }
  // The superscript's own axis goes to the base's top unless its lower part would then cross the
  // base's axis. With base top 5 and superscript bottom -8 it would end at -3, so it is raised by
  // 8 and rests on 0.
  sup.box.y = base.box.top + sup.box.bottom < 0 ? -sup.box.bottom : base.box.top;
  node.box.top = sup.box.top + sup.box.y;
}

void LayOutScripts(MathMLTree* tree, MathMLNode& node) {
  int32_t kids[3];
  Children(tree, node, kids, 3);
  MathMLNode& base = NodeAt(tree, kids[0]);
  // Large operators get their skew when measured, and a row passes on that of its last child, so a
  // base wrapped in a row behaves the same.
  const double skew = base.scriptSkew;
  node.box.width = base.box.width;
  // Both extents must be set before the placement calls, which read them and extend them.
  node.box.bottom = base.box.bottom;
  node.box.top = base.box.top;
  if (node.code == kMathMLSub) {
    MathMLNode& sub = NodeAt(tree, kids[1]);
    // The skew counts in the width too: base 10, subscript 6 and skew -3 give 13, which is where
    // the subscript ends.
    node.box.width += sub.box.width + skew;
    PlaceSubscript(node, base, sub, skew);
  } else if (node.code == kMathMLSup) {
    MathMLNode& sup = NodeAt(tree, kids[1]);
    node.box.width += sup.box.width;
    PlaceSuperscript(node, base, sup);
  } else {
    MathMLNode& sub = NodeAt(tree, kids[1]);
    MathMLNode& sup = NodeAt(tree, kids[2]);
    // The two scripts share one column right of the base, but the skew moves the subscript alone.
    // Subscript 6 with skew -3 needs 3, superscript 5 needs 5, so 5 is added.
    node.box.width += std::max(sub.box.width + skew, sup.box.width);
    PlaceSubscript(node, base, sub, skew);
    PlaceSuperscript(node, base, sup);
  }
}

void LayOutUnderOver(MathMLTree* tree, MathMLNode& node, double c) {
  int32_t kids[3];
  Children(tree, node, kids, 3);
  const int32_t count = node.code == kMathMLUnderOver ? 3 : 2;
  MathMLNode& base = NodeAt(tree, kids[0]);
  const double o = base.scriptSkew;
  double m = base.box.width;
  // Scripts are shifted sideways by the base's skew below, so its size is counted with their
  // widths.
  for (int32_t k = 1; k < count; ++k) m = std::max(m, std::fabs(o) + NodeAt(tree, kids[k]).box.width);
  const double baseWidth = base.box.width;
  base.box.x += (m - baseWidth) / 2;
  // Which child is below and which above, with their horizontal shifts.
  const bool hasUnder = node.code != kMathMLOver;
  const int32_t under = hasUnder ? kids[1] : -1;
  const int32_t over = node.code == kMathMLOver ? kids[1] : node.code == kMathMLUnderOver ? kids[2] : -1;
  for (int32_t k = 1; k < count; ++k) {
    MathMLNode& script = NodeAt(tree, kids[k]);
    // With a skew other than 0 a script is narrower than m by at least that skew, so this skips no
    // shift; it applies to the widest script above or below an upright base.
    if (script.box.width >= m) continue;
    if ((script.style & kMathMLStretchyAccent) != 0) {
      // Must precede the centring, which uses the new width. An accent of width 5 over a base of
      // width 20 becomes 20 wide; m is at least the base's width, so it cannot outgrow the node.
      script.box.width = std::max(script.box.width, baseWidth);
    }
    script.box.x += (m - script.box.width) / 2;
    // Opposite signs follow the slant: a negative skew moves the lower script left and the upper
    // one right.
    script.box.x += kids[k] == under ? o : -o;
  }
  // A tenth of an em but at least 2 units: em 30 gives 3, em 12 gives 2.
  const double g = std::max(0.1 * c, 2.0);
  node.box.bottom = base.box.bottom;
  node.box.top = base.box.top;
  if (under >= 0) {
    MathMLNode& script = NodeAt(tree, under);
    // Puts the script's top g below the base. With base bottom -2, script top 5 and g = 2 it moves
    // down by 9, so its top lies at -4.
    script.box.y += base.box.bottom - script.box.top - g;
    node.box.bottom -= Height(script) + g;
  }
  if (over >= 0) {
    MathMLNode& script = NodeAt(tree, over);
    script.box.y += base.box.top - script.box.bottom + g;
    node.box.top = base.box.top + Height(script) + g;
  }
  if ((base.style & kMathMLStretchyAccent) != 0 && baseWidth < m) {
    // A stretchable base fills the whole width instead of being centred, so the earlier centring
    // shift is taken back.
    base.box.x -= (m - baseWidth) / 2;
    base.box.width = m;
  }
  node.box.width = m;
}

// Takes the absolute (marked) lengths out of an mpadded's fields.
double TakeAbsolute(double* field) {
  // Half the marker separates the two kinds: an absolute 5 is stored as 1e9 + 5 and comes back as
  // 5, while a signed 3 stays in the field. The field is cleared so that MathMLEndElement does not
  // add the absolute length as padding.
  if (*field < kAbsoluteMarker / 2) return 0;
  const double value = *field - kAbsoluteMarker;
  *field = 0;
  return value;
}

void LayOutPadded(MathMLTree* tree, int32_t index) {
  MathMLNode& node = NodeAt(tree, index);
  const double width = TakeAbsolute(&node.rspace);
  const double height = TakeAbsolute(&node.topPad);
  const double depth = TakeAbsolute(&node.bottomPad);
  // Runs before the overrides below, which replace the measured extents. Signed lengths stay in
  // the pads and are added when the element closes.
  RowLayout(tree, index);
  MathMLNode& laid = NodeAt(tree, index);
  if (width != 0) laid.box.width = width;
  if (height != 0) laid.box.top = height;
  if (depth != 0) laid.box.bottom = -depth;
}

bool ParentIs(MathMLTree* tree, int32_t code) {
  // The closing element is still on top of the stack, so its parent is one below. The root has
  // none and gets false.
  return tree->openCount >= 2 && tree->nodes[tree->open[tree->openCount - 2]].code == code;
}

// The element-specific layout; false refuses the element.
bool LayOutElement(MathMLTree* tree, int32_t index) {
  MathMLNode& node = NodeAt(tree, index);
  // Gaps use the em of the node's own level, so they shrink inside scripts.
  const double c = EmOfLevel(tree->context, node.level);
  const double f = 0.2 * c;
  switch (node.code) {
    case kMathMLMath:
      if (node.childCount < 1) return false;
      RowLayout(tree, index);
      return true;
    case kMathMLRow:
    case kMathMLPhantom:
      RowLayout(tree, index);
      return true;
    case kMathMLFenced:
      RowLayout(tree, index);
      if (node.openFence != 0) {
        // Room for the opening fence: the content moves right and the width grows separately,
        // because shifting children leaves the node's box alone. With em 10 and both fences,
        // content of width 20 becomes 34. DrawEnd places the fences inside these 0.7 em strips.
        ShiftChildren(tree, index, 0.7 * c, 0);
        node.box.width += 0.7 * c;
      }
      if (node.closeFence != 0) node.box.width += 0.7 * c;
      return true;
    case kMathMLFrac:
      if (node.childCount != 2) return false;
      LayOutFraction(tree, node, f);
      return true;
    case kMathMLSqrt: {
      if (node.childCount < 1) return false;
      RowLayout(tree, index);
      // Half the content height is kept for the sign, so it must be read before f is added to the
      // top. DrawRadicalOf later subtracts the same 0.2 em to find the content again.
      const double h = Height(node) / 2;
      ShiftChildren(tree, index, h, 0);
      node.box.width += h;
      node.box.top += f;
      return true;
    }
    case kMathMLRoot:
      if (node.childCount != 2) return false;
      LayOutRoot(tree, node, f);
      return true;
    case kMathMLSub:
    case kMathMLSup:
      if (node.childCount != 2) return false;
      LayOutScripts(tree, node);
      return true;
    case kMathMLSubSup:
      if (node.childCount != 3) return false;
      LayOutScripts(tree, node);
      return true;
    case kMathMLUnder:
    case kMathMLOver:
      if (node.childCount != 2) return false;
      LayOutUnderOver(tree, node, c);
      return true;
    case kMathMLUnderOver:
      if (node.childCount != 3) return false;
      LayOutUnderOver(tree, node, c);
      return true;
    case kMathMLPadded:
      LayOutPadded(tree, index);
      return true;
    case kMathMLTable:
      TableLayout(tree, index, node.leftAlignMask, node.rightAlignMask);
      return true;
    case kMathMLTableCell:
      if (!ParentIs(tree, kMathMLTableRow)) return false;
      RowLayout(tree, index);
      return true;
    case kMathMLTableRow:
      // A row has no layout of its own, since its column positions depend on the other rows;
      // TableLayout sets its height and places its cells.
      return ParentIs(tree, kMathMLTable);
    default:  // token elements, mspace, merror and unknown elements
      return true;
  }
}

}  // namespace

void ShiftChildren(MathMLTree* tree, int32_t node, double dx, double dy) {
  for (int32_t c = tree->nodes[node].firstChild; c >= 0; c = tree->nodes[c].nextSibling) {
    tree->nodes[c].box.x += dx;
    tree->nodes[c].box.y += dy;
  }
}

// Three passes: find the common extent, adjust the children that depend on it, then set them side
// by side. The order matters, because stretching changes widths.
void RowLayout(MathMLTree* tree, int32_t index) {
  MathMLContext* context = tree->context;
  MathMLNode& node = NodeAt(tree, index);
  // An empty row takes the height of a level 0 "M" and keeps its width, so an empty cell or group
  // still holds a line's height.
  if (node.firstChild < 0) {
    MathMLBox m{};
    MeasureAscii(context, "M", 0, false, false, &m);
    node.box.top = std::max(node.box.top, m.top);
    node.box.bottom = std::min(node.box.bottom, m.bottom);
    return;
  }
  const double c = EmOfLevel(context, node.level);
  for (int32_t k = node.firstChild; k >= 0; k = tree->nodes[k].nextSibling) {
    node.box.top = std::max(node.box.top, tree->nodes[k].box.top);
    node.box.bottom = std::min(node.box.bottom, tree->nodes[k].box.bottom);
  }
  const double spread = node.level > 0 ? 0.3 * c : 0.5 * c;
  for (int32_t k = node.firstChild; k >= 0; k = tree->nodes[k].nextSibling) {
    MathMLNode& child = tree->nodes[k];
    if ((child.style & kMathMLStretchyFence) != 0) {
      child.box.bottom = node.box.bottom;
      child.box.top = node.box.top;
      // This child has already closed with its spaces in its width, so they must be put back
      // around the new fence width.
      child.box.width = child.lspace + child.rspace +
                        FenceWidth(EmOfLevel(context, child.level), Height(node));
    }
    // A relation at either end of a row gives up its spacing. At level 0 with em 10 the x returns
    // from 5 to 0 and the width loses 10. lspace and rspace shrink as well, because the draw pass
    // subtracts them from the width.
    const bool atEnd = k == node.firstChild || child.nextSibling < 0;
    if (child.code == kMathMLOperator && child.operatorClass == kMathMLRelation && atEnd) {
      child.lspace -= spread;
      child.rspace -= spread;
      child.box.x -= 0.5 * c;
      child.box.width -= c;
    }
  }
  double position = node.box.width;
  const double gap = 0.05 * c;
  for (int32_t k = node.firstChild; k >= 0; k = tree->nodes[k].nextSibling) {
    MathMLNode& child = tree->nodes[k];
    child.box.x += position;
    // The gap goes between children, not after the last: three of width 10 with em 10 stand at 0,
    // 10.5 and 21 in a width of 31.
    node.box.width += child.box.width + (child.nextSibling >= 0 ? gap : 0);
    position += child.box.width + gap;
    if (child.nextSibling < 0) node.scriptSkew = child.scriptSkew;
  }
}

// Measures rows and columns first, then places cells. Children that are not rows, or not cells
// within a row, are skipped in each pass without using a column number, so the passes agree on k.
void TableLayout(MathMLTree* tree, int32_t index, int32_t leftMask, int32_t rightMask) {
  MathMLContext* context = tree->context;
  MathMLNode& table = NodeAt(tree, index);
  const double c = EmOfLevel(context, table.level);
  int32_t columns = 0;
  double widest = 0;
  for (int32_t r = table.firstChild; r >= 0; r = tree->nodes[r].nextSibling) {
    MathMLNode& row = tree->nodes[r];
    if (row.code != kMathMLTableRow) continue;
    int32_t cells = 0;
    bool first = true;
    for (int32_t k = row.firstChild; k >= 0; k = tree->nodes[k].nextSibling) {
      const MathMLNode& cell = tree->nodes[k];
      if (cell.code != kMathMLTableCell) continue;
      // The first cell sets the extent outright, so the box the row had before does not mix in.
      row.box.top = first ? cell.box.top : std::max(row.box.top, cell.box.top);
      row.box.bottom = first ? cell.box.bottom : std::min(row.box.bottom, cell.box.bottom);
      widest = std::max(widest, cell.box.width);
      first = false;
      ++cells;
    }
    columns = std::max(columns, cells);
  }
  // Column widths in scratch memory; without it every column is as wide as
  // the widest cell.
  auto* widths = columns > 0
                     ? static_cast<double*>(context->allocate != nullptr
                                                ? context->allocate(sizeof(double) * columns,
                                                                    context->allocatorData)
                                                : nullptr)
                     : nullptr;
  // The scratch memory comes straight from the context's callback and not through Allocate, which
  // would mark the tree as failed although the table can be laid out without it.
  auto columnWidth = [&](int32_t k) { return widths != nullptr ? widths[k] : widest; };
  if (widths != nullptr) {
    for (int32_t k = 0; k < columns; ++k) widths[k] = 0;
    for (int32_t r = table.firstChild; r >= 0; r = tree->nodes[r].nextSibling) {
      if (tree->nodes[r].code != kMathMLTableRow) continue;
      int32_t k = 0;
      for (int32_t e = tree->nodes[r].firstChild; e >= 0; e = tree->nodes[e].nextSibling) {
        if (tree->nodes[e].code != kMathMLTableCell) continue;
        widths[k] = std::max(widths[k], tree->nodes[e].box.width);
        ++k;
      }
    }
  }
  const double rowGap = 0.3 * c;
  double total = 0;
  int32_t rows = 0;
  for (int32_t r = table.firstChild; r >= 0; r = tree->nodes[r].nextSibling) {
    if (tree->nodes[r].code != kMathMLTableRow) continue;
    total += Height(tree->nodes[r]) + (rows > 0 ? rowGap : 0);
    ++rows;
  }
  // The table is centred on the axis: rows of 10 and 20 with a gap of 3 give 33, so it runs from
  // 16.5 to -16.5.
  table.box.top = total / 2;
  table.box.bottom = -total / 2;
  double current = table.box.top;
  for (int32_t r = table.firstChild; r >= 0; r = tree->nodes[r].nextSibling) {
    MathMLNode& row = tree->nodes[r];
    if (row.code != kMathMLTableRow) continue;
    double start = 0;
    int32_t k = 0;
    for (int32_t e = row.firstChild; e >= 0; e = tree->nodes[e].nextSibling) {
      MathMLNode& cell = tree->nodes[e];
      if (cell.code != kMathMLTableCell) continue;
      const double w = columnWidth(k);
      double offset = (w - cell.box.width) / 2;
      // Column k is bit k of the masks, and the limit keeps the shift inside 32 bits. Left wins
      // over right, and a column in neither mask is centred.
      if (k < 31 && ((leftMask >> k) & 1) != 0) {
        offset = 0;
      } else if (k < 31 && ((rightMask >> k) & 1) != 0) {
        offset = w - cell.box.width;
      }
      cell.box.x += start + offset;
      // The vertical shift goes into the cells while the row's own position stays as it was. Cells
      // of a row get the same shift, so their axes line up.
      cell.box.y += current - row.box.top;
      start += w + c;
      ++k;
    }
    current -= Height(row) + rowGap;
  }
  double width = 0;
  for (int32_t k = 0; k < columns; ++k) width += columnWidth(k);
  // One em between columns and none outside: widths 10 and 20 with em 10 give 40.
  table.box.width = columns > 0 ? width + c * (columns - 1) : 0;
  if (widths != nullptr) Release(context, widths);
}

bool MathMLEndElement(const char16_t* name, int32_t nameLength, bool /*isEmpty*/,
                      void* userData) {
  auto* tree = static_cast<MathMLTree*>(userData);
  if (tree->openCount == 0) return false;
  const int32_t index = tree->open[tree->openCount - 1];
  if (ElementCode(name, nameLength) != tree->nodes[index].code) return false;  // mismatched
  if (!LayOutElement(tree, index)) return false;
  MathMLNode& node = tree->nodes[index];
  // Spaces become part of the outer box, and x then points past the left one to the ink. Drawing
  // code counts on this when it subtracts both spaces from the width.
  if (node.lspace > 0) node.box.x += node.lspace;
  node.box.width += node.lspace + node.rspace;
  node.box.bottom -= node.bottomPad;
  node.box.top += node.topPad;
  // Popped after the layout, because ParentIs expects the closing element on top of the stack.
  --tree->openCount;
  return true;
}

}  // namespace kx::mathml
