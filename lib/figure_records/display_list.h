// Display lists and the heap that stores them.
//
// A display list is a run of records of doubles: code, first id, second id,
// payload length n, then n payload doubles; the next record starts n + 4
// doubles later. All lists of all windows live in one DisplayListHeap at the
// start of the plot region, an array of doubles H:
//   H[0]   bytes 0-3: int32 L, the length of the block area in doubles;
//          byte 4: compacted flag; bytes 5-7 zero.
//   H[1..L] blocks covering the area exactly. A block at area index k has
//          its size s at H[k+1] (positive used, negative free), its owner
//          window id at H[k+2] and s - 2 data doubles from H[k+3].
//
// Positions here are indices of doubles from H[0], never addresses: the
// heap moves with the block and compaction moves blocks inside it. A
// block's "position" is k + 2 (its owner double); its data start at
// position + 1.
//
// The block open for building is kept as a used block whose owner is
// kOpenBlockOwner, so that while it is open no search hands its room out,
// compaction moves it as a whole and resizing counts it. Find and Free never
// match it; the framework finds it again with FindOpenDisplayListBlock after
// anything that may have moved it.
//
// Never allocates; every walk is bounded by L and by the block sizes, and a
// size that would run past the area ends the walk.
#pragma once

#include <cstdint>

#include "engine/core/builtin_api.h"
#include "lib/figure_records/style_records.h"

