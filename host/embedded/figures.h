// Control side of the embedded host's figures (included by vhost.h).
//
// A figure is a top-level window: a stand-in window on Linux (winapi/standin.h), a real window
// that the host creates on Windows. Deliverables reach it as MATLAB's do:
// - mexGet / mexSet of "Name" (char row), "NumberTitle" and "Visible" ('on' or 'off'; mexSet
//   also takes a logical or numeric scalar), "Position" (inner area) and "OuterPosition" (the
//   frame), both 1-by-4 doubles [X Y W H] in pixels with X and Y 1-based from the lower-left
//   corner of the primary monitor. Positions are read from the window and set on it, so they
//   agree with GetWindowRect in both directions (a minimized window reports its restored
//   place). Visible takes effect at once (an invisible figure is a hidden window); the caption
//   follows Name and NumberTitle only when drawnow runs: "Figure N: Name", "Figure N" for an
//   empty Name, the Name alone with NumberTitle off. A bad value or an unknown property makes
//   mexSet return 1; mexGet of an unknown property, or of a deleted figure, returns null. A
//   value mexGet returns stays valid until the same property of the same figure is read again
//   or the figure is deleted; the host owns it.
// - mexCallMATLAB on "drawnow" (no outputs; char options such as 'nocallbacks' are accepted and
//   ignored) and on "double" (one input of any numeric, logical or char class, dense or sparse,
//   real or complex, converted element by element as MATLAB does; other classes raise
//   "MATLAB:invalidConversion"). Functions a test registers under these names take precedence.
// A handle that is not finite (NaN, Inf) is no figure. Handles that are not figures keep using
// set_property / get_property. A figure whose window
// is destroyed by other means (vwin::reset() on Linux) is deleted with it.
#ifndef VARNOK_FIGURES_H
#define VARNOK_FIGURES_H

namespace vhost {

// `figure`: a new figure numbered with the lowest free positive integer, at inner Position
// [200 200 560 420], visible or not, with an empty Name and NumberTitle 'on'; its caption is
// "Figure N" from the start.
double figure(bool visible = true);
bool is_figure(double handle);
// The figure's window (an HWND); null when there is no such figure.
void *figure_window(double handle);
// `delete(fig)` / `close all`: the window goes, and the handle has no properties afterwards.
void delete_figure(double handle);
void delete_all_figures();
// What "drawnow" does: every figure's caption follows its Name and NumberTitle.
void drawnow();
// Number of drawnow runs so far (through mexCallMATLAB or directly).
unsigned long drawnow_count();

} // namespace vhost

#endif
