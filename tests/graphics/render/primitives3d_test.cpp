// The 3-D primitive buffer, the triangulation of faces, the painter's
// ordering and the drawing of sorted primitives with shading, through the
// recording table; and a 3-D subplot whose scratch cannot hold a buffer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <limits>
#include <vector>

#include "engine/machine_tables/value.h"
#include "lib/figure_records/camera_transform.h"
#include "lib/figure_records/display_list.h"
#include "lib/figure_records/subplot_record.h"
#include "graphics/render/draw3d.h"
#include "graphics/render/painter3d.h"
#include "graphics/render/primitive_buffer.h"
#include "graphics/render/records3d.h"
#include "graphics/render/recording_table.h"
#include "graphics/render/renderer.h"
#include "render_fixture.h"

namespace kx {
namespace {

using testing::BlackLine;
using testing::Lines;
using testing::LinesOf;
using testing::ListBuilder;

constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();

// A buffer of a given capacity in its own memory.
struct Buffer {
  std::vector<double> memory;
  Primitive3DBuffer* b = nullptr;
  explicit Buffer(int32_t capacity, bool orientation = false)
      : memory(static_cast<size_t>(6 + 12 * int64_t{capacity})) {
    b = MakePrimitive3DBuffer(memory.data(), static_cast<int64_t>(memory.size()) * 8, orientation);
  }
  const Primitive3D& operator[](int32_t i) const { return *PrimitiveAt(b, i); }
};

const PrimitiveSource kSource{7, kNoReference, 0};

int32_t AddTri(Primitive3DBuffer* b, std::vector<float> x, std::vector<float> y,
               std::vector<float> z, int32_t mask = 7, bool first = true, bool second = true,
               PrimitiveSource source = kSource) {
  return AddTriangle3D(b, source, x.data(), y.data(), z.data(), first, second, mask);
}

// --- the buffer --------------------------------------------------------------------------

TEST(PrimitiveBufferTest, LayoutAndCapacity) {
  // 11 doubles of scratch halve to 40 bytes: no room for the header.
  std::vector<double> memory(64);
  EXPECT_EQ(MakePrimitive3DBuffer(memory.data(), 5 * 8, false), nullptr);
  Primitive3DBuffer* empty = MakePrimitive3DBuffer(memory.data(), 6 * 8, true);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->capacity, 0);
  EXPECT_EQ(empty->orientation, 1);
  EXPECT_EQ(AddPoint3D(empty, kSource, 1, 2, 3), kAddBufferFull);
  // Each entry takes 88 bytes and two index slots.
  Buffer two(2);
  EXPECT_EQ(two.b->capacity, 2);
  EXPECT_EQ(two.b->primitives, 48);
  EXPECT_EQ(two.b->order, 48 + 2 * 88);
  EXPECT_EQ(two.b->spare, 48 + 2 * 88 + 8);
  EXPECT_EQ(two.b->count, 0);
  EXPECT_EQ(two.b->clip, 0);
}

TEST(PrimitiveBufferTest, AddResults) {
  const float x[3] = {0, 10, 0}, y[3] = {0, 0, 10}, z[3] = {0, 0, 0};
  EXPECT_EQ(AddPoint3D(nullptr, kSource, 1, 2, 3), kAddNoBuffer);
  EXPECT_EQ(AddLine3D(nullptr, kSource, 0, 0, 0, 1, 1, 1), kAddNoBuffer);
  EXPECT_EQ(AddTriangle3D(nullptr, kSource, x, y, z, true, true, 7), kAddNoBuffer);
  Buffer buf(2);
  // A NaN depth: ignored, nothing stored.
  EXPECT_EQ(AddPoint3D(buf.b, kSource, 1, 2, kNaNf), kAddStoredOrIgnored);
  EXPECT_EQ(buf.b->count, 0);
  EXPECT_EQ(AddPoint3D(buf.b, kSource, 1, 2, 3), kAddStoredOrIgnored);
  EXPECT_EQ(AddPoint3D(buf.b, {9, 12, 4}, 4, 5, 6), kAddStoredOrIgnored);  // count = capacity - 1
  EXPECT_EQ(buf.b->count, 2);
  EXPECT_EQ(buf[1].kind, kPrimPoint);
  EXPECT_EQ(buf[1].record, 9);
  EXPECT_EQ(buf[1].material, 12);
  EXPECT_EQ(buf[1].element, 4);
  EXPECT_EQ(buf[1].xMin, 4);
  EXPECT_EQ(buf[1].yMax, 5);
  EXPECT_EQ(AddPoint3D(buf.b, kSource, 1, 2, 3), kAddBufferFull);
  EXPECT_EQ(AddLine3D(buf.b, kSource, 0, 0, 0, 1, 1, 1), kAddBufferFull);
  // A full buffer still reports NaN and culled triangles as ignored.
  const float bad[3] = {0, kNaNf, 0};
  EXPECT_EQ(AddTriangle3D(buf.b, kSource, bad, y, z, true, true, 7), kAddStoredOrIgnored);
  EXPECT_EQ(AddTriangle3D(buf.b, kSource, x, y, z, false, false, 7), kAddStoredOrIgnored);
  EXPECT_EQ(AddTriangle3D(buf.b, kSource, x, y, z, true, true, 7), kAddBufferFull);
}

TEST(PrimitiveBufferTest, FacingDecidesKindAndCulling) {
  // (0,0), (10,0), (0,10): s = 1; with orientation 0 the facing is 1.
  const struct {
    bool orientation;
    bool reversed;  // vertices 1 and 2 exchanged
    int32_t kind;
  } cases[] = {{false, false, kPrimTriangleFront},
               {false, true, kPrimTriangleBack},
               {true, false, kPrimTriangleBack},
               {true, true, kPrimTriangleFront}};
  for (const auto& c : cases) {
    Buffer buf(4, c.orientation);
    std::vector<float> x = {0, 10, 0}, y = {0, 0, 10};
    if (c.reversed) {
      std::swap(x[1], x[2]);
      std::swap(y[1], y[2]);
    }
    const bool front = c.kind == kPrimTriangleFront;
    // Kept only by its own facing's flag.
    EXPECT_EQ(AddTri(buf.b, x, y, {0, 0, 0}, 7, !front, front), 0);
    EXPECT_EQ(buf.b->count, 0);
    EXPECT_EQ(AddTri(buf.b, x, y, {0, 0, 0}, 7, front, !front), 0);
    ASSERT_EQ(buf.b->count, 1);
    EXPECT_EQ(buf[0].kind, c.kind);
  }
}

TEST(PrimitiveBufferTest, EdgeMaskAndDepthOrderFollowTheEdges) {
  Buffer buf(4);
  ASSERT_EQ(AddTri(buf.b, {0, 10, 20}, {0, 10, 0}, {1, 3, 2}, 5), 0);
  EXPECT_EQ(buf[0].edge[0], kEdgeDrawn);
  EXPECT_EQ(buf[0].edge[1], kEdgeHidden);
  EXPECT_EQ(buf[0].edge[2], kEdgeDrawn);
  EXPECT_EQ(buf[0].xMax, 20);
  EXPECT_EQ(buf[0].yMax, 10);
  // Depths 1, 3, 2 with only the edge from x 0 to x 10 drawn.
  ASSERT_EQ(AddTri(buf.b, {0, 10, 20}, {0, 10, 0}, {1, 3, 2}, 1), 0);
  NormalizePrimitiveVertexOrder(buf.b, 1);
  const Primitive3D& t = buf[1];
  EXPECT_EQ(t.z[0], 3);
  EXPECT_EQ(t.z[1], 2);
  EXPECT_EQ(t.z[2], 1);
  for (int k = 0; k < 3; ++k) {
    const float a = t.x[k], c = t.x[(k + 1) % 3];
    const bool drawnEdge = (a == 0 && c == 10) || (a == 10 && c == 0);
    EXPECT_EQ(t.edge[k], drawnEdge ? kEdgeDrawn : kEdgeHidden) << k;
  }
  // The first one was left alone.
  EXPECT_EQ(buf[0].z[0], 1);
}

TEST(PrimitiveBufferTest, LinesBoxesAndClipping) {
  Buffer buf(8);
  ASSERT_EQ(AddLine3D(buf.b, kSource, 0, 0, 1, 10, 5, 3), 0);
  EXPECT_EQ(buf[0].xMin, 0);
  EXPECT_EQ(buf[0].xMax, 10);
  EXPECT_EQ(buf[0].yMin, 0);
  EXPECT_EQ(buf[0].yMax, 5);
  NormalizePrimitiveVertexOrder(buf.b, -1);
  EXPECT_EQ(buf[0].x[0], 10);
  EXPECT_EQ(buf[0].y[0], 5);
  EXPECT_EQ(buf[0].z[0], 3);
  buf.b->clip = 1;
  buf.b->clipXMax = buf.b->clipYMax = 100;
  EXPECT_EQ(AddLine3D(buf.b, kSource, -5, 10, 0, -1, 90, 0), 0);
  EXPECT_EQ(buf.b->count, 1);
  EXPECT_EQ(AddLine3D(buf.b, kSource, -5, 10, 0, 5, 10, 0), 0);
  EXPECT_EQ(buf.b->count, 2);
  EXPECT_EQ(AddPoint3D(buf.b, kSource, 101, 50, 0), 0);
  EXPECT_EQ(AddTri(buf.b, {-1, -2, -3}, {0, 50, 9}, {0, 0, 0}), 0);
  EXPECT_EQ(buf.b->count, 2);
}

TEST(PrimitiveBufferTest, AddSegmentsByLineStyleAndMarker) {
  const double x[4] = {0, 1, 2, 3}, y[4] = {0, 1, 0, 1}, z[4] = {0, 0, 1, 1};
  const struct {
    char lineStyle, marker;
    int32_t points;
    std::vector<int32_t> kinds, elements;
  } cases[] = {
      {'_', 'o', 4, {2, 2, 2, 1, 1, 1, 1}, {0, 1, 2, 0, 1, 2, 3}},
      {0, 'o', 4, {1, 1, 1, 1}, {0, 1, 2, 3}},
      {':', 0, 4, {2, 2, 2}, {0, 1, 2}},
      {'_', 0, 1, {}, {}},
      {31, 0, 4, {}, {}},  // below the printable styles: no line
  };
  for (const auto& c : cases) {
    Buffer buf(16);
    StyleRecord s = BlackLine();
    s.lineStyle = c.lineStyle;
    s.marker = c.marker;
    AddSegments3D(buf.b, 40, x, y, z, c.points, s, 48);
    ASSERT_EQ(buf.b->count, static_cast<int32_t>(c.kinds.size())) << c.lineStyle;
    for (int32_t i = 0; i < buf.b->count; ++i) {
      EXPECT_EQ(buf[i].kind, c.kinds[i]);
      EXPECT_EQ(buf[i].element, c.elements[i]);
      EXPECT_EQ(buf[i].record, 40);
      EXPECT_EQ(buf[i].material, 48);
    }
  }
}

// --- faces ------------------------------------------------------------------------------

// The triangles of the square P(0,0) Q(10,0) R(10,10) S(0,10): vertices
// as letters and edge flags.
std::vector<std::string> SquareTriangles(bool earClipping) {
  const double x[4] = {0, 10, 10, 0}, y[4] = {0, 0, 10, 10}, z[4] = {0, 0, 0, 0};
  uint8_t indices[16];
  for (int k = 0; k < 4; ++k) StoreI32(indices + 4 * k, k);
  Buffer buf(8);
  std::vector<double> work(8);
  AddFaceTriangles3D(
      buf.b, {1, kNoReference, 5}, x, y, z, indices, 4,
      {.earClipping = earClipping, .keepFirstFacing = true, .keepSecondFacing = true}, work.data());
  std::vector<std::string> out;
  for (int32_t i = 0; i < buf.b->count; ++i) {
    std::string t;
    for (int k = 0; k < 3; ++k) {
      const double px = buf[i].x[k], py = buf[i].y[k];
      t += px == 0 ? (py == 0 ? 'P' : 'S') : (py == 0 ? 'Q' : 'R');
    }
    t += ' ';
    for (int k = 0; k < 3; ++k) t += static_cast<char>('0' + buf[i].edge[k]);
    EXPECT_EQ(buf[i].element, 5);
    out.push_back(t);
  }
  return out;
}

TEST(FaceTrianglesTest, SquareFaceByEarClippingAndByFan) {
  // Ear clipping cuts at P first; the diagonal Q-S is never drawn.
  EXPECT_EQ(SquareTriangles(true), (std::vector<std::string>{"SPQ 223", "QRS 223"}));
  // The fan: (P, Q, R) with mask 3 and (P, R, S) with mask 6.
  EXPECT_EQ(SquareTriangles(false), (std::vector<std::string>{"PQR 223", "PRS 322"}));
}

TEST(FaceTrianglesTest, ConcaveFaceIsClippedAtConvexCorners) {
  // An L shape: the fan would cover the notch; ear clipping does not.
  const double x[6] = {0, 20, 20, 10, 10, 0}, y[6] = {0, 0, 10, 10, 20, 20}, z[6] = {};
  uint8_t indices[24];
  for (int k = 0; k < 6; ++k) StoreI32(indices + 4 * k, k);
  Buffer buf(8);
  std::vector<double> work(12);
  AddFaceTriangles3D(buf.b, kSource, x, y, z, indices, 6,
                     {.earClipping = true, .keepFirstFacing = true, .keepSecondFacing = true},
                     work.data());
  ASSERT_EQ(buf.b->count, 4);
  double area = 0;
  int drawnEdges = 0;
  for (int32_t i = 0; i < 4; ++i) {
    const Primitive3D& t = buf[i];
    area += std::fabs((t.x[1] - t.x[0]) * (t.y[2] - t.y[0]) - (t.x[2] - t.x[0]) * (t.y[1] - t.y[0])) / 2;
    for (int k = 0; k < 3; ++k) drawnEdges += t.edge[k] == kEdgeDrawn;
    // No triangle reaches into the notch (15, 15).
    const double cx = (t.x[0] + t.x[1] + t.x[2]) / 3, cy = (t.y[0] + t.y[1] + t.y[2]) / 3;
    EXPECT_FALSE(cx > 10 && cy > 10) << i;
  }
  EXPECT_EQ(area, 300);
  EXPECT_EQ(drawnEdges, 6);  // the face's six sides, no diagonal
}

// --- the painter ------------------------------------------------------------------------

void Collect(const Primitive3DBuffer* b, int32_t index, void* data) {
  static_cast<std::vector<int32_t>*>(data)->push_back(PrimitiveAt(b, index)->record);
}

std::vector<int32_t> PaintOrder(Primitive3DBuffer* b, int64_t budget = kPainterComparisonBudget,
                                PainterStats* stats = nullptr) {
  std::vector<int32_t> order;
  OrderPrimitives3D(b, &Collect, &order, budget, stats);
  EXPECT_EQ(b->orderCount, 0);
  return order;
}

TEST(PainterTest, SmallTriangleInFrontOfALargeOne) {
  for (bool smallFirst : {false, true}) {
    Buffer buf(16);
    auto big = [&] { AddTri(buf.b, {0, 100, 0}, {0, 0, 100}, {0, 0, 0}, 7, true, true, {1, -1, 0}); };
    auto small = [&] {
      AddTri(buf.b, {20, 30, 20}, {20, 20, 30}, {5, 5, 5}, 7, true, true, {2, -1, 0});
    };
    if (smallFirst) {
      small();
      big();
    } else {
      big();
      small();
    }
    PainterStats stats;
    EXPECT_EQ(PaintOrder(buf.b, kPainterComparisonBudget, &stats), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(stats.cuts, 0);
  }
}

TEST(PainterTest, CrossingLinesBehindFirst) {
  const struct {
    float secondDepth;
    std::vector<int32_t> order;
  } cases[] = {{2, {2, 1}}, {8, {1, 2}}};
  for (const auto& c : cases) {
    Buffer buf(8);
    AddLine3D(buf.b, {1, -1, 0}, 0, 0, 0, 100, 100, 10);
    AddLine3D(buf.b, {2, -1, 0}, 0, 100, c.secondDepth, 100, 0, c.secondDepth);
    EXPECT_EQ(PaintOrder(buf.b), c.order) << c.secondDepth;
  }
}

TEST(PainterTest, PiercingTrianglesAreCutAndEveryPieceDrawn) {
  Buffer buf(16);
  // z = x / 10 and z = 10 - y / 10 meet along x + y = 100.
  AddTri(buf.b, {10, 110, 30}, {10, 30, 110}, {1, 11, 3}, 7, true, true, {1, -1, 0});
  AddTri(buf.b, {100, 110, 10}, {10, 100, 60}, {9, 0, 4}, 7, true, true, {2, -1, 0});
  PainterStats stats;
  const std::vector<int32_t> order = PaintOrder(buf.b, kPainterComparisonBudget, &stats);
  EXPECT_GE(stats.cuts, 1);
  EXPECT_EQ(static_cast<int32_t>(order.size()), buf.b->count);
  EXPECT_GT(buf.b->count, 2);
}

TEST(PainterTest, SpentBudgetDrawsTheRestByDepth) {
  // Forty overlapping triangles; with no comparisons allowed every entry
  // is still drawn once, farthest (smallest largest depth) first.
  Buffer buf(64);
  for (int i = 0; i < 40; ++i) {
    const float d = static_cast<float>((i * 17) % 40);
    AddTri(buf.b, {0, 100, 0}, {0, 0, 100}, {d, d + 0.5f, d}, 7, true, true, {i, -1, 0});
  }
  for (int64_t budget : {int64_t{0}, int64_t{25}}) {
    PainterStats stats;
    const std::vector<int32_t> order = PaintOrder(buf.b, budget, &stats);
    EXPECT_TRUE(stats.budgetSpent);
    EXPECT_LE(stats.comparisons, budget);
    ASSERT_EQ(order.size(), 40u);
    std::vector<bool> seen(40, false);
    float last = -1;
    for (size_t k = 0; k < order.size(); ++k) {
      ASSERT_FALSE(seen[order[k]]);
      seen[order[k]] = true;
      const float depth = static_cast<float>((order[k] * 17) % 40);
      if (budget == 0) {
        EXPECT_GT(depth, last);
        last = depth;
      }
    }
  }
  // Without a buffer nothing happens.
  std::vector<int32_t> none;
  OrderPrimitives3D(nullptr, &Collect, &none, kPainterComparisonBudget, nullptr);
  EXPECT_TRUE(none.empty());
}

// --- drawing and shading ----------------------------------------------------------------

// A surface record (code 17) of one triangle face over vertices
// (0,0,0), (1,0,0), (0,1,0) with the given flags and colour block.
int64_t SurfaceRecord(ListBuilder* b, int32_t flags, const std::vector<double>& colors,
                      const StyleRecord& style, const std::vector<double>& z = {0, 0, 0}) {
  const int64_t at = b->Begin(kDlPolygons3D);
  b->Style(style, false);
  b->Add({static_cast<double>(flags), 3, 3, 0, 1, 0, 0, 0, 1});
  b->Add(z);
  b->Add(colors);
  b->Add({1});  // one face
  double packed[2] = {0, 0};
  uint8_t* bytes = reinterpret_cast<uint8_t*>(packed);
  for (int k = 0; k < 3; ++k) StoreI32(bytes + 4 * k, k);
  b->Add({packed[0], packed[1]});
  b->End(at);
  return at;
}

struct DrawCase {
  ListBuilder list;
  DrawingLog log;
  std::vector<double> lights;
  std::vector<double> scratch = std::vector<double>(4096);
  DrawContext3D Context(const DrawingFunctionTable* table = RecordingDrawingTable()) {
    return DrawContext3D{table,
                         &log,
                         nullptr,
                         0,
                         lights.empty() ? nullptr : lights.data(),
                         static_cast<int32_t>(lights.size() / 6),
                         scratch.data(),
                         static_cast<int64_t>(scratch.size()) * 8,
                         list.d.data(),
                         static_cast<int64_t>(list.d.size())};
  }
};

Primitive3D Triangle(int32_t record, int32_t kind, int32_t e0, int32_t e1, int32_t e2,
                     int32_t material = kNoReference) {
  Primitive3D p{};
  p.kind = kind;
  p.vertexCount = 3;
  const float xs[3] = {10, 20, 10}, ys[3] = {10, 10, 20};
  for (int k = 0; k < 3; ++k) {
    p.x[k] = xs[k];
    p.y[k] = ys[k];
  }
  p.edge[0] = e0;
  p.edge[1] = e1;
  p.edge[2] = e2;
  p.record = record;
  p.material = material;
  return p;
}

// The fill colour word of the first "poly" line.
std::string FillColour(const std::string& log) {
  const std::vector<std::string> polys = LinesOf(log, "poly");
  if (polys.empty()) return "";
  const std::string& line = polys[0];
  // "... | w ms ls mk fl pf c f me mf": the eighth field after the bar.
  std::istringstream in(line.substr(line.find('|') + 1));
  std::string field;
  for (int i = 0; i < 8; ++i) in >> field;
  return field;
}

TEST(ShadingTest, FaceIntensity) {
  const double v0[3] = {0, 0, 0}, v1[3] = {1, 0, 0}, v2[3] = {0, 1, 0};  // normal +z
  const double up[6] = {0, 0, 1, 1, 1, 1}, down[12] = {0, 0, -1, 1, 1, 1, 0.6, 0, -0.8, 1, 1, 1};
  const double two[12] = {0, 0, 1, 1, 1, 1, 0, 0.6, 0.8, 1, 1, 1};
  const struct {
    const double* lights;
    int32_t count;
    bool front;
    double ka, kd, intensity;
  } cases[] = {
      {nullptr, 0, true, 0.2, 0.8, 1.0},   // no lights: full intensity
      {down, 2, true, 0.2, 0.8, 0.2},      // all facing away: ambient only
      {up, 1, false, 0.2, 0.8, 0.2},       // the back facing turns the normal
      {up, 1, true, 0.2, 0.8, 1.0},        // 0.2 + 0.8
      {two, 2, true, 0.2, 0.8, 1.0},       // 0.2 + 0.8 + 0.64 = 1.64 clamped
      {up, 1, true, 0.1, 0.5, 0.6},
      {down, 2, true, -0.5, 0.8, 0.0},     // no lower wrap: clamped to 0
      {up, 1, true, std::nan(""), 0.8, 0.0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(FaceIntensity(v0, v1, v2, c.front, c.lights, c.count, c.ka, c.kd),
                     c.intensity)
        << c.ka << " " << c.count;
  }
  // A degenerate face has no normal: the ambient weight alone.
  EXPECT_DOUBLE_EQ(FaceIntensity(v0, v1, v1, true, up, 1, 0.3, 0.8), 0.3);
}

TEST(ShadingTest, ChannelsAreClampedNotWrapped) {
  EXPECT_EQ(ShadedChannel(307), 255);  // 1.2 x 255.9999, which wrapped to 51
  EXPECT_EQ(ShadedChannel(-3), 0);
  EXPECT_EQ(ShadedChannel(std::nan("")), 0);
  EXPECT_EQ(ShadedChannel(127.9), 127);
  EXPECT_EQ(ShadedChannel(HUGE_VAL), 255);
}

TEST(ShadingTest, FillColoursOfSurfaceFaces) {
  const struct {
    int32_t flags;
    std::vector<double> colors;
    std::string fill;
    std::vector<double> z = {0, 0, 0};
  } cases[] = {
      // The range (0, 10) and the face's mean z 5: looked up at 0.5.
      {0x10 | 0x400, {0, 10}, "7f7f7fff", {4, 5, 6}},
      {0x40 | 0x80 | 0x400, {1, 0.5, 0}, "ff7f00ff"},
      {0x40 | 0x80 | 0x400, {1.2, -0.5, std::nan("")}, "ff0000ff"},  // clamped, NaN dark
      // RGB per vertex: the mean of each column over the face.
      {0x40 | 0x400, {0, 0.5, 1, 1, 1, 1, 0, 0, 0.3}, "7fff19ff"},
      // A range (0, 10) and the face's mean z 0: grey level 0.
      {0x10 | 0x400, {0, 10}, "000000ff"},
      // One colour value without a colormap: grey 0.5.
      {0x20 | 0x80 | 0x400, {0.5}, "7f7f7fff"},
  };
  for (const auto& c : cases) {
    DrawCase d;
    const int64_t at = SurfaceRecord(&d.list, c.flags, c.colors, BlackLine(), c.z);
    const Primitive3D p = Triangle(static_cast<int32_t>(at), kPrimTriangleFront, 3, 3, 3);
    DrawSortedTriangle3D(d.Context(), p);
    EXPECT_EQ(FillColour(d.log.text), c.fill) << c.flags;
    EXPECT_EQ(LinesOf(d.log.text, "poly").size(), 1u);  // (3, 3, 3): no edges
  }
}

TEST(ShadingTest, LightsAndMaterialDarkenTheFill) {
  DrawCase d;
  const int64_t material = d.list.Begin(kDlMaterial);
  d.list.Add({0.5, 0.5, 1, 3, 1});
  d.list.End(material);
  const int64_t at = SurfaceRecord(&d.list, 0x40 | 0x80 | 0x400, {1, 1, 1}, BlackLine());
  d.lights = {0, 0, -1, 1, 1, 1};  // facing away from the +z normal
  DrawSortedTriangle3D(d.Context(), Triangle(static_cast<int32_t>(at), kPrimTriangleFront, 3, 3, 3,
                                             static_cast<int32_t>(material + 4)));
  EXPECT_EQ(FillColour(d.log.text), "7f7f7fff");  // ka 0.5
  d.log.text.clear();
  // The back facing turns the normal toward the light: 0.5 + 0.5.
  DrawSortedTriangle3D(d.Context(), Triangle(static_cast<int32_t>(at), kPrimTriangleBack, 3, 3, 3,
                                             static_cast<int32_t>(material + 4)));
  EXPECT_EQ(FillColour(d.log.text), "ffffffff");
  d.log.text.clear();
  // Without a material: 0.2.
  DrawSortedTriangle3D(d.Context(), Triangle(static_cast<int32_t>(at), kPrimTriangleFront, 3, 3, 3));
  EXPECT_EQ(FillColour(d.log.text), "333333ff");
}

TEST(ShadingTest, EdgeRunsFollowTheVisibleEdges) {
  const struct {
    int32_t e[3];
    std::vector<int32_t> run;
  } cases[] = {{{2, 3, 2}, {2, 0, 1}},    {{3, 2, 2}, {1, 2, 0}}, {{2, 2, 2}, {0, 1, 2, 0}},
               {{3, 3, 3}, {}},           {{2, 2, 3}, {0, 1, 2}}, {{3, 3, 2}, {2, 0}},
               {{3, 2, 3}, {1, 2}}};
  for (const auto& c : cases) {
    int32_t points[4];
    const int32_t n = VisibleEdgeRun(c.e, points);
    EXPECT_EQ(std::vector<int32_t>(points, points + n), c.run);
  }
  // A run that spans the triangle is filled and stroked in one call with
  // the record's pen: V2, V0, V1.
  DrawCase d;
  const int64_t at = SurfaceRecord(&d.list, 0x40 | 0x80 | 0x400 | 0x200, {1, 0.5, 0}, BlackLine());
  DrawSortedTriangle3D(d.Context(), Triangle(static_cast<int32_t>(at), kPrimTriangleFront, 2, 3, 2));
  std::vector<std::string> polys = LinesOf(d.log.text, "poly");
  ASSERT_EQ(polys.size(), 1u);
  EXPECT_EQ(testing::Geometry(polys[0]), "poly 3 10,20 10,10 20,10");
  EXPECT_EQ(FillColour(d.log.text), "ff7f00ff");
  EXPECT_NE(polys[0].find("| 0 0 95 0 5 "), std::string::npos) << polys[0];  // line and fill
  // A single edge: the fill, then the edge V2, V0.
  d.log.text.clear();
  DrawSortedTriangle3D(d.Context(), Triangle(static_cast<int32_t>(at), kPrimTriangleFront, 3, 3, 2));
  polys = LinesOf(d.log.text, "poly");
  ASSERT_EQ(polys.size(), 2u);
  EXPECT_EQ(testing::Geometry(polys[0]), "poly 3 10,10 20,10 10,20");
  EXPECT_NE(polys[0].find("| 0 0 0 0 4 "), std::string::npos) << polys[0];  // fill only
  EXPECT_EQ(testing::Geometry(polys[1]), "poly 2 10,20 10,10");
}

// A triangle of face `element` with the given corners (depth 0).
Primitive3D Half(int32_t record, std::vector<float> x, std::vector<float> y, int32_t e0,
                 int32_t e1, int32_t e2, int32_t element = 0) {
  Primitive3D p = Triangle(record, kPrimTriangleFront, e0, e1, e2);
  for (int k = 0; k < 3; ++k) {
    p.x[k] = x[k];
    p.y[k] = y[k];
  }
  p.element = element;
  return p;
}

TEST(DrawSortedTest, HalvesOfAFaceDrawnInARowBecomeOneQuadrilateral) {
  // The fan halves of P(0,0) Q(10,0) R(10,10) S(0,10): (P, Q, R) with
  // sides P-Q, Q-R and (P, R, S) with sides R-S, S-P.
  const std::vector<float> ax = {0, 10, 10}, ay = {0, 0, 10}, bx = {0, 10, 0}, by = {0, 10, 10};
  const struct {
    int32_t a[3], b[3];
    std::vector<std::string> geometry;
  } cases[] = {
      // All four sides in one closed outline, filled in the same call.
      {{2, 2, 3}, {3, 2, 2}, {"poly 5 10,0 0,0 0,10 10,10 10,0"}},
      // Three sides (Q-R hidden): one open run Q, P, S, R through the corners.
      {{2, 3, 3}, {3, 2, 2}, {"poly 4 10,0 0,0 0,10 10,10"}},
      // Two sides apart (Q-R and S-P): the fill, then each side.
      {{3, 2, 3}, {3, 3, 2}, {"poly 4 10,0 0,0 0,10 10,10", "poly 2 10,10 10,0", "poly 2 0,0 0,10"}},
  };
  for (const auto& c : cases) {
    DrawCase d;
    const int64_t at = SurfaceRecord(&d.list, 0x40 | 0x80 | 0x400 | 0x200, {1, 0.5, 0}, BlackLine());
    const int32_t record = static_cast<int32_t>(at);
    EXPECT_TRUE(DrawSortedFaceHalves(d.Context(), Half(record, ax, ay, c.a[0], c.a[1], c.a[2]),
                                     Half(record, bx, by, c.b[0], c.b[1], c.b[2])));
    std::vector<std::string> geometry;
    for (const std::string& line : LinesOf(d.log.text, "poly")) {
      geometry.push_back(testing::Geometry(line));
    }
    EXPECT_EQ(geometry, c.geometry);
    EXPECT_EQ(FillColour(d.log.text), "ff7f00ff");
  }
}

TEST(DrawSortedTest, HalvesThatAreNoPairAreDrawnOneByOne) {
  DrawCase d;
  const int64_t at = SurfaceRecord(&d.list, 0x40 | 0x80 | 0x400 | 0x200, {1, 0.5, 0}, BlackLine());
  const int64_t plain = SurfaceRecord(&d.list, 0x800 | 0x200, {}, BlackLine());
  const int32_t r = static_cast<int32_t>(at);
  const Primitive3D a = Half(r, {0, 10, 10}, {0, 0, 10}, 2, 2, 3);
  const struct {
    Primitive3D b;
    const char* why;
  } cases[] = {
      {Half(r, {0, 10, 0}, {0, 10, 10}, 3, 2, 2, 1), "another face"},
      {Half(r, {0, 10, 0}, {0, 10, 10}, 2, 2, 2), "a drawn common side"},
      {Half(r, {0, 10, 5}, {0, 10, 1}, 3, 2, 2), "folded over the first"},
      {Half(r, {0, 11, 0}, {0, 10, 10}, 3, 2, 2), "no common side"},
      {Triangle(r, kPrimTriangleBack, 3, 2, 2), "the other facing"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(DrawSortedFaceHalves(d.Context(), a, c.b)) << c.why;
  }
  const int32_t s = static_cast<int32_t>(plain);
  EXPECT_FALSE(DrawSortedFaceHalves(d.Context(), Half(s, {0, 10, 10}, {0, 0, 10}, 2, 2, 3),
                                    Half(s, {0, 10, 0}, {0, 10, 10}, 3, 2, 2)))
      << "no shaded fill";
  EXPECT_EQ(d.log.text, "");
  // In a sequence: a point, the two halves, a lone triangle, all drawn.
  SortedDrawing drawing;
  const DrawContext3D dc = d.Context();
  drawing.dc = &dc;
  Primitive3D point{};
  point.kind = kPrimPoint;
  point.vertexCount = 1;
  point.record = r;
  DrawNextSorted3D(&drawing, a);
  DrawNextSorted3D(&drawing, Half(r, {0, 10, 0}, {0, 10, 10}, 3, 2, 2));
  DrawNextSorted3D(&drawing, Half(r, {20, 30, 20}, {0, 0, 10}, 2, 2, 2, 0));
  DrawNextSorted3D(&drawing, point);  // a surface draws no points
  DrawNextSorted3D(&drawing, Half(r, {40, 50, 40}, {0, 0, 10}, 2, 2, 2, 0));
  FinishSortedDrawing(&drawing);
  std::vector<std::string> geometry;
  for (const std::string& line : LinesOf(d.log.text, "poly")) {
    geometry.push_back(testing::Geometry(line));
  }
  EXPECT_EQ(geometry, (std::vector<std::string>{"poly 5 10,0 0,0 0,10 10,10 10,0",
                                                "poly 4 20,0 30,0 20,10 20,0",
                                                "poly 4 40,0 50,0 40,10 40,0"}));
}

TEST(DrawSortedTest, PointsLinesAndTexts) {
  DrawCase d;
  StyleRecord stems = BlackLine();
  stems.lineStyle = ':';
  stems.marker = 'x';
  stems.flags |= kStyleStems;
  const int64_t line = d.list.Begin(kDlLine3D);
  d.list.Style(stems, false);
  d.list.Add({1, 0, 0, 0});
  d.list.End(line);
  const int64_t text = d.list.Begin(kDlText3D);
  d.list.Add({1, 2, 3, 5, 2});
  d.list.Text("hi");
  d.list.End(text);
  const int64_t text2 = d.list.Begin(kDlText2D);
  d.list.Add({1, 2, 0, 5, 2});
  d.list.Text("no");
  d.list.End(text2);
  Primitive3D p{};
  p.kind = kPrimLine;
  p.vertexCount = 2;
  p.x[1] = 4;
  p.y[1] = 3;
  p.record = static_cast<int32_t>(line);
  DrawSortedPrimitive3D(d.Context(), p);
  p.kind = kPrimPoint;
  DrawSortedPrimitive3D(d.Context(), p);
  p.record = static_cast<int32_t>(text);
  DrawSortedPrimitive3D(d.Context(), p);
  p.record = static_cast<int32_t>(text2);  // a 2-D text: nothing here
  DrawSortedPrimitive3D(d.Context(), p);
  p.record = 1;  // not a record's position
  DrawSortedPrimitive3D(d.Context(), p);
  const std::vector<std::string> lines = Lines(d.log.text);
  ASSERT_EQ(lines.size(), 4u) << d.log.text;
  // The stem flag draws the line solid ("_" is 95).
  EXPECT_EQ(lines[0].substr(0, lines[0].find(" |")), "poly 2 0,0 4,3");
  EXPECT_NE(lines[0].find("| 0 0 95 "), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1].substr(0, 5), "poly ");  // the marker's strokes
  // A 3-D text gets no colour: the font's, as in 2-D.
  EXPECT_EQ(lines[3], "text 0 0 5 \"hi\" none");
}

// --- a 3-D subplot without room for a buffer -------------------------------------------------

TEST(Render3DTest, ScratchTooSmallForABufferDrawsNoPrimitive) {
  uint8_t sp[kSubplotRecordBytes];
  InitSubplot(sp);
  WriteField(sp, kSp3D, 1);
  WriteField(sp, kSpMarginsStale, 0);
  SetAxisLimits(sp, kAxisX, 0, 1);
  SetAxisLimits(sp, kAxisY, 0, 1);
  SetAxisLimits(sp, kAxisZ, 0, 1);
  for (int a = 0; a < 3; ++a) SetAxisState(sp, a, kLimitsGiven);
  UpdateCameraTransform(sp);
  ListBuilder b;
  b.Marker(0);
  StyleRecord s = BlackLine();
  s.marker = 'o';
  const int64_t at = b.Begin(kDlLine3D);
  b.Style(s, false);
  b.Add({2, 0, 1, 0, 1, 0, 1});
  b.End(at);
  SurfaceRecord(&b, 0x400 | 0x200 | 0x3, {}, s);
  for (int64_t doubles : {int64_t{11}, int64_t{4096}}) {
    std::vector<double> scratch(static_cast<size_t>(doubles));
    DrawingLog log;
    int64_t position = 0;
    RenderDisplayList(b.d.data(), &position, static_cast<int64_t>(b.d.size()), sp, nullptr, false,
                      RenderFocus{}, {RecordingDrawingTable(), &log, scratch.data(), doubles});
    const size_t shapes = LinesOf(log.text, "poly").size() + LinesOf(log.text, "ellipse").size();
    if (doubles == 11) {
      EXPECT_EQ(shapes, 0u) << log.text;
    } else {
      // A segment, two markers, and a triangle filled with its edges.
      EXPECT_EQ(shapes, 4u) << log.text;
    }
  }
}

TEST(Render3DTest, HostileRecordsDrawWhatFitsAndNothingElse) {
  uint8_t sp[kSubplotRecordBytes];
  InitSubplot(sp);
  WriteField(sp, kSp3D, 1);
  WriteField(sp, kSpMarginsStale, 0);
  for (int a = 0; a < 3; ++a) {
    SetAxisLimits(sp, a, 0, 1);
    SetAxisState(sp, a, kLimitsGiven);
  }
  UpdateCameraTransform(sp);
  const double nan = std::nan("");
  ListBuilder b;
  b.Marker(0);
  auto record = [&](int32_t code, const std::vector<double>& payload) {
    const int64_t at = b.Begin(code);
    b.Add(payload);
    b.End(at);
  };
  std::vector<double> style(8, 0);
  auto withStyle = [&](std::vector<double> rest) {
    std::vector<double> p = style;
    p.insert(p.end(), rest.begin(), rest.end());
    return p;
  };
  record(kDlLightAngle, {0, 0, 1, 1, 1});  // short of one light: none
  record(kDlMaterial, {0.5});              // short: the default material
  // Surfaces: counts beyond the payload, NaN counts, bad face indices,
  // colour blocks claimed but missing, a face count past the indices.
  record(kDlPolygons3D, withStyle({0x403, 3, 1e9, 0, 0, 0}));
  record(kDlPolygons3D, withStyle({0x403, nan, 3, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0}));
  record(kDlPolygons3D, withStyle({0x463, 3, 3, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}));
  record(kDlPolygons3D, withStyle({0x403, 3, 3, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1e9, 0}));
  record(kDlPolygons3D, withStyle({0x407, 1e9, 3, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0}));
  std::vector<double> badIndex = withStyle({0x403, 3, 3, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0});
  uint8_t* ints = reinterpret_cast<uint8_t*>(&badIndex[badIndex.size() - 2]);
  StoreI32(ints, 0);
  StoreI32(ints + 4, -7);
  StoreI32(ints + 8, 3);
  record(kDlPolygons3D, badIndex);
  // Lines and texts whose counts overrun, and planes that do not meet.
  record(kDlLine3D, withStyle({1e9, 0, 0, 0}));
  record(kDlLine3D, withStyle({-3}));
  record(kDlText3D, {0.5, 0.5, 0.5, 0, 1e9, 0});
  record(kDlFormula3D, {0.5, 0.5, 0.5, 0, 12, 0, 0, 1e9});
  record(kDlInfiniteLine3D, {0, 0, 0, 0, 1, 0, 0, 1, 2, 0, 0, 2});
  record(kDlInfiniteLine3D, {0, 0, 0, 0});
  // One good triangle, drawn.
  std::vector<double> good = withStyle({0x403, 3, 3, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0});
  uint8_t* goodInts = reinterpret_cast<uint8_t*>(&good[good.size() - 2]);
  for (int k = 0; k < 3; ++k) StoreI32(goodInts + 4 * k, k);
  record(kDlPolygons3D, good);
  std::vector<double> scratch(4096);
  DrawingLog log;
  int64_t position = 0;
  RenderDisplayList(
      b.d.data(), &position, static_cast<int64_t>(b.d.size()), sp, nullptr, false, RenderFocus{},
      {RecordingDrawingTable(), &log, scratch.data(), static_cast<int64_t>(scratch.size())});
  EXPECT_EQ(position, static_cast<int64_t>(b.d.size()));
  // Only the good triangle, at full intensity (no whole light): grey of z 0.
  const std::vector<std::string> polys = LinesOf(log.text, "poly");
  ASSERT_EQ(polys.size(), 1u) << log.text;
  EXPECT_EQ(FillColour(log.text), "000000ff");
}

}  // namespace
}  // namespace kx
