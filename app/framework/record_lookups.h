// Lookups in the compiled application records of an instance, as the
// framework and the figure model call them: the application's header
// record, section texts (title, version, help, path) and its figure
// records with their names and handler positions.
#pragma once

#include <cstdint>

#include "app/framework/framework_header.h"

namespace kx {

// Kinds of application records read here.
enum AppRecordKind : int32_t {
  kRecordApplicationHeader = 1,
  kRecordTitle = 2,
  kRecordVersion = 3,
  kRecordHelp = 5,
  kRecordPath = 6,
  kRecordFigure = 29,
};

// 0 with the word index of the instance's header record; 10043 when the
// window or its application does not exist.
int FindApplicationHeader(FrameworkHeader* h, int32_t id, int32_t* index);

// The text of the first visible record of a section kind: 0, 10042 when
// there is none, 10043 without an application.
int FindSectionRecord(int32_t id, FrameworkHeader* h, int32_t kind, const char** text,
                      int32_t* length);

// Whether the instance has a figure record at all.
bool HasFigureRecords(FrameworkHeader* h, int32_t id);

// The name of the figure whose record lies at `figure` (word offset from
// the header record): 0, 10042 when there is none, 10043 without an
// application.
int FigureRecordName(FrameworkHeader* h, int32_t id, int32_t figure, const char** name,
                     int32_t* length);

// The handler positions of a figure (draw, mousedown, mousedrag,
// mousedragcont, mouseup, mousedoubleclick, mouseover, mouseout,
// mousescroll, dragin, dragout; -2 none) for an item id (-1 any): 0, or
// 10043 when the instance's header record is missing (positions left -2).
int FigureHandlerPositions(FrameworkHeader* h, int32_t id, int32_t figure, int32_t itemId,
                           int32_t positions[11]);

// Whether mouse handlers (down, drag, dragcont, up, double click, scroll)
// follow the figure's record.
bool FigureHasMouseHandlerRecords(FrameworkHeader* h, int32_t id, int32_t figure);

}  // namespace kx
