// What the three sources of Vitrine share: error macros, the drawing call, the integer
// conversions between MATLAB position vectors and Windows rectangles, the frame offsets of a
// figure and the commands of the geometry and region sources.
#ifndef VITRINE_H
#define VITRINE_H

#include "varnok_host.h"

#include "varnok_windows.h"

#include <stdint.h>

#define VITRINE_ERR(reason, ...) \
  mexErrMsgIdAndTxt("Varnok:Vitrine:" reason, "*** Vitrine[mex]: " __VA_ARGS__)
#define VITRINE_WARN(reason, ...) \
  mexWarnMsgIdAndTxt("Varnok:Vitrine:" reason, "### Vitrine[mex]: " __VA_ARGS__)

// The figure handle held when the first input was a raw window handle.
static const double vitrine_no_figure = -1.0;

// Lets MATLAB draw pending figure changes.
void vitrine_drawnow();

// True when the first n characters of word equal those of key ignoring case; a word shorter
// than n does not match.
bool vitrine_match(const char *word, const char *key, size_t n);

// ---- integer arithmetic (no Windows, no host) --------------------------------------------------

// A double truncated toward zero to a 32-bit integer; values beyond the range give its nearest
// end and NaN gives 0, as MATLAB's integer conversion does, so that no value makes the
// arithmetic undefined.
int32_t vitrine_trunc32(double v);
// A 64-bit intermediate result handed to a 32-bit Windows argument, held to the 32-bit range.
int32_t vitrine_clamp32(int64_t v);

// Window rectangle: left, top, right, bottom, y downwards, right and bottom exclusive.
struct VitrineRect {
  int32_t left, top, right, bottom;
};

// Place of a window for SetWindowPos: upper-left corner and size, in 64 bits so that adding the
// frame offsets to any truncated value cannot overflow.
struct VitrinePlace {
  int64_t left, top, width, height;
};

// Rectangle to MATLAB's [X, Y, W, H] with ref as reference: X and Y count from 1 at ref's
// left and bottom edges.
void vitrine_rect_to_position(const VitrineRect &r, const VitrineRect &ref, double pos[4]);
// MATLAB's [X, Y, W, H] (each component truncated toward zero first) to a place with ref as
// reference.
VitrinePlace vitrine_position_to_place(const double pos[4], const VitrineRect &ref);

// Frame offsets [dX, dY, dW, dH]: the figure's OuterPosition minus its Position.
struct VitrineFrame {
  int32_t dx, dy, dw, dh;
};
// Grows a place of the inner area to the place of the outer frame.
VitrinePlace vitrine_inner_to_outer(const VitrinePlace &inner, const VitrineFrame &f);

// ---- host and Windows --------------------------------------------------------------------------

// The n values of a double array of exactly n elements, also when it is sparse.
void vitrine_doubles(const mxArray *a, double *v, size_t n);
// The frame offsets of the figure; fails with NoMatlabHandle without a figure handle.
VitrineFrame vitrine_frame(double figure);
VitrineRect vitrine_window_rect(HWND hwnd);

// Geometry commands. Inputs are those of the whole call; the read forms return their struct.
mxArray *vitrine_position(HWND hwnd, double figure, bool inner, int nrhs, const mxArray *prhs[]);
void vitrine_to_monitor(HWND hwnd, int nrhs, const mxArray *prhs[]);
void vitrine_xmax(HWND hwnd);
void vitrine_ymax(HWND hwnd);
mxArray *vitrine_monitor(HWND hwnd);

// Region, cursor and transparency commands.
void vitrine_clip(HWND hwnd, double figure, int nrhs, const mxArray *prhs[]);
void vitrine_lock_cursor(HWND hwnd, double figure, int nrhs, const mxArray *prhs[]);
void vitrine_alpha(HWND hwnd, int nrhs, const mxArray *prhs[]);
void vitrine_opaque(HWND hwnd);

#endif
