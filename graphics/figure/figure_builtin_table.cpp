// The figure model's builtins, as the framework's tables list them: the
// plot, layout, style, scale, annotation and camera builtins of the main
// table and the figure-window builtins of the figure table. Their order is
// part of the format of compiled code and of dumps: append, never reorder.
#include "graphics/figure/figure_model_table.h"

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
#include "graphics/figure/scale_commands.h"
#include "graphics/figure/shading_commands.h"
#include "graphics/figure/shape_plots.h"
#include "graphics/figure/subplot_builtins.h"
#include "graphics/figure/surface_plots.h"
#include "graphics/figure/text_plots.h"

namespace kx {

// Binds each script-level name to the C++ function that runs it, together with the argument counts
// a call may have. The first two numbers bound the inputs and the last two the outputs, so scale
// takes 0 to 3 inputs and gives up to 2 results. Where kNamedArgsAccepted stands as the upper
// bound, the builtin sets its own limit once named arguments are taken out: slider needs 3 here,
// and BuildSliders then refuses more than 6. Constant initialization makes the records ready
// before any dynamic initializer runs. A new record goes directly before the closing marker, which
// stays last.
constinit const BuiltinRecord kFigureBuiltinRecords[] = {
    // Line and area plots; subplots and the window layout.
    TableRecord("plot", &plot, nullptr, 1, kNamedArgsAccepted, 0, 0),
    TableRecord("plot3", &plot3, nullptr, 3, kNamedArgsAccepted, 0, 0),
    TableRecord("area", &area, nullptr, 1, kNamedArgsAccepted, 0, 0),
    TableRecord("subplot", &subplot, nullptr, 1, 3, 0, 0),
    TableRecord("subplots", &subplots, nullptr, 0, 1, 0, 1),
    TableRecord("subplotprops", &subplotprops, nullptr, 0, 2, 0, 2),
    TableRecord("subplotsync", &subplotsync, nullptr, 0, 1, 0, 1),
    TableRecord("subplotpos", &subplotpos, nullptr, 0, 1, 0, 1),
    TableRecord("subplotspring", &subplotspring, nullptr, 0, 1, 0, 1),
    TableRecord("subplotsize", &subplotsize, nullptr, 0, 2, 0, 2),
    TableRecord("subplotparam", &subplotparam, nullptr, 0, 1, 0, 1),
    TableRecord("scalesync", &scalesync, nullptr, 1, 2, 0, 0),
    TableRecord("scaleoverview", &scaleoverview, nullptr, 1, 2, 0, 0),
    TableRecord("clf", &clf, nullptr, 0, 0, 0, 0),
    TableRecord("redraw", &redraw, nullptr, 0, 0, 0, 0),
    // In-figure controls.
    TableRecord("slider", &slider, nullptr, 3, kNamedArgsAccepted, 0, 0),
    TableRecord("button", &button, nullptr, 2, kNamedArgsAccepted, 0, 0),
    TableRecord("pushbutton", &pushbutton, nullptr, 1, kNamedArgsAccepted, 0, 0),
    TableRecord("popupmenu", &popupmenu, nullptr, 3, kNamedArgsAccepted, 0, 0),
    TableRecord("textfield", &textfield, nullptr, 3, kNamedArgsAccepted, 0, 0),
    // Contour plots and the root-locus region.
    TableRecord("contour", &contour, nullptr, 1, 4, 0, 0),
    TableRecord("contour3", &contour3, nullptr, 1, 4, 0, 0),
    TableRecord("erlocus", &erlocus, nullptr, 2, 4, 0, 0),
    // Styles and figure styles.
    TableRecord("plotset", &plotset, nullptr, 0, kNamedArgsAccepted, 1, 1),
    TableRecord("defaultstyle", &defaultstyle, nullptr, 1, kNamedArgsAccepted, 0, 1),
    TableRecord("figurestyle", &figurestyle, nullptr, 1, kNamedArgsAccepted, 0, 1),
    TableRecord("subplotstyle", &subplotstyle, nullptr, 1, kNamedArgsAccepted, 0, 1),
    TableRecord("fontset", &fontset, nullptr, 0, kNamedArgsAccepted, 1, 1),
    // Polar curves, polygons, meshes and surfaces.
    TableRecord("polar", &polar, nullptr, 2, kNamedArgsAccepted, 0, 0),
    TableRecord("plotpoly", &plotpoly, nullptr, 4, kNamedArgsAccepted, 0, 0),
    TableRecord("mesh", &mesh, nullptr, 1, kNamedArgsAccepted, 0, 0),
    TableRecord("surf", &surf, nullptr, 1, kNamedArgsAccepted, 0, 0),
    TableRecord("fplot", &fplot, nullptr, 1, kNamedArgsAccepted, 0, 0),
    // Infinite lines, circles, active regions, bars; texts and formulas.
    TableRecord("line", &line, nullptr, 2, kNamedArgsAccepted, 0, 0),
    TableRecord("line3", &line3, nullptr, 2, kNamedArgsAccepted, 0, 0),
    TableRecord("circle", &circle, nullptr, 3, kNamedArgsAccepted, 0, 0),
    TableRecord("activeregion", &activeregion, nullptr, 3, kNamedArgsAccepted, 0, 0),
    TableRecord("bar", &bar, nullptr, 1, kNamedArgsAccepted, 0, 0),
    TableRecord("barh", &barh, nullptr, 1, kNamedArgsAccepted, 0, 0),
    TableRecord("text", &text, nullptr, 1, kNamedArgsAccepted, 0, 0),
    TableRecord("math", &math, nullptr, 3, kNamedArgsAccepted, 0, 0),
    // Control layout.
    TableRecord("settabs", &settabs, nullptr, 1, 1, 0, 0),
    TableRecord("vertcontrols", &vertcontrols, nullptr, 1, 1, 0, 0),
    // Images, pseudocolour grids and colormaps.
    TableRecord("image", &image, nullptr, 1, kNamedArgsAccepted, 0, 0),
    TableRecord("pcolor", &pcolor, nullptr, 1, kNamedArgsAccepted, 0, 0),
    TableRecord("colormap", &colormap, nullptr, 0, 1, 0, 1),
    TableRecord("quiver", &quiver, nullptr, 2, kNamedArgsAccepted, 0, 0),
    // Response plots of linear systems.
    TableRecord("bodemag", &bodemag, nullptr, 2, kNamedArgsAccepted, 0, 2),
    TableRecord("bodephase", &bodephase, nullptr, 2, kNamedArgsAccepted, 0, 2),
    TableRecord("nyquist", &nyquist, nullptr, 2, kNamedArgsAccepted, 0, 3),
    TableRecord("nichols", &nichols, nullptr, 2, kNamedArgsAccepted, 0, 3),
    TableRecord("sigma", &sigma, nullptr, 4, kNamedArgsAccepted, 0, 2),
    TableRecord("impulse", &impulse, nullptr, 2, kNamedArgsAccepted, 0, 2),
    TableRecord("step", &step, nullptr, 2, kNamedArgsAccepted, 0, 2),
    TableRecord("rlocus", &rlocus, nullptr, 2, kNamedArgsAccepted, 0, 1),
    TableRecord("dbodemag", &dbodemag, nullptr, 3, kNamedArgsAccepted, 0, 2),
    TableRecord("dbodephase", &dbodephase, nullptr, 3, kNamedArgsAccepted, 0, 2),
    TableRecord("dimpulse", &dimpulse, nullptr, 3, kNamedArgsAccepted, 0, 2),
    TableRecord("dstep", &dstep, nullptr, 3, kNamedArgsAccepted, 0, 2),
    TableRecord("dnyquist", &dnyquist, nullptr, 2, kNamedArgsAccepted, 0, 3),
    TableRecord("dnichols", &dnichols, nullptr, 2, kNamedArgsAccepted, 0, 3),
    TableRecord("dsigma", &dsigma, nullptr, 5, kNamedArgsAccepted, 0, 2),
    TableRecord("lsim", &lsim, nullptr, 4, kNamedArgsAccepted, 0, 2),
    TableRecord("dlsim", &dlsim, nullptr, 4, kNamedArgsAccepted, 0, 2),
    TableRecord("initial", &initial, nullptr, 3, kNamedArgsAccepted, 0, 2),
    TableRecord("dinitial", &dinitial, nullptr, 4, kNamedArgsAccepted, 0, 2),
    TableRecord("hstep", &hstep, nullptr, 5, kNamedArgsAccepted, 0, 0),
    TableRecord("plotroots", &plotroots, nullptr, 1, kNamedArgsAccepted, 0, 0),
    // Plane grids of control design.
    TableRecord("zgrid", &zgrid, nullptr, 0, kNamedArgsAccepted, 0, 0),
    TableRecord("sgrid", &sgrid, nullptr, 0, kNamedArgsAccepted, 0, 0),
    TableRecord("hgrid", &hgrid, nullptr, 0, kNamedArgsAccepted, 0, 0),
    TableRecord("ngrid", &ngrid, nullptr, 0, kNamedArgsAccepted, 0, 0),
    // Scales, plot options and annotations.
    TableRecord("scale", &scale, nullptr, 0, 3, 0, 2),
    TableRecord("altscale", &altscale, nullptr, 1, 1, 0, 0),
    TableRecord("daspect", &daspect, nullptr, 0, 1, 0, 1),
    TableRecord("plotoption", &plotoption, nullptr, 0, kUnboundedArgs, 0, 0),
    TableRecord("scalefactor", &scalefactor, nullptr, 0, 1, 0, 1),
    TableRecord("label", &label, nullptr, 1, 3, 0, 0),
    TableRecord("title", &title, nullptr, 1, 1, 0, 0),
    TableRecord("ticks", &ticks, nullptr, 2, 4, 0, 0),
    TableRecord("tickformat", &tickformat, nullptr, 2, 2, 0, 0),
    TableRecord("legend", &legend, nullptr, 1, 2, 0, 0),
    // 3-D shading, sensors and the camera.
    TableRecord("lightangle", &lightangle, nullptr, 2, 3, 0, 0),
    TableRecord("material", &material, nullptr, 1, 1, 0, 0),
    TableRecord("sensor3", &sensor3, nullptr, 3, kUnboundedArgs, 0, 0),
    TableRecord("campos", &campos, nullptr, 0, 1, 0, 1),
    TableRecord("camtarget", &camtarget, nullptr, 0, 1, 0, 1),
    TableRecord("camup", &camup, nullptr, 0, 1, 0, 1),
    TableRecord("camva", &camva, nullptr, 0, 1, 0, 1),
    TableRecord("camproj", &camproj, nullptr, 0, 1, 0, 1),
    TableRecord("camdolly", &camdolly, nullptr, 1, 1, 0, 0),
    TableRecord("camorbit", &camorbit, nullptr, 1, 2, 0, 0),
    TableRecord("campan", &campan, nullptr, 2, 2, 0, 0),
    TableRecord("camroll", &camroll, nullptr, 1, 1, 0, 0),
    TableRecord("camzoom", &camzoom, nullptr, 1, 1, 0, 0),
    TableMarker(""),
};

// These records have the same layout as the main table but form an array of their own, so a record
// added there does not shift the positions here. All upper bounds are plain numbers, with neither
// kNamedArgsAccepted nor kUnboundedArgs: figure and currentfigure take at most one input and may
// return one value, drawnow takes an optional input but returns nothing, and figuretitle needs
// exactly one input. The counts must agree with what each function reads from the stack and leaves
// on it, so change them together with the function. New records go between figuretitle and the
// marker.
constinit const BuiltinRecord kFigureWindowBuiltinRecords[] = {
    TableRecord("figure", &figure, nullptr, 0, 1, 0, 1),
    TableRecord("currentfigure", &currentfigure, nullptr, 0, 1, 0, 1),
    TableRecord("drawnow", &drawnow, nullptr, 0, 1, 0, 0),
    TableRecord("figuretitle", &figuretitle, nullptr, 1, 1, 0, 0),
    TableMarker(""),
};

}  // namespace kx
