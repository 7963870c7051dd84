// The builtin tables a framework memory installs, assembled here, above both
// the application framework and the figure model whose builtins they list.
#include "shell/host/builtin_tables.h"

#include <cstddef>

#include "app/framework/app_builtins.h"
#include "app/framework/app_menus.h"
#include "app/framework/context_builtins.h"
#include "app/framework/instance_builtins.h"
#include "app/framework/dialog_builtins.h"
#include "app/framework/embedded_files.h"
#include "app/framework/framework_errors.h"
#include "app/framework/record_lookups.h"
#include "engine/core/builtins.h"
#include "lib/tables/core_builtins.h"
#include "graphics/figure/annotations.h"
#include "graphics/figure/camera_commands.h"
#include "graphics/figure/contour_plots.h"
#include "graphics/figure/control_layout.h"
#include "graphics/figure/figure_controls.h"
#include "graphics/figure/figure_style.h"
#include "graphics/figure/function_plots.h"
#include "graphics/figure/image_plots.h"
#include "graphics/figure/line_plots.h"
#include "graphics/figure/plot_frame.h"
#include "graphics/figure/plane_grids.h"
#include "graphics/figure/plot_style.h"
#include "graphics/figure/quiver_plots.h"
#include "graphics/figure/response_plots.h"
#include "graphics/figure/root_locus_region.h"
#include "engine/text/streams.h"
#include "graphics/figure/scale_commands.h"
#include "graphics/figure/shading_commands.h"
#include "graphics/figure/shape_plots.h"
#include "graphics/figure/subplot_builtins.h"
#include "graphics/figure/surface_plots.h"
#include "graphics/figure/text_plots.h"

