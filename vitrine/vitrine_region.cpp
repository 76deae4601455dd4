// Vitrine's window region, cursor lock and transparency: the commands Clip, LockCursor, Alpha
// and Opaque. Every input is checked before the first Windows call that changes something.
#include "vitrine.h"

#include <math.h>
#include <string.h>

static const UINT vitrine_redraw_flags = RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME;

// ---- Clip --------------------------------------------------------------------------------------

// The window region is relative to the window's upper-left corner. A position vector counts
// from the inner area's lower-left pixel, so the frame offsets move it into the outer frame.
void vitrine_clip(HWND hwnd, double figure, int nrhs, const mxArray *prhs[]) {
  const VitrineFrame f = vitrine_frame(figure);
  const VitrineRect r = vitrine_window_rect(hwnd);
  const int64_t wd = int64_t(r.right) - r.left;
  const int64_t ht = int64_t(r.bottom) - r.top;
  // The inner area, unless the value says otherwise.
  int64_t left = -int64_t(f.dx);
  int64_t top = int64_t(f.dy) + f.dh;
  int64_t right = wd + f.dx;
  int64_t bottom = ht + f.dy;
  if (nrhs >= 3) {
    const mxArray *value = prhs[2];
    if ((mxIsNumeric(value) || mxIsLogical(value)) && mxGetNumberOfElements(value) == 1) {
      if (mxGetScalar(value) == 0.0) {
        SetWindowRgn(hwnd, NULL, TRUE);
        return;
      }
    } else if (mxIsDouble(value) && mxGetNumberOfElements(value) == 4) {
      double v[4];
      vitrine_doubles(value, v, 4);
      const int64_t x = vitrine_trunc32(v[0]);
      const int64_t y = vitrine_trunc32(v[1]);
      const int64_t w = vitrine_trunc32(v[2]);
      const int64_t h = vitrine_trunc32(v[3]);
      left = x - f.dx - 1;
      right = left + w;
      bottom = ht - y + f.dy + 1;
      top = bottom - h;
      if (left > right || bottom < top) {
        VITRINE_ERR("InvalidPosition", "(Clip): Invalid position.");
      }
    } else {
      VITRINE_ERR("BadValueLength", "(Clip): [Value] must be a flag or [1 x 4] double.");
    }
  }
  HRGN region = CreateRectRgn(vitrine_clamp32(left), vitrine_clamp32(top), vitrine_clamp32(right),
                              vitrine_clamp32(bottom));
  // On success the system owns the region and frees it; on failure it is still ours.
  if (!SetWindowRgn(hwnd, region, TRUE)) {
    DeleteObject(region);
  }
}

// ---- LockCursor --------------------------------------------------------------------------------

static void vitrine_confine(const VitrineRect &r) {
  RECT c;
  c.left = r.left;
  c.top = r.top;
  c.right = r.right;
  c.bottom = r.bottom;
  ClipCursor(&c);
}

// The cursor confined by a value: 0 or empty frees it, another scalar confines it to the outer
// window, a position vector to that part of the inner area.
void vitrine_lock_cursor(HWND hwnd, double figure, int nrhs, const mxArray *prhs[]) {
  if (nrhs < 3) {
    ClipCursor(NULL);
    return;
  }
  const mxArray *value = prhs[2];
  const size_t count = mxGetNumberOfElements(value);
  if (count == 0) {
    ClipCursor(NULL);
  } else if (count == 1) {
    const bool numeric = mxIsNumeric(value) || mxIsLogical(value);
    if (!numeric) {
      VITRINE_WARN("BadParam", "(LockCursor): Parameter must be numerical or LOGICAL.");
    }
    // A char reads as its code; cells, structs and objects hold no value and read as 0.
    const double v = numeric || mxIsChar(value) ? mxGetScalar(value) : 0.0;
    if (v == 0.0) {
      ClipCursor(NULL);
    } else {
      vitrine_confine(vitrine_window_rect(hwnd));
    }
  } else if (count == 4 && mxIsDouble(value)) {
    const VitrineFrame f = vitrine_frame(figure);
    const VitrineRect r = vitrine_window_rect(hwnd);
    double v[4];
    vitrine_doubles(value, v, 4);
    const int64_t left = int64_t(r.left) + vitrine_trunc32(v[0]) - f.dx - 1;
    const int64_t bottom = int64_t(r.bottom) + f.dy - vitrine_trunc32(v[1]) + 1;
    const VitrineRect c = {vitrine_clamp32(left), vitrine_clamp32(bottom - vitrine_trunc32(v[3])),
                           vitrine_clamp32(left + vitrine_trunc32(v[2])), vitrine_clamp32(bottom)};
    vitrine_confine(c);
  } else if (count == 4) {
    // Not read as a rectangle: the cursor is freed, as for a value of the wrong size.
    VITRINE_WARN("BadParam", "(LockCursor): Rect must be a [1 x 4] DOUBLE vector.");
    ClipCursor(NULL);
  } else {
    VITRINE_WARN("BadRect", "(LockCursor): Parameter must be scalar or [1 x 4] vector");
    ClipCursor(NULL);
  }
}

