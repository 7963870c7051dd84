// The builtin tables of a framework memory, assembled once from the
// framework's own records and those of the installed figure model.
#include "app/framework/framework_tables.h"

#include <vector>

#include "app/framework/app_builtins.h"
#include "app/framework/app_menus.h"
#include "app/framework/context_builtins.h"
#include "app/framework/dialog_builtins.h"
#include "app/framework/embedded_files.h"
#include "app/framework/figure_model.h"
#include "app/framework/framework_errors.h"
#include "app/framework/instance_builtins.h"
#include "app/framework/record_lookups.h"
#include "engine/machine/builtins.h"
#include "engine/status/status.h"
#include "engine/streams/streams.h"
#include "lib/tables/core_builtins.h"

namespace kx {

namespace {

// The embedded-file stream hooks' flag byte: LF line ends for "+write".
constexpr uint8_t kEmbeddedWriteLineEnding = kLineEndLF;
// The standard-input hook's flag byte: it hands out whole lines itself.
constexpr uint8_t kStandardInputDeliversLines = 1;

// The framework's own records of the main table, after the figure model's.
// Not constinit: the hook records convert their functions at start-up.
const BuiltinRecord kFrameworkBuiltinRecords[] = {
    // Builtins that draw nothing: the instance, its texts and its host.
    TableRecord("cancel", &cancel, nullptr, 0, 1, 0, 0),
    TableRecord("progress", &progress, nullptr, 1, 1, 0, 0),
    TableRecord("idlestate", &idlestate, nullptr, 0, 1, 0, 1),
    TableRecord("kxtitle", &kxtitle, nullptr, 0, 1, 0, 1),
    TableRecord("kxversion", &kxversion, nullptr, 0, 1, 0, 1),
    TableRecord("kxhelp", &kxhelp, nullptr, 0, 1, 0, 1),
    TableRecord("kxwindowsize", &kxwindowsize, nullptr, 0, 1, 0, 1),
    TableRecord("kxcurrentlanguage", &kxcurrentlanguage, nullptr, 0, 1, 0, 2),
    // Other instances, GUI commands and the selection.
    TableRecord("kxcall", &kxcall, nullptr, 2, 3, 0, 1),
    TableRecord("kxcurrentinstance", &kxcurrentinstance, nullptr, 0, 0, 1, 1),
    TableRecord("kxinstances", &kxinstances, nullptr, 0, 0, 1, 1),
    TableRecord("kxinstancetitle", &kxinstancetitle, nullptr, 1, 1, 1, 1),
    TableRecord("kxguicmd", &kxguicmd, nullptr, 1, 3, 0, 2),
    TableRecord("kxselect", &kxselect, nullptr, 0, 1, 0, 1),
    TableRecord("findstr", &findstr, nullptr, 2, 2, 1, 1),
    // The handler context: the running event as builtins named like
    // variables, and what the handler asks for next.
    TableRecord("firstrun", &firstrun, nullptr, 0, 0, 0, 1),
    TableRecord("_z", &EventBuiltin<2>, nullptr, 0, 0, 0, 1),
    TableRecord("_z0", &EventBuiltin<3>, nullptr, 0, 0, 0, 1),
    TableRecord("_z1", &EventBuiltin<4>, nullptr, 0, 0, 0, 1),
    TableRecord("_x", &EventBuiltin<5>, nullptr, 0, 0, 0, 1),
    TableRecord("_x0", &EventBuiltin<6>, nullptr, 0, 0, 0, 1),
    TableRecord("_x1", &EventBuiltin<7>, nullptr, 0, 0, 0, 1),
    TableRecord("_y", &EventBuiltin<8>, nullptr, 0, 0, 0, 1),
    TableRecord("_y0", &EventBuiltin<9>, nullptr, 0, 0, 0, 1),
    TableRecord("_y1", &EventBuiltin<10>, nullptr, 0, 0, 0, 1),
    TableRecord("_theta", &EventBuiltin<11>, nullptr, 0, 0, 0, 1),
    TableRecord("_theta0", &EventBuiltin<12>, nullptr, 0, 0, 0, 1),
    TableRecord("_theta1", &EventBuiltin<13>, nullptr, 0, 0, 0, 1),
    TableRecord("_rho", &EventBuiltin<14>, nullptr, 0, 0, 0, 1),
    TableRecord("_rho0", &EventBuiltin<15>, nullptr, 0, 0, 0, 1),
    TableRecord("_rho1", &EventBuiltin<16>, nullptr, 0, 0, 0, 1),
    TableRecord("_p0", &EventBuiltin<17>, nullptr, 0, 0, 0, 1),
    TableRecord("_p1", &EventBuiltin<18>, nullptr, 0, 0, 0, 1),
    TableRecord("_kx", &EventBuiltin<19>, nullptr, 0, 0, 0, 1),
    TableRecord("_ky", &EventBuiltin<20>, nullptr, 0, 0, 0, 1),
    TableRecord("_kz", &EventBuiltin<21>, nullptr, 0, 0, 0, 1),
    TableRecord("_dx", &EventBuiltin<22>, nullptr, 0, 0, 0, 1),
    TableRecord("_dy", &EventBuiltin<23>, nullptr, 0, 0, 0, 1),
    TableRecord("_dz", &EventBuiltin<24>, nullptr, 0, 0, 0, 1),
    TableRecord("_q", &EventBuiltin<25>, nullptr, 0, 0, 0, 1),
    TableRecord("_v", &EventBuiltin<26>, nullptr, 0, 0, 0, 1),
    TableRecord("_m", &EventBuiltin<27>, nullptr, 0, 0, 0, 1),
    TableRecord("_id", &EventBuiltin<29>, nullptr, 0, 0, 0, 1),
    TableRecord("_nb", &EventBuiltin<30>, nullptr, 0, 0, 0, 1),
    TableRecord("_ix", &EventBuiltin<31>, nullptr, 0, 0, 0, 1),
    TableRecord("_param", &EventBuiltin<32>, nullptr, 0, 0, 0, 1),
    TableRecord("_event", &EventNameBuiltin, nullptr, 0, 0, 0, 1),
    TableRecord("_key", &KeyBuiltin, nullptr, 0, 0, 0, 1),
    TableRecord("_fd", &InputDescriptorBuiltin, nullptr, 0, 0, 0, 1),
    TableRecord("_width", &WidthBuiltin, nullptr, 0, 0, 0, 1),
    TableRecord("_height", &HeightBuiltin, nullptr, 0, 0, 0, 1),
    TableRecord("_xdata", &XdataBuiltin, nullptr, 0, 0, 0, 1),
    TableRecord("_xdatatype", &XdataTypeBuiltin, nullptr, 0, 0, 0, 1),
    TableRecord("_auto", &AutoBuiltin, nullptr, 0, 0, 0, 1),
    TableRecord("_cursor", &CursorBuiltin, nullptr, 1, 1, 0, 0),
    TableRecord("_msg", &MessageBuiltin, nullptr, 1, 1, 0, 0),
    TableRecord("_idletime", &IdleTimeBuiltin, nullptr, 1, 1, 0, 0),
    TableRecord("_idleprop", &IdlePropBuiltin, nullptr, 1, 1, 0, 0),
    HookRecord("+genericFun0", &GenericVariableHook, 1, 1, 1, 1),
    // Standard input of handlers, asked of the host line by line.
    HookRecord("+read", &ReadStandardInputHook, kStandardInputDeliversLines, 0, 0, 0),
    // Embedded data files and their stream hooks.
    TableRecord("efopen", &efopen, nullptr, 1, 2, 1, 1),
    HookRecord("+write", &EmbeddedFileWrite, kEmbeddedWriteLineEnding, 0, 0, 0),
    HookRecord("+read", &EmbeddedFileRead, 0, 0, 0, 0),
    HookRecord("+fclose", &EmbeddedFileClose, 0, 0, 0, 0),
    HookRecord("+iocontrol", &EmbeddedFileControl, 0, 0, 0, 0),
    // The application's functions served as the library "_KX_" + name.
    HookRecord("+readlib", &ReadEmbeddedLibrary, 0, 0, 0, 0),
    // Dialogs: a group that sandboxed code may not call.
    TableMarker("@KXdlg"),
    TableRecord("dialog", &dialog, nullptr, 1, kNamedArgsAccepted, 0, kUnboundedArgs),
    TableRecord("dialogset", &dialogset, nullptr, 0, kNamedArgsAccepted, 1, 1),
    TableMarker(""),
};

// The framework's records of the figure table, after the figure model's.
constinit const BuiltinRecord kApplicationLoadingRecords[] = {
    // Loading applications at run time and reading their variables.
    TableRecord("kxload", &kxload, nullptr, 1, 2, 0, 1),
    TableRecord("kxvariables", &kxvariables, nullptr, 1, 1, 1, 1),
    TableMarker(""),
};

// The records of each part in turn, each up to its end record, and the
// table's end.
std::vector<BuiltinRecord> JoinRecords(std::initializer_list<const BuiltinRecord*> parts) {
  std::vector<BuiltinRecord> table;
  for (const BuiltinRecord* part : parts) {
    for (const BuiltinRecord* r = part; r->name[0] != '\0'; ++r) table.push_back(*r);
  }
  table.push_back(TableMarker(""));
  return table;
}

struct FrameworkTables {
  std::vector<BuiltinRecord> main;
  std::vector<BuiltinRecord> figure;
};

// Assembled at the first use, over the figure model installed by then (a
// host installs it once, before it creates a framework); kept for the
// program's life, as the installed libraries point into them.
const FrameworkTables& Tables() {
  static const FrameworkTables tables = [] {
    const FigureModel& figures = Figures();
    const BuiltinRecord head[] = {ErrorTableRecord(kFrameworkErrorTable), TableMarker("!Kestrix"),
                                  TableMarker("")};
    const BuiltinRecord group[] = {TableMarker("!Kestrix"), TableMarker("")};
    return FrameworkTables{
        JoinRecords({head, figures.builtins, kFrameworkBuiltinRecords}),
        JoinRecords({group, figures.windowBuiltins, kApplicationLoadingRecords})};
  }();
  return tables;
}

}  // namespace

const BuiltinRecord* FrameworkMainTable() { return Tables().main.data(); }

const BuiltinRecord* FrameworkFigureTable() { return Tables().figure.data(); }

Status InstallFrameworkBuiltinTables(InterpreterContext* ctx) {
  const Status status = InstallCoreBuiltinTables(ctx);
  return status != 0 ? status : InstallBuiltinLibrary(ctx, FrameworkMainTable());
}

}  // namespace kx
