// The formula engine: lays out presentation MathML (24 elements) and draws
// it through callbacks. MathMLLayout runs the XML parser once over the
// UTF-8 text and builds a tree of nodes whose boxes are computed bottom-up
// as elements close; MathMLDraw runs the parser a second time and emits
// texts and constructed shapes (fences, radicals, bars, accents, large
// operators) through drawText and drawLines.
//
// The engine knows no fonts and allocates nothing itself: text is measured
// through `measureText`, and every piece of memory (the tree, its arrays,
// the parse buffer, UTF-8 copies of texts) comes from the caller's
// `allocate`, which may fail; the layout then ends with kXmlMemoryError.
// Nodes refer to each other by index. Coordinates: x to the right, y
// upwards, vertical extents measured from the math axis; a node's x and y
// are relative to its parent until the draw pass makes them absolute.
#pragma once

#include <cstddef>
#include <cstdint>

#include "markup/xml_parser.h"

namespace kx {

// Element codes (names compared exactly); -1 for any other element.
enum MathMLElementCode : int32_t {
  kMathMLUnknown = -1,
  kMathMLMath = 0,
  kMathMLError = 1,
  kMathMLFenced = 2,
  kMathMLFrac = 3,
  kMathMLIdentifier = 4,  // mi
  kMathMLNumber = 5,      // mn
  kMathMLOperator = 6,    // mo
  kMathMLOver = 7,
  kMathMLPadded = 8,
  kMathMLPhantom = 9,
  kMathMLRoot = 10,
  kMathMLRow = 11,
  kMathMLString = 12,  // ms
  kMathMLSpace = 13,
  kMathMLSqrt = 14,
  kMathMLSub = 15,
  kMathMLSubSup = 16,
  kMathMLSup = 17,
  kMathMLTable = 18,
  kMathMLTableCell = 19,  // mtd
  kMathMLText = 20,
  kMathMLTableRow = 21,  // mtr
  kMathMLUnder = 22,
  kMathMLUnderOver = 23,
};

// Style bits of a node.
enum MathMLStyle : int32_t {
  kMathMLPhantomStyle = 1,         // not drawn
  kMathMLColoured = 2,             // drawn in the node's colour
  kMathMLStretchyAccent = 4,
  kMathMLStretchyFence = 8,
  kMathMLLargeOperatorStyle = 16,
};

// Operator classes of an mo (by its one character).
enum MathMLOperatorClass : int32_t {
  kMathMLOrdinaryOp = 0,
  kMathMLPrime = 1,
  kMathMLComma = 2,
  kMathMLRelation = 3,
  kMathMLPrefixSign = 4,
  kMathMLBinarySign = 5,
  kMathMLInvisibleComma = 6,
  kMathMLInvisibleTimes = 7,
  kMathMLCentreDot = 10,
  kMathMLApplyFunction = 11,
};

// The invisible operators that the entity table maps into the private
// range.
constexpr char16_t kMathMLInvisibleCommaChar = 0xE89C;
constexpr char16_t kMathMLInvisibleTimesChar = 0xE89E;
constexpr char16_t kMathMLApplyFunctionChar = 0xE8A0;

struct MathMLBox {
  double x;
  double y;
  double bottom;  // below the axis: normally negative
  double top;
  double width;
};

struct MathMLNode {
  int32_t code;           // MathMLElementCode
  int32_t operatorClass;  // of an mo, else 0
  int32_t level;          // script level
  int32_t style;          // MathMLStyle bits
  double lspace;
  double rspace;
  double topPad;     // added to top when the element closes
  double bottomPad;  // subtracted from bottom when the element closes
  double scriptSkew; // horizontal shift of scripts attached to this node
  int32_t leftAlignMask;   // mtable: bit i for a left-aligned column i
  int32_t rightAlignMask;  // mtable: bit i for a right-aligned column i
  int32_t mathVariant;     // 0 none, 1 normal, 2 bold, 3 italic, 4 bold-italic
  uint8_t colour[3];     // red, green, blue (inherited; black at the root)
  char16_t openFence;   // mfenced delimiters, 0 for none
  char16_t closeFence;
  int32_t stretchy;     // 0 not given, 1 "false", 2 "true"
  MathMLBox box;
  int32_t firstChild;   // node indices, -1 for none
  int32_t nextSibling;
  int32_t childCount;
  int32_t siblingIndex;
  int32_t lastChild;    // where the next child is appended
};

struct MathMLContext;

struct MathMLTree {
  MathMLContext* context;
  int32_t* open;  // the elements not yet closed (a stack)
  int32_t openCapacity;
  int32_t openCount;
  MathMLNode* nodes;
  int32_t nodeCapacity;
  int32_t nodeCount;
  int32_t drawIndex;       // the draw pass's next node in document order
  bool allocationFailed;   // a callback failed for want of memory
};

// measureText: fills bottom, top and width of the box for the text at the
// level (0 normal size, above 0 script size) in the given styles.
using MathMLMeasureFn = void (*)(const void* text, int32_t length, int32_t level, bool italic,
                                 bool bold, MathMLBox* box, void* data);
// drawText: the text with its left end at x and its math axis at y; colour
// is three bytes red, green, blue, or null for the default colour.
using MathMLDrawTextFn = bool (*)(const void* text, int32_t length, int32_t level, bool italic,
                                  bool bold, const uint8_t* colour, double x, double y,
                                  void* data);
// drawLines: a polyline through count points, a filled polygon when filled,
// a dot for one point. weight: the script level, or 1000 for a hairline.
// drawBezier takes the same arguments with the control points of a path of
// cubic segments (1 + 3n points).
using MathMLDrawLinesFn = bool (*)(const double* xs, const double* ys, int32_t count,
                                   int32_t weight, const uint8_t* colour, bool filled,
                                   void* data);
using MathMLAllocateFn = void* (*)(size_t bytes, void* allocatorData);
using MathMLReleaseFn = void (*)(void* memory, void* allocatorData);

constexpr int32_t kMathMLHairline = 1000;

struct MathMLContext {
  XmlParser parser;  // first: the parser's callbacks receive the tree
  char16_t* textBuffer;
  int32_t textBufferUnits;
  uint8_t utf8Callbacks;  // texts to the callbacks as UTF-8 (1) or 16-bit units (0)
  uint8_t plainText;      // the text is measured and drawn as one plain text
  XmlTextSource source;
  MathMLMeasureFn measureText;
  MathMLDrawTextFn drawText;
  MathMLDrawLinesFn drawLines;
  MathMLDrawLinesFn drawBezier;  // optional
  void* formulaCallbackData;
  MathMLAllocateFn allocate;
  MathMLReleaseFn release;
  void* allocatorData;
  double scale;        // the unit "pt"
  double pixelLength;  // the unit "px"
  double em;           // width of "M" at level 0
  double scriptEm;     // width of "M" at level 1
  uint8_t drawFlag[2]; // boxes and axes; text origins
  MathMLTree* tree;
};

// Clears the context and sets the defaults (scale 1, pixel 0.72, UTF-8
// callbacks, the MathML entity table, the UTF-8 reader over `source`).
void MathMLInit(MathMLContext* context);
// Lays out `length` bytes of UTF-8 MathML; returns an XmlErrorCode
// (kXmlNoData when nothing was laid out, kXmlMemoryError when memory ran
// out). *rootBox, when asked for, receives the root node's box.
XmlErrorCode MathMLLayout(MathMLContext* context, const char* text, int32_t length,
                          MathMLBox** rootBox);
// Draws a laid-out formula whose root box the caller has placed (x: left
// end, y: axis); frees the tree in every case.
XmlErrorCode MathMLDraw(MathMLContext* context, const char* text, int32_t length);
// Releases the tree and the buffers; safe to call again.
void MathMLFree(MathMLContext* context);

// Attribute parsers. Lengths: a number and a unit (em, ex, px, in, cm, mm,
// pt, pc, %); *absolute is set when the number has no sign.
double ParseMathMLLength(MathMLContext* context, int32_t level, double reference, bool* absolute,
                         const char16_t* text);
bool ParseHtmlColorName(const char16_t* text, uint8_t rgb[3]);
int32_t ParseStretchy(const char16_t* text);
int32_t ParseMathVariant(const char16_t* text);
void ParseColumnAlign(const char16_t* text, int32_t* leftMask, int32_t* rightMask);
int32_t ClassifyOperator(const char16_t* text, int32_t length, bool firstChild);
double FenceWidth(double em, double height);

extern const XmlEntity kMathMLEntityTable[];

// A bump allocator over a fixed arena: hands out consecutive pieces
// (8-byte aligned) and returns null when the arena is exhausted; release
// does nothing (the arena is dropped as a whole).
struct MathMLArena {
  unsigned char* bytes;
  size_t capacity;
  size_t used;
};
void* MathMLArenaAllocate(size_t bytes, void* arena);
void MathMLArenaRelease(void* memory, void* arena);

}  // namespace kx
