// The legend of a 2-D subplot: a box in a corner of the plotting area with
// one row per entry (a sample of the entry's style and its text). Its place
// and size are written back into the legend record at every drawing.
#pragma once

#include <cstdint>

#include "graphics/figure/drawing_table.h"
#include "lib/figure_records/style_records.h"
#include "graphics/render/record_reader.h"
#include "graphics/render/rich_text.h"

namespace kx {

struct LegendBox {
  double centreX = 0, centreY = 0, halfWidth = 0, halfHeight = 0;
  double sampleX = 0, textX = 0, firstRowY = 0, rowStep = 0, sampleLength = 0;
};

// The texts of a legend's entries: `entries` lines in `length` bytes.
struct LegendTexts {
  const char* text;
  int32_t length;
  int32_t entries;
};

bool MeasureLegend(const uint8_t* sp, const LegendTexts& texts, bool frame,
                   const FontRecord* legendFont, const TextSurface& surface, LegendBox* box);

// Draws the legend record; `figureStyle` is the style's 624 bytes or null.
// A record whose counts do not fit its payload is skipped.
void DrawLegend(const uint8_t* sp, const RecordView& record, bool frame,
                const uint8_t* figureStyle, void* scratch, int64_t scratchBytes,
                const DrawingFunctionTable* table, void* context);

}  // namespace kx