// ---- Alpha and Opaque --------------------------------------------------------------------------

// The low 8 bits of a value truncated toward zero, in two's complement (-1 gives 255). Values
// of 2^63 and more are multiples of 256; NaN and infinities have no integer and give 0.
static uint32_t vitrine_low_byte(double v) {
  if (!(fabs(v) < 9223372036854775808.0)) {
    return 0;
  }
  return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(v)) & 0xFFu);
}

static void vitrine_bad_stencil() {
  VITRINE_ERR("BadAlhpa", "[StencilRGB] must be a numeric [1 x 3] vector.");
}

// Colour key R + 256 G + 65536 B from a numeric vector of 3 elements: uint8 as it is, double
// truncated to its low byte (the scale is 0 to 255), other classes through MATLAB's double.
static COLORREF vitrine_color_key(const mxArray *stencil) {
  if (!mxIsNumeric(stencil) || mxGetNumberOfElements(stencil) != 3) {
    vitrine_bad_stencil();
  }
  uint32_t rgb[3];
  if (mxIsUint8(stencil)) {
    const uint8_t *bytes = static_cast<const uint8_t *>(mxGetData(stencil));
    for (int i = 0; i < 3; ++i) {
      rgb[i] = bytes[i];
    }
  } else {
    const mxArray *values = stencil;
    mxArray *converted = NULL;
    if (!mxIsDouble(stencil)) {
      // MATLAB's double may fail, or be shadowed by a function that returns something else.
      mxArray *in[1] = {const_cast<mxArray *>(stencil)};
      if (mexCallMATLAB(1, &converted, 1, in, "double") != 0 || converted == NULL || !mxIsDouble(converted) ||
          mxGetNumberOfElements(converted) != 3) {
        VITRINE_ERR("Failed", "Converting [StencilRGB] to double failed.");
      }
      values = converted;
    }
    double v[3];
    vitrine_doubles(values, v, 3);
    for (int i = 0; i < 3; ++i) {
      rgb[i] = vitrine_low_byte(v[i]);
    }
    if (converted != NULL) {
      mxDestroyArray(converted);
    }
  }
  return static_cast<COLORREF>(rgb[0] | (rgb[1] << 8) | (rgb[2] << 16));
}

void vitrine_alpha(HWND hwnd, int nrhs, const mxArray *prhs[]) {
  if (nrhs < 3) {
    VITRINE_ERR("BadNInput", "[Alpha] needs 3 or 4 inputs.");
  }
  const mxArray *alpha = prhs[2];
  if (!mxIsNumeric(alpha) || mxGetNumberOfElements(alpha) != 1) {
    VITRINE_ERR("BadAlhpa", "[Alpha] must be a numeric scalar.");
  }
  const double a = mxGetScalar(alpha);
  // Written so that NaN fails too.
  if (!(a >= 0.0 && a <= 1.0)) {
    VITRINE_ERR("BadAlpha", "[Alpha] out or range: 0.0 <= Alpha <= 1.0");
  }
  COLORREF key = 0;
  DWORD mode = LWA_ALPHA;
  if (nrhs == 4) {
    key = vitrine_color_key(prhs[3]);
    mode = LWA_COLORKEY | LWA_ALPHA;
  }
  SetWindowLongA(hwnd, GWL_EXSTYLE, GetWindowLongA(hwnd, GWL_EXSTYLE) | WS_EX_LAYERED);
  const BYTE alpha_byte = static_cast<BYTE>(static_cast<int>(a * 255.0) & 0xFF);
  SetLayeredWindowAttributes(hwnd, key, alpha_byte, mode);
  vitrine_drawnow();
  RedrawWindow(hwnd, NULL, NULL, vitrine_redraw_flags);
}

void vitrine_opaque(HWND hwnd) {
  SetWindowLongA(hwnd, GWL_EXSTYLE, GetWindowLongA(hwnd, GWL_EXSTYLE) & ~static_cast<LONG>(WS_EX_LAYERED));
  RedrawWindow(hwnd, NULL, NULL, vitrine_redraw_flags);
  vitrine_drawnow();
}