namespace kx {

// DisplayListCode: the record codes written by the plot builtins.
enum DisplayListCode : int32_t {
  kDlLine2D = 1,
  kDlNyquistCurve = 2,
  kDlArea = 4,
  kDlInfiniteLine = 5,
  kDlCircle = 6,
  kDlEllipse = 7,  // no builtin writes one; a list from a dump may hold it
  kDlBars = 8,
  kDlRootLocusBranch = 9,
  kDlIndexImage = 10,
  kDlRgbImage = 11,
  kDlPseudocolor = 12,
  kDlColormap = 13,
  kDlActiveRegion = 14,
  kDlLine3D = 15,
  kDlInfiniteLine3D = 16,
  kDlPolygons3D = 17,
  kDlMaterial = 18,
  kDlLightAngle = 19,
  kDlSensor3D = 20,
  kDlFirstResponseModel = 21,
  kDlBodeMagnitudeModel = 21,  // transfer functions, continuous
  kDlBodePhaseModel = 22,
  kDlDiscreteBodeMagnitudeModel = 25,
  kDlDiscreteBodePhaseModel = 26,
  kDlRootLocusModel = 47,
  kDlLastResponseModel = 47,
  kDlRootLocusRegion = 48,
  kDlZGrid = 49,
  kDlSGrid = 50,
  kDlHGrid = 51,
  kDlNGrid = 52,
  kDlText = 57,
  kDlText2D = 58,
  kDlFormula2D = 59,
  kDlText3D = 60,
  kDlFormula3D = 61,
  kDlLegend = 62,
  kDlTicks = 63,
  kDlTickFormat = 64,
  kDlAltScale = 65,
  kDlSlider = 66,
  kDlLogSlider = 67,
  kDlPushButton = 68,
  kDlCheckBox = 69,
  kDlRadioButton = 70,
  kDlPopupMenu = 71,
  kDlTextField = 72,
  kDlTabs = 73,
  kDlVerticalControls = 74,
  kDlFont = 75,
  kDlFontReset = 76,
  kDlSubplotStyle = 77,
  kDlSubplotMarker = 78,
};

// --- record header and plot records -------------------------------------------------

constexpr int32_t kRecordHeaderDoubles = 4;
// A style packed into a record's first payload doubles: long (line runs,
// legend entries) or short form.
constexpr int32_t kStyleLongDoubles = 8;
constexpr int32_t kStyleShortDoubles = 4;

// The doubles of a packed style, by index from its first double: the line
// width (x 1,000,000), the line style and flags bytes, the colour and the
// fill colour words; the long form adds the marker size, the marker byte
// and the marker's edge and face colour words. Bytes are packed from the
// double's first byte, the rest zero.
enum StylePayloadIndex : int32_t {
  kStyleLineWidth = 0,
  kStyleLineAndFlags = 1,  // byte 0 the line style, byte 1 the flags
  kStyleColor = 2,
  kStyleFillColor = 3,
  kStyleMarkerSize = 4,
  kStyleMarker = 5,
  kStyleMarkerEdgeColor = 6,
  kStyleMarkerFaceColor = 7,
};
static_assert(kStyleFillColor + 1 == kStyleShortDoubles);
static_assert(kStyleMarkerFaceColor + 1 == kStyleLongDoubles);

// The header doubles of every record, by index from the record's start.
enum RecordHeaderIndex : int32_t {
  kRecordCode = 0,
  kRecordFirstId = 1,   // the item's id; negative or NaN: not hit
  kRecordSecondId = 2,  // its element number
  kRecordPayloadLength = 3,
};
static_assert(kRecordPayloadLength + 1 == kRecordHeaderDoubles);

// The payload doubles of the plotted records that are drawn, hit and
// dragged, by index from the payload's first double. Counts are stored as
// doubles and are hostile: every reader checks them against the payload.

// Point runs (lines 1, Nyquist curves 2, areas 4, 3-D lines 15): the long
// style, the point count n, then n x, n y and, for Nyquist curves and 3-D
// lines, n values of a third run (frequencies, z).
enum PointRunPayloadIndex : int32_t {
  kPointRunCount = kStyleLongDoubles,
  kPointRunPoints = kPointRunCount + 1,
};

// Infinite lines (5): the short style, then a x + b y = c.
enum InfiniteLinePayloadIndex : int32_t {
  kInfiniteLineA = kStyleShortDoubles,
  kInfiniteLineB = kInfiniteLineA + 1,
  kInfiniteLineC = kInfiniteLineA + 2,
};

// 3-D infinite lines (16): the short style, then the two planes that meet
// in the line, each a x + b y + c z = d stored as {a, b, c, d}.
enum InfiniteLine3DPayloadIndex : int32_t {
  kInfinitePlanes = kStyleShortDoubles,
  kInfinitePlaneDoubles = 4,
};
constexpr int32_t kInfiniteLineDoubles = kInfiniteLineC + 1;
constexpr int32_t kInfiniteLine3DDoubles = kInfinitePlanes + 2 * kInfinitePlaneDoubles;

// Circles (6) and ellipses (7): the short style, the count n, then n
// centre x, n centre y and n radii (ellipses: n x radii, then n y radii).
enum CirclePayloadIndex : int32_t {
  kCircleCount = kStyleShortDoubles,
  kCircleCentres = kCircleCount + 1,
};

// Bars (8): the short style, the mode (bit 0 horizontal, bit 1 own bases),
// the bar width, the count n, then n positions, n values and (own bases)
// n bases.
enum BarPayloadIndex : int32_t {
  kBarMode = kStyleShortDoubles,
  kBarWidth = kBarMode + 1,
  kBarCount = kBarMode + 2,
  kBarPositions = kBarMode + 3,
};
enum BarModeBits : int32_t { kBarsHorizontal = 0x1, kBarsOwnBases = 0x2 };

// Root-locus branches (9): the short style, then branch after branch, each
// its point count m, m x and m y, up to a negative count or the payload's
// end.
constexpr int32_t kBranchesFirst = kStyleShortDoubles;

// Images (10 index, 11 RGB): flags, the sample grid, the data rectangle
// (corner, width and height), then the samples packed eight bytes to a
// double.
enum ImagePayloadIndex : int32_t {
  kImageFlags = 0,
  kImageRows = 1,
  kImageColumns = 2,
  kImageX = 3,
  kImageY = 4,
  kImageWidth = 5,
  kImageHeight = 6,
  kImageSamples = 7,
};

// Pseudocolour grids (12): the short style, the mode (PcolorModeBits), the
// rows A and columns B, then the given x and y nodes and the A x B values.
enum PcolorPayloadIndex : int32_t {
  kPcolorMode = kStyleShortDoubles,
  kPcolorRows = kPcolorMode + 1,
  kPcolorColumns = kPcolorMode + 2,
  kPcolorNodes = kPcolorMode + 3,
};
enum PcolorModeBits : int32_t {
  kPcolorXVector = 0x1,
  kPcolorXMatrix = 0x2,
  kPcolorYVector = 0x4,
  kPcolorYMatrix = 0x8,
};
// The x nodes of a grid of `rows` x `columns` values, given or not: one a
// column, or one a value when x is a matrix; the y nodes: one a row, or one
// a value when y is a matrix.
constexpr int64_t PcolorXNodes(int32_t mode, int64_t rows, int64_t columns) {
  return (mode & kPcolorXMatrix) != 0 ? rows * columns : columns;
}
constexpr int64_t PcolorYNodes(int32_t mode, int64_t rows, int64_t columns) {
  return (mode & kPcolorYMatrix) != 0 ? rows * columns : rows;
}

// Colormaps (13): the colour count k, then the red, the green and the blue
// of the k colours (0 .. 1), a plane of k each.
enum ColormapPayloadIndex : int32_t {
  kColormapCount = 0,
  kColormapPlanes = 1,
};
constexpr int64_t ColormapDoubles(int64_t k) { return kColormapPlanes + 3 * k; }

// Active regions (14): the vertex count n, then n x and n y.
enum ActiveRegionPayloadIndex : int32_t {
  kActiveRegionCount = 0,
  kActiveRegionVertices = 1,
};

// Transfer-function models (Bode 21, 22, 25, 26; root locus 47): after the
// sample time of a discrete model, the numerator degree m, the denominator
// degree k, then m + 1 numerator and k + 1 denominator coefficients.
enum ModelPayloadIndex : int32_t {
  kModelSampleTime = 0,  // discrete models only
  kModelNumeratorDegree = 0,
  kModelDenominatorDegree = 1,
  kModelCoefficients = 2,
};

// 3-D polygons (17): the long style, the SurfaceRecordFlags, the vertices
// per polygon k, the vertex count n, then n x, n y and n z, the colour
// block, the polygon count m and the m k vertex indices, int32 packed two
// to a double.
enum SurfacePayloadIndex : int32_t {
  kSurfaceFlags = kStyleLongDoubles,
  kSurfacePerPolygon = kSurfaceFlags + 1,
  kSurfaceVertexCount = kSurfaceFlags + 2,
  kSurfaceVertices = kSurfaceFlags + 3,  // x, then y, then z
};
enum SurfaceRecordFlags : int32_t {
  kSurfaceKeepFirst = 0x1,    // "f": faces turned one way are drawn
  kSurfaceKeepSecond = 0x2,   // "b": faces turned the other way are drawn
  kSurfaceEarClipping = 0x4,  // "*": polygons cut by ear clipping, not as fans
  kSurfaceRange = 0x10,       // no colour data: the z range closes the colour block
  kSurfaceValues = 0x20,      // a colour value a vertex (with kSurfaceOneColor: one)
  kSurfaceRgb = 0x40,         // three planes of n (with kSurfaceOneColor: one RGB)
  kSurfaceOneColor = 0x80,
  kSurfaceDataEdges = 0x100,
  kSurfaceStyleEdges = 0x200,
  kSurfaceShadedFill = 0x400,
  kSurfaceStyleFill = 0x800,
};
// The colour block of a record 17 of n vertices, its z range included.
constexpr int64_t SurfaceColorDoubles(int32_t flags, int64_t n) {
  const bool one = (flags & kSurfaceOneColor) != 0;
  return ((flags & kSurfaceValues) ? (one ? 1 : n) : 0) +
         ((flags & kSurfaceRgb) ? (one ? 3 : 3 * n) : 0) + ((flags & kSurfaceRange) ? 2 : 0);
}
// Where the colour block of a record 17 of n vertices starts.
constexpr int64_t SurfaceColorIndex(int64_t n) { return kSurfaceVertices + 3 * n; }
// Where its polygon count lies; the vertex indices start one after it.
constexpr int64_t SurfacePolygonCountIndex(int32_t flags, int64_t n) {
  return SurfaceColorIndex(n) + SurfaceColorDoubles(flags, n);
}
// The doubles a writer keeps for m polygons of k vertices: room for the
// indices and at least one double more.
constexpr int64_t SurfaceIndexDoubles(int64_t m, int64_t k) { return (m * k) / 2 + 1; }

// Materials (18): the ambient and diffuse weights, then three weights of
// the specular light that nothing draws yet.
enum MaterialPayloadIndex : int32_t {
  kMaterialAmbient = 0,
  kMaterialDiffuse = 1,
  kMaterialDoubles = 5,
};

// Lights (19): one run of kLightDoubles a light: its direction (a unit
// vector x, y, z), then its colour (r, g, b).
enum LightPayloadIndex : int32_t {
  kLightDirection = 0,
  kLightColor = 3,
  kLightDoubles = 6,
};

// 3-D sensors (20): the kind ('s' sphere, 'p' plane), the drag modes (bit 0
// without Shift, bit 1 with it), then a sphere's centre or the two
// directions that span a plane.
enum SensorPayloadIndex : int32_t {
  kSensorKind = 0,
  kSensorModes = 1,
  kSensorCentre = 2,
  kSensorPlaneU = 2,
  kSensorPlaneV = 5,
};

// Texts at a point (58 text, 59 formula; 3-D: 60, 61): x, y, z (0 in 2-D),
// the alignment, then the text (formulas first: size, colour word, debug).
enum TextPayloadIndex : int32_t {
  kTextX = 0,
  kTextY = 1,
  kTextZ = 2,
  kTextAlignment = 3,
  kTextLength = 4,     // texts: the byte count, then the bytes
  kFormulaSize = 4,    // formulas: the size, the colour word, the debug flag,
  kFormulaColour = 5,  // the byte count, then the bytes
  kFormulaDebug = 6,
  kFormulaLength = 7,
};

// Legends (62): the entry count n, the text's byte count, the box the
// drawing leaves (centre and half extents), n long styles, then the text.
enum LegendPayloadIndex : int32_t {
  kLegendEntryCount = 0,
  kLegendTextBytes = 1,
  kLegendCentreX = 2,     // drawn
  kLegendCentreY = 3,     // drawn
  kLegendHalfWidth = 4,   // drawn
  kLegendHalfHeight = 5,  // drawn
  kLegendStyles = 6,
};

// Custom ticks (63): the axis (0 x, 1 y), the major count n, n positions,
// the minor count m, m positions, the labels' byte count and the labels'
// bytes (one label a line).
enum TicksPayloadIndex : int32_t {
  kTicksAxis = 0,
  kTicksMajorCount = 1,
  kTicksMajor = 2,
};
constexpr int64_t TicksMinorCountIndex(int64_t n) { return kTicksMajor + n; }
constexpr int64_t TicksMinorIndex(int64_t n) { return TicksMinorCountIndex(n) + 1; }
constexpr int64_t TicksLabelLengthIndex(int64_t n, int64_t m) { return TicksMinorIndex(n) + m; }
constexpr int64_t TicksLabelBytesIndex(int64_t n, int64_t m) {
  return TicksLabelLengthIndex(n, m) + 1;
}

// Tick formats (64): the slot (0 x, 1 y, 2 the alternative scale), the
// format's byte count, then its bytes.
enum TickFormatPayloadIndex : int32_t {
  kTickFormatSlot = 0,
  kTickFormatLength = 1,
  kTickFormatText = 2,
};
constexpr int32_t kTickFormatSlots = 3;

// Fonts (75): the size (0 the figure font's), the FontFlags, the colour
// word, then the name's bytes ended by a zero byte. A font reset (76), the
// record after the texts the font applies to, has no payload.
enum FontPayloadIndex : int32_t {
  kFontRecordSize = 0,
  kFontRecordFlags = 1,
  kFontRecordColor = 2,
  kFontRecordName = 3,
};
// The payload of a font record whose name has nameLength bytes (its
// ending zero byte included in the room).
constexpr int64_t FontRecordDoubles(int64_t nameLength) {
  return kFontRecordName + (nameLength + 8) / 8;
}

// The alternative scale switch (65): 1 on, 0 off.
enum AltScalePayloadIndex : int32_t { kAltScaleOn = 0 };

// Dumps keep display lists as they are: the positions that follow a packed
// style are part of the stored format whatever the style's size.
static_assert(kPointRunCount == 8 && kPointRunPoints == 9);
static_assert(kInfiniteLineA == 4 && kCircleCount == 4 && kCircleCentres == 5);
static_assert(kBarMode == 4 && kBarPositions == 7 && kBranchesFirst == 4);
static_assert(kPcolorMode == 4 && kPcolorNodes == 7 && kLegendStyles == 6);
static_assert(kStyleLineAndFlags == 1 && kStyleMarker == 5 && kInfinitePlanes == 4);
static_assert(kSurfaceFlags == 8 && kSurfaceVertexCount == 10 && kSurfaceVertices == 11);
static_assert(kColormapPlanes == 1 && kMaterialDoubles == 5 && kLightDoubles == 6);
static_assert(kTicksMajor == 2 && kTickFormatText == 2 && kFontRecordName == 3);

// --- control records ---------------------------------------------------------------
//
// The payload doubles of the control records (codes 66 to 72), by index
// from the payload's first double. The plot builtins write the values, the
// counts and the texts; the drawing writes back the geometry it drew, which
// the hit test and the control presses read. A row position is -1 (or 0
// for a text field) for a control alone on its line, else 0, 2, 4, ...
// along the line.

// Sliders (66, logarithmic 67): m values, then m colour words, the label's
// byte count and the label's bytes.
enum SliderPayloadIndex : int32_t {
  kSliderLow = 0,
  kSliderHigh = 1,
  kSliderRowPosition = 2,
  kSliderTrackFrom = 3,   // drawn
  kSliderTrackTo = 4,     // drawn
  kSliderCentre = 5,      // drawn: across the track
  kSliderHalfWidth = 6,   // drawn: half the track's width across
  kSliderValueCount = 7,  // m
  kSliderValues = 8,      // then the colours from kSliderValues + m
};
// Where a slider of m values keeps its label's byte count and bytes.
constexpr int64_t SliderLabelLengthIndex(int64_t m) { return kSliderValues + 2 * m; }
constexpr int64_t SliderLabelBytesIndex(int64_t m) { return SliderLabelLengthIndex(m) + 1; }

// Push buttons (68), check boxes (69) and radio buttons (70): m colour
// words, the label's byte count and the label's bytes (its columns cut at
// tabs).
enum ButtonPayloadIndex : int32_t {
  kButtonValue = 0,
  kButtonPressed = 1,
  kButtonColumns = 2,      // drawn
  kButtonRowFrom = 3,      // drawn
  kButtonRowTo = 4,        // drawn
  kButtonColourCount = 5,  // m
  kButtonColours = 6,
};
// Where a button of m colours keeps its label's byte count and bytes.
constexpr int64_t ButtonLabelLengthIndex(int64_t m) { return kButtonColours + m; }
constexpr int64_t ButtonLabelBytesIndex(int64_t m) { return ButtonLabelLengthIndex(m) + 1; }

// Popup menus (71): the label's bytes, then the entries' bytes, each entry
// ended by a zero byte.
enum PopupPayloadIndex : int32_t {
  kPopupSelected = 0,  // from 1
  kPopupOpenItem = 1,  // from 1; -1 while the menu is closed
  kPopupEntryCount = 2,
  kPopupLabelBytes = 3,
  kPopupEntryBytes = 4,
  kPopupBoxFrom = 5,  // drawn
  kPopupBoxTo = 6,    // drawn
  kPopupRowFrom = 7,  // drawn
  kPopupRowTo = 8,    // drawn
  kPopupListX0 = 9,   // drawn while open: the list's extent, to kPopupListY1
  kPopupListX1 = 10,
  kPopupListY0 = 11,
  kPopupListY1 = 12,
  kPopupColour = 13,
  kPopupTexts = 14,
};

// Tab stops (73): the stop count k, the k stops (the drawing computes
// them), the header's byte count and its bytes.
enum TabsPayloadIndex : int32_t {
  kTabStopCount = 0,
  kTabStops = 1,
};
constexpr int64_t TabHeaderLengthIndex(int64_t k) { return kTabStops + k; }
constexpr int64_t TabHeaderBytesIndex(int64_t k) { return TabHeaderLengthIndex(k) + 1; }

// Vertical controls (74): nonzero stacks the section's controls.
enum VerticalControlsPayloadIndex : int32_t { kVerticalControlsOn = 0 };

// Text fields (72): the label and the field text, each ended by a zero
// byte.
enum TextFieldPayloadIndex : int32_t {
  kTextFieldFrom = 0,     // drawn
  kTextFieldTo = 1,       // drawn
  kTextFieldRowFrom = 2,  // drawn
  kTextFieldRowTo = 3,    // drawn
  kTextFieldRowPosition = 4,
  kTextFieldValue = 5,
  kTextFieldColour = 6,
  kTextFieldRadix = 7,
  kTextFieldTextBytes = 8,
  kTextFieldTexts = 9,
};

constexpr int32_t kSubplotMarkerDoubles = 5;

// Owner double of the block that is open for building.
constexpr int32_t kOpenBlockOwner = -2;
// Doubles a block takes besides its data (size and owner).
constexpr int32_t kBlockHeadDoubles = 2;

// --- the room to draw a record ---------------------------------------------------
//
// The renderer draws a record of a 2-D subplot in scratch taken from the
// free part of the display-list heap: the pixel coordinates of its points
// and room to work in. A record whose room it does not get is not drawn,
// so the framework keeps the most any record takes free (a draw handler
// whose records could not be drawn fails for want of plot memory).

// A run of points (codes 1, 2, 4 and 15): x and y pixels and as many
// points again to work in.
constexpr int64_t PointRunDrawingDoubles(int64_t points) { return 3 * points; }
// Circles or ellipses (codes 6 and 7): centre pixels and radii.
constexpr int64_t CircleDrawingDoubles(int64_t n) { return 4 * n; }
// One root-locus branch (code 9): its pixels.
constexpr int64_t BranchDrawingDoubles(int64_t points) { return 2 * points; }
// A pseudocolour grid (code 12): its x and y pixels, and (with lines drawn
// through its nodes) both coordinates of its longest row or column.
constexpr int64_t GridDrawingDoubles(int64_t xPixels, int64_t yPixels, int64_t longest) {
  return xPixels + yPixels + 2 * longest;
}

// The room drawing the record at `at` of a list of `end` doubles takes in
// a 2-D subplot; 0 for a record drawn without, and for one that overruns
// the list (only a damaged list holds one: the renderer draws what of it
// lies inside when the room left allows, and no room is kept for it).
int64_t RecordDrawingDoubles(const double* list, int64_t at, int64_t end);

// Writes [78, -1, -1, 1, subplot] at *used and adds 5. Checks nothing: the
// caller has checked *used + 5 against the capacity. Always true.
bool AppendSubplotMarker(int32_t* used, double* list, int32_t subplot);

// Packs the style into payload doubles 0-7 (0-3 with the short flag) of the
// record starting at list[record]; the bytes that carry nothing are zero.
void PackStyleIntoRecord(const StyleRecord& style, double* list, int32_t record, bool shortForm);
// Reads a style packed at `packed` (kStyleShortDoubles or kStyleLongDoubles
// of them, checked by the caller) over *out: the colours only when the
// style has its own (no kStyleDefaultColor); without them a style with a
// marker draws it black on white.
void ReadPackedStyle(const double* packed, bool shortForm, StyleRecord* out);

// --- the heap ------------------------------------------------------------------

int32_t HeapLength(const double* heap);
bool HeapCompacted(const double* heap);

// A new heap of L doubles: one free block covering it, compacted flag 1.
void InitDisplayListHeap(double* heap, int32_t length);

// The used block of the window: its data position and length (s - 2).
bool FindDisplayListBlock(const double* heap, int32_t windowId, int32_t* dataPosition,
                          int32_t* dataLength);

// The reserved (open) block: its position (owner double) and capacity.
bool FindOpenDisplayListBlock(const double* heap, int32_t* position, int32_t* capacity);

// Space in which the window's list is rebuilt or continued, reserved as the
// open block: data position, used length (its earlier records kept) and
// capacity. kKxPlotOverflow when the earlier list is longer than the largest free
// block even after compaction (nothing changes but the compaction; the
// region must grow). Only one block may be open at a time.
Status OpenDisplayListBlock(double* heap, int32_t windowId, int32_t* dataPosition, int32_t* used,
                            int32_t* capacity);

// The largest free block reserved as the open block with nothing in it
// (compaction allowed). Its data position and capacity; false when the heap
// has no free block of at least two doubles.
bool OpenFreshDisplayListBlock(double* heap, int32_t* dataPosition, int32_t* capacity);

// Turns the first used + 2 doubles of the block holding dataPosition (free
// or reserved) into the window's used block; the rest becomes a free block.
// A used length of 0 frees the block instead.
void CommitDisplayListBlock(int32_t dataPosition, double* heap, int32_t windowId, int32_t used);

// Frees the window's used block, if any.
void FreeDisplayListBlock(double* heap, int32_t windowId);

// The largest free block: data position and capacity (size - 2; -3 when
// there is no free block) and the total free size. Merges neighbouring free
// blocks on the way; with compaction allowed compacts a fragmented heap.
void FindLargestFreeBlock(double* heap, bool allowCompaction, int32_t* dataPosition,
                          int32_t* capacity, int32_t* totalFree);

// Moves the used blocks to the start of the area; returns the data position
// of the free block after them (or the area's end when there is none).
int32_t CompactDisplayListHeap(double* heap);

// New region length R in doubles: the heap length becomes R - 4. 0, or
// kKxExhaustedResources when the used blocks do not fit (nothing changes but compaction).
Status ResizeDisplayListHeap(int32_t regionDoubles, double* heap);

// Copies the heap from oldPlace to newPlace (overlap allowed) and sets its
// length from the new region length; a shrink that does not fit keeps the
// old length.
void MoveDisplayListHeap(double* newPlace, const double* oldPlace, int32_t regionDoubles);
// For a heap moved by its caller, with the blocks up to `end` (the area
// index after the last used one) and its first double: the heap is fitted
// to the new region length, everything after `end` free.
void FitMovedDisplayListHeap(double* heap, int32_t end, int32_t regionDoubles);

// Doubles the used blocks occupy (the open block included).
int32_t UsedDisplayListDoubles(const double* heap);

// The area index after the last used block (0 when there is none): beyond
// it the heap holds only free space.
int32_t DisplayListHeapExtent(const double* heap);

// Makes the area from index `from` to the heap's end one free block.
void FreeDisplayListTail(double* heap, int32_t from);

// Whether a heap read from outside (`doubles` doubles, its header
// included) is sound: its length fills it, its blocks tile the area, no
// block is open and every used block's owner is one of the ids given (each
// at most once).
bool DisplayListHeapIsSound(const double* heap, int32_t doubles, const int32_t* owners,
                            int32_t ownerCount);

}  // namespace kx
