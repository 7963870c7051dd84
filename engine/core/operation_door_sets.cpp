// The list of door sets the making of a context installs.
#include "engine/core/operation_door_sets.h"

namespace kx {

// Gives the making of a context one array through which the door sets of all the listed families
// are reached. Each entry is the address of a set defined elsewhere, so nothing is copied and the
// array itself needs no code to run at start-up. A reader takes the sets from the front and stops
// at the first whose doors are null, which is what this empty set is for.
constexpr OperationDoorSet kNoDoors{nullptr, 0};
// The header declares this array extern, which lets other files link to it although it is const.
// It carries no length, so kNoDoors has to stay the last entry: a set placed behind it would not
// be reached, and without it a walk would run off the end of the array.
const OperationDoorSet* const kOperationDoorSets[] = {&kCoreDoorSet,
                                                      &kReductionDoorSet,
                                                      &kAnyAllDoorSet,
                                                      &kClassTestDoorSet,
                                                      &kCompareLogicalDoorSet,
                                                      &kConcatenationDoorSet,
                                                      &kConstantDoorSet,
                                                      &kConvolutionDoorSet,
                                                      &kDiffKronDoorSet,
                                                      &kElementwiseBinaryDoorSet,
                                                      &kEqualityDoorSet,
                                                      &kFindRangeDoorSet,
                                                      &kGridDoorSet,
                                                      &kMatrixDoorSet,
                                                      &kMinMaxDoorSet,
                                                      &kRandomDoorSet,
                                                      &kRearrangeDoorSet,
                                                      &kRoundExpLogDoorSet,
                                                      &kSetDoorSet,
                                                      &kShapeDoorSet,
                                                      &kSortDoorSet,
                                                      &kStringDoorSet,
                                                      &kTrigDoorSet,
                                                      &kUnaryDoorSet,
                                                      &kContainerDoorSet,
                                                      &kConversionDoorSet,
                                                      &kErrorRecordDoorSet,
                                                      &kObjectDoorSet,
                                                      &kDisplayDoorSet,
                                                      &kFileIoDoorSet,
                                                      &kPrintfDoorSet,
                                                      &kScanfDoorSet,
                                                      &kNoDoors};

}  // namespace kx