namespace kx {

namespace {

// Each record of the two tables below starts here: a marker is a record with a name and nothing
// else, and Fn, HookRecord and ErrorTableRecord first let this function set the name and then fill
// in their own fields. The name is taken as a reference to a character array, not as a pointer, so
// its length N is part of the type and can be checked while compiling. N is deduced from the
// literal and counts its terminating zero: "plot" gives N = 5.
template <size_t N>
constexpr BuiltinRecord Marker(const char (&name)[N]) {
  // A name that is too long stops the build here; without the check the loop below would write
  // past the end of the name field. Since N includes the terminating zero, a name that passes also
  // leaves room for that zero in the record.
  static_assert(N <= kBuiltinNameBytes, "builtin names have at most 32 characters");
  // The braces matter: they initialise the whole record, so a marker goes into the table with
  // defined counts and handler, and the bytes of the name after the copied characters need no
  // separate clearing. A constexpr function also could not return a record with members left unset
  // as part of a constant.
  BuiltinRecord r{};
  // Copies the characters without the terminating zero, which the initialised record already
  // holds. For "area", N is 5, so i runs from 0 to 3 and name[4] keeps its zero.
  for (size_t i = 0; i + 1 < N; ++i) r.name[i] = name[i];
  return r;
}

// A builtin that accepts named arguments: its input and output counts.
template <size_t N>
constexpr BuiltinRecord Fn(const char (&name)[N], BuiltinHandler handler, uint8_t minIn,
                           uint8_t maxIn, uint8_t minOut, uint8_t maxOut) {
  // Passing the literal on as an array keeps N, so the length check in Marker holds for functions
  // and hooks as well as for markers.
  BuiltinRecord r = Marker(name);
  // HookRecord passes null here and sets the handler itself afterwards. For a plain builtin the
  // address must have exactly the BuiltinHandler signature, as no cast is made; a function with
  // another signature fails to compile instead of being called wrongly.
  r.handler.function = handler;
  // The counts are inclusive bounds in the order inputs, then outputs: subplot with 1, 3, 0, 0
  // takes one to three inputs and gives no output. They are four adjacent bytes of the same type,
  // so the compiler does not notice when two are swapped in a table row.
  r.minIn = minIn;
  // The upper bound is not always a plain count: rows such as plot put kNamedArgsAccepted here,
  // and plotoption and sensor3 put kUnboundedArgs. Code that reads this field has to treat those
  // values apart from ordinary limits.
  r.maxIn = maxIn;
  r.minOut = minOut;
  r.maxOut = maxOut;
  return r;
}

// A hook record: the hook keeps its own signature in the handler word.
template <size_t N, typename Hook>
BuiltinRecord HookRecord(const char (&name)[N], Hook hook, uint8_t minIn, uint8_t maxIn,
                         uint8_t minOut, uint8_t maxOut) {
  // For a hook the four bytes need not be argument counts. The "+write" row passes its line-end
  // flag as minIn, and the two "+read" rows pass 1 for standard input and 0 for embedded files, so
  // a changed first number there changes how the stream behaves, not how many arguments it takes.
  BuiltinRecord r = Fn(name, nullptr, minIn, maxIn, minOut, maxOut);
  // The cast goes through void (*)(), the type compilers accept as a neutral function pointer, so
  // that no mismatch warning is raised. The stored pointer has lost its real signature: whoever
  // calls the hook must cast it back to that signature first, because a call through
  // BuiltinHandler would be undefined behaviour. A reinterpret_cast is not allowed in a constant
  // expression, which is why this function, unlike Fn, is not constexpr.
  r.handler.function = reinterpret_cast<BuiltinHandler>(reinterpret_cast<void (*)()>(hook));
  return r;
}

// The embedded-file stream hooks' flag byte: LF line ends for "+write".
constexpr uint8_t kEmbeddedWriteLineEnding = kLineEndLF;
// The standard-input hook's flag byte: it hands out whole lines itself.
constexpr uint8_t kStandardInputDeliversLines = 1;

// This record carries data instead of a function: the reader has to go by the name "+errmsgtable"
// to know that the errorTable member of the handler is the one to use. Only the pointer is stored,
// so the rows must live as long as the record does.
constexpr BuiltinRecord ErrorTableRecord(const ErrorTableRow* table) {
  BuiltinRecord r = Marker("+errmsgtable");
  r.handler.errorTable = table;
  return r;
}

}  // namespace

// Not constinit: the hook records convert their functions at start-up.
const BuiltinRecord kFrameworkMainTable[] = {
    ErrorTableRecord(kFrameworkErrorTable),
    Marker("!Kestrix"),
    // Line and area plots; subplots and the window layout.
    Fn("plot", &plot, 1, kNamedArgsAccepted, 0, 0),
    Fn("plot3", &plot3, 3, kNamedArgsAccepted, 0, 0),
    Fn("area", &area, 1, kNamedArgsAccepted, 0, 0),
    Fn("subplot", &subplot, 1, 3, 0, 0),
    Fn("subplots", &subplots, 0, 1, 0, 1),
    Fn("subplotprops", &subplotprops, 0, 2, 0, 2),
    Fn("subplotsync", &subplotsync, 0, 1, 0, 1),
    Fn("subplotpos", &subplotpos, 0, 1, 0, 1),
    Fn("subplotspring", &subplotspring, 0, 1, 0, 1),
    Fn("subplotsize", &subplotsize, 0, 2, 0, 2),
    Fn("subplotparam", &subplotparam, 0, 1, 0, 1),
    Fn("scalesync", &scalesync, 1, 2, 0, 0),
    Fn("scaleoverview", &scaleoverview, 1, 2, 0, 0),
    Fn("clf", &clf, 0, 0, 0, 0),
    Fn("redraw", &redraw, 0, 0, 0, 0),
    // In-figure controls.
    Fn("slider", &slider, 3, kNamedArgsAccepted, 0, 0),
    Fn("button", &button, 2, kNamedArgsAccepted, 0, 0),
    Fn("pushbutton", &pushbutton, 1, kNamedArgsAccepted, 0, 0),
    Fn("popupmenu", &popupmenu, 3, kNamedArgsAccepted, 0, 0),
    Fn("textfield", &textfield, 3, kNamedArgsAccepted, 0, 0),
    // Contour plots and the root-locus region.
    Fn("contour", &contour, 1, 4, 0, 0),
    Fn("contour3", &contour3, 1, 4, 0, 0),
    Fn("erlocus", &erlocus, 2, 4, 0, 0),
    // Styles and figure styles.
    Fn("plotset", &plotset, 0, kNamedArgsAccepted, 1, 1),
    Fn("defaultstyle", &defaultstyle, 1, kNamedArgsAccepted, 0, 1),
    Fn("figurestyle", &figurestyle, 1, kNamedArgsAccepted, 0, 1),
    Fn("subplotstyle", &subplotstyle, 1, kNamedArgsAccepted, 0, 1),
    Fn("fontset", &fontset, 0, kNamedArgsAccepted, 1, 1),
    // Polar curves, polygons, meshes and surfaces.
    Fn("polar", &polar, 2, kNamedArgsAccepted, 0, 0),
    Fn("plotpoly", &plotpoly, 4, kNamedArgsAccepted, 0, 0),
    Fn("mesh", &mesh, 1, kNamedArgsAccepted, 0, 0),
    Fn("surf", &surf, 1, kNamedArgsAccepted, 0, 0),
    Fn("fplot", &fplot, 1, kNamedArgsAccepted, 0, 0),
    // Infinite lines, circles, active regions, bars; texts and formulas.
    Fn("line", &line, 2, kNamedArgsAccepted, 0, 0),
    Fn("line3", &line3, 2, kNamedArgsAccepted, 0, 0),
    Fn("circle", &circle, 3, kNamedArgsAccepted, 0, 0),
    Fn("activeregion", &activeregion, 3, kNamedArgsAccepted, 0, 0),
    Fn("bar", &bar, 1, kNamedArgsAccepted, 0, 0),
    Fn("barh", &barh, 1, kNamedArgsAccepted, 0, 0),
    Fn("text", &text, 1, kNamedArgsAccepted, 0, 0),
    Fn("math", &math, 3, kNamedArgsAccepted, 0, 0),
    // Control layout.
    Fn("settabs", &settabs, 1, 1, 0, 0),
    Fn("vertcontrols", &vertcontrols, 1, 1, 0, 0),
    // Images, pseudocolour grids and colormaps.
    Fn("image", &image, 1, kNamedArgsAccepted, 0, 0),
    Fn("pcolor", &pcolor, 1, kNamedArgsAccepted, 0, 0),
    Fn("colormap", &colormap, 0, 1, 0, 1),
    Fn("quiver", &quiver, 2, kNamedArgsAccepted, 0, 0),
    // Response plots of linear systems.
    Fn("bodemag", &bodemag, 2, kNamedArgsAccepted, 0, 2),
    Fn("bodephase", &bodephase, 2, kNamedArgsAccepted, 0, 2),
    Fn("nyquist", &nyquist, 2, kNamedArgsAccepted, 0, 3),
    Fn("nichols", &nichols, 2, kNamedArgsAccepted, 0, 3),
    Fn("sigma", &sigma, 4, kNamedArgsAccepted, 0, 2),
    Fn("impulse", &impulse, 2, kNamedArgsAccepted, 0, 2),
    Fn("step", &step, 2, kNamedArgsAccepted, 0, 2),
    Fn("rlocus", &rlocus, 2, kNamedArgsAccepted, 0, 1),
    Fn("dbodemag", &dbodemag, 3, kNamedArgsAccepted, 0, 2),
    Fn("dbodephase", &dbodephase, 3, kNamedArgsAccepted, 0, 2),
    Fn("dimpulse", &dimpulse, 3, kNamedArgsAccepted, 0, 2),
    Fn("dstep", &dstep, 3, kNamedArgsAccepted, 0, 2),
    Fn("dnyquist", &dnyquist, 2, kNamedArgsAccepted, 0, 3),
    Fn("dnichols", &dnichols, 2, kNamedArgsAccepted, 0, 3),
    Fn("dsigma", &dsigma, 5, kNamedArgsAccepted, 0, 2),
    Fn("lsim", &lsim, 4, kNamedArgsAccepted, 0, 2),
    Fn("dlsim", &dlsim, 4, kNamedArgsAccepted, 0, 2),
    Fn("initial", &initial, 3, kNamedArgsAccepted, 0, 2),
    Fn("dinitial", &dinitial, 4, kNamedArgsAccepted, 0, 2),
    Fn("hstep", &hstep, 5, kNamedArgsAccepted, 0, 0),
    Fn("plotroots", &plotroots, 1, kNamedArgsAccepted, 0, 0),
    // Plane grids of control design.
    Fn("zgrid", &zgrid, 0, kNamedArgsAccepted, 0, 0),
    Fn("sgrid", &sgrid, 0, kNamedArgsAccepted, 0, 0),
    Fn("hgrid", &hgrid, 0, kNamedArgsAccepted, 0, 0),
    Fn("ngrid", &ngrid, 0, kNamedArgsAccepted, 0, 0),
    // Scales, plot options and annotations.
    Fn("scale", &scale, 0, 3, 0, 2),
    Fn("altscale", &altscale, 1, 1, 0, 0),
    Fn("daspect", &daspect, 0, 1, 0, 1),
    Fn("plotoption", &plotoption, 0, kUnboundedArgs, 0, 0),
    Fn("scalefactor", &scalefactor, 0, 1, 0, 1),
    Fn("label", &label, 1, 3, 0, 0),
    Fn("title", &title, 1, 1, 0, 0),
    Fn("ticks", &ticks, 2, 4, 0, 0),
    Fn("tickformat", &tickformat, 2, 2, 0, 0),
    Fn("legend", &legend, 1, 2, 0, 0),
    // 3-D shading, sensors and the camera.
    Fn("lightangle", &lightangle, 2, 3, 0, 0),
    Fn("material", &material, 1, 1, 0, 0),
    Fn("sensor3", &sensor3, 3, kUnboundedArgs, 0, 0),
    Fn("campos", &campos, 0, 1, 0, 1),
    Fn("camtarget", &camtarget, 0, 1, 0, 1),
    Fn("camup", &camup, 0, 1, 0, 1),
    Fn("camva", &camva, 0, 1, 0, 1),
    Fn("camproj", &camproj, 0, 1, 0, 1),
    Fn("camdolly", &camdolly, 1, 1, 0, 0),
    Fn("camorbit", &camorbit, 1, 2, 0, 0),
    Fn("campan", &campan, 2, 2, 0, 0),
    Fn("camroll", &camroll, 1, 1, 0, 0),
    Fn("camzoom", &camzoom, 1, 1, 0, 0),
    // Builtins that draw nothing: the instance, its texts and its host.
    Fn("cancel", &cancel, 0, 1, 0, 0),
    Fn("progress", &progress, 1, 1, 0, 0),
    Fn("idlestate", &idlestate, 0, 1, 0, 1),
    Fn("kxtitle", &kxtitle, 0, 1, 0, 1),
    Fn("kxversion", &kxversion, 0, 1, 0, 1),
    Fn("kxhelp", &kxhelp, 0, 1, 0, 1),
    Fn("kxwindowsize", &kxwindowsize, 0, 1, 0, 1),
    Fn("kxcurrentlanguage", &kxcurrentlanguage, 0, 1, 0, 2),
    // Other instances, GUI commands and the selection.
    Fn("kxcall", &kxcall, 2, 3, 0, 1),
    Fn("kxcurrentinstance", &kxcurrentinstance, 0, 0, 1, 1),
    Fn("kxinstances", &kxinstances, 0, 0, 1, 1),
    Fn("kxinstancetitle", &kxinstancetitle, 1, 1, 1, 1),
    Fn("kxguicmd", &kxguicmd, 1, 3, 0, 2),
    Fn("kxselect", &kxselect, 0, 1, 0, 1),
    Fn("findstr", &findstr, 2, 2, 1, 1),
    // The handler context: the running event as builtins named like
    // variables, and what the handler asks for next.
    Fn("firstrun", &firstrun, 0, 0, 0, 1),
    Fn("_z", &EventBuiltin<2>, 0, 0, 0, 1),
    Fn("_z0", &EventBuiltin<3>, 0, 0, 0, 1),
    Fn("_z1", &EventBuiltin<4>, 0, 0, 0, 1),
    Fn("_x", &EventBuiltin<5>, 0, 0, 0, 1),
    Fn("_x0", &EventBuiltin<6>, 0, 0, 0, 1),
    Fn("_x1", &EventBuiltin<7>, 0, 0, 0, 1),
    Fn("_y", &EventBuiltin<8>, 0, 0, 0, 1),
    Fn("_y0", &EventBuiltin<9>, 0, 0, 0, 1),
    Fn("_y1", &EventBuiltin<10>, 0, 0, 0, 1),
    Fn("_theta", &EventBuiltin<11>, 0, 0, 0, 1),
    Fn("_theta0", &EventBuiltin<12>, 0, 0, 0, 1),
    Fn("_theta1", &EventBuiltin<13>, 0, 0, 0, 1),
    Fn("_rho", &EventBuiltin<14>, 0, 0, 0, 1),
    Fn("_rho0", &EventBuiltin<15>, 0, 0, 0, 1),
    Fn("_rho1", &EventBuiltin<16>, 0, 0, 0, 1),
    Fn("_p0", &EventBuiltin<17>, 0, 0, 0, 1),
    Fn("_p1", &EventBuiltin<18>, 0, 0, 0, 1),
    Fn("_kx", &EventBuiltin<19>, 0, 0, 0, 1),
    Fn("_ky", &EventBuiltin<20>, 0, 0, 0, 1),
    Fn("_kz", &EventBuiltin<21>, 0, 0, 0, 1),
    Fn("_dx", &EventBuiltin<22>, 0, 0, 0, 1),
    Fn("_dy", &EventBuiltin<23>, 0, 0, 0, 1),
    Fn("_dz", &EventBuiltin<24>, 0, 0, 0, 1),
    Fn("_q", &EventBuiltin<25>, 0, 0, 0, 1),
    Fn("_v", &EventBuiltin<26>, 0, 0, 0, 1),
    Fn("_m", &EventBuiltin<27>, 0, 0, 0, 1),
    Fn("_id", &EventBuiltin<29>, 0, 0, 0, 1),
    Fn("_nb", &EventBuiltin<30>, 0, 0, 0, 1),
    Fn("_ix", &EventBuiltin<31>, 0, 0, 0, 1),
    Fn("_param", &EventBuiltin<32>, 0, 0, 0, 1),
    Fn("_event", &EventNameBuiltin, 0, 0, 0, 1),
    Fn("_key", &KeyBuiltin, 0, 0, 0, 1),
    Fn("_fd", &InputDescriptorBuiltin, 0, 0, 0, 1),
    Fn("_width", &WidthBuiltin, 0, 0, 0, 1),
    Fn("_height", &HeightBuiltin, 0, 0, 0, 1),
    Fn("_xdata", &XdataBuiltin, 0, 0, 0, 1),
    Fn("_xdatatype", &XdataTypeBuiltin, 0, 0, 0, 1),
    Fn("_auto", &AutoBuiltin, 0, 0, 0, 1),
    Fn("_cursor", &CursorBuiltin, 1, 1, 0, 0),
    Fn("_msg", &MessageBuiltin, 1, 1, 0, 0),
    Fn("_idletime", &IdleTimeBuiltin, 1, 1, 0, 0),
    Fn("_idleprop", &IdlePropBuiltin, 1, 1, 0, 0),
    HookRecord("+genericFun0", &GenericVariableHook, 1, 1, 1, 1),
    // Standard input of handlers, asked of the host line by line.
    HookRecord("+read", &ReadStandardInputHook, kStandardInputDeliversLines, 0, 0, 0),
    // Embedded data files and their stream hooks.
    Fn("efopen", &efopen, 1, 2, 1, 1),
    HookRecord("+write", &EmbeddedFileWrite, kEmbeddedWriteLineEnding, 0, 0, 0),
    HookRecord("+read", &EmbeddedFileRead, 0, 0, 0, 0),
    HookRecord("+fclose", &EmbeddedFileClose, 0, 0, 0, 0),
    HookRecord("+iocontrol", &EmbeddedFileControl, 0, 0, 0, 0),
    // The application's functions served as the library "_KX_" + name.
    HookRecord("+readlib", &ReadEmbeddedLibrary, 0, 0, 0, 0),
    // Dialogs: a group that sandboxed code may not call.
    Marker("@KXdlg"),
    Fn("dialog", &dialog, 1, kNamedArgsAccepted, 0, kUnboundedArgs),
    Fn("dialogset", &dialogset, 0, kNamedArgsAccepted, 1, 1),
    Marker(""),
};

// Only Marker and Fn build this table, so it can be a compile-time constant, and constinit makes
// the build fail if that stops being true; adding a HookRecord row here would do so.
// InstallFrameworkBuiltinTables does not install this table, so a host that wants these figure and
// loading commands has to install it in a step of its own.
constinit const BuiltinRecord kFrameworkFigureTable[] = {
    Marker("!Kestrix"),
    Fn("figure", &figure, 0, 1, 0, 1),
    Fn("currentfigure", &currentfigure, 0, 1, 0, 1),
    Fn("drawnow", &drawnow, 0, 1, 0, 0),
    Fn("figuretitle", &figuretitle, 1, 1, 0, 0),
    // Loading applications at run time and reading their variables.
    Fn("kxload", &kxload, 1, 2, 0, 1),
    Fn("kxvariables", &kxvariables, 1, 1, 1, 1),
    Marker(""),
};

// Must not run from the static initialiser of another source file: the main table is itself filled
// at start-up, and the order between files is not fixed, so its records could still be empty. The
// result is 0 on success, otherwise the first status that was not 0.
int InstallFrameworkBuiltinTables(InterpreterContext* ctx) {
  // The core tables go in first, and the framework's own are added to a context that already has
  // them.
  const int status = InstallCoreBuiltinTables(ctx);
  // When the core tables fail, their status is returned and the main table is not tried. When the
  // main table fails, nothing here takes the core tables out again, so the caller should not go on
  // using the context as if it were untouched.
  return status != 0 ? status : InstallBuiltinLibrary(ctx, kFrameworkMainTable);
}

}  // namespace kx
