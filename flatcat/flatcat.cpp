// Flatcat: the contents of all elements of a cell array, one after the other, as one row.
//
//   Y = Flatcat(X)
//
// Each element contributes its data in its own column-major order, whatever its shape, and the
// elements follow in the cell's linear order. The class of the result is the class of the first
// element, even an empty one (double when the first element is unset); every other non-empty
// element must have that class. Empty and unset elements contribute nothing.
//
// Only real data are copied, so complex elements are refused wherever they stand, and so are
// non-empty sparse elements, whose stored values are not the array they stand for.
//
// Two passes: the first checks the classes and sums the lengths, the second fills the result,
// made once at its final size, with one block copy per element. The host is asked for every
// element's data on the calling thread; large elements are then copied by several threads at once,
// split by bytes, which also spreads the first writes into the fresh result over the cores.
#include "varnok_host.h"
#include "varnok_threads.h"

#include <cstring>

#define FLATCAT_ERR(reason, text) mexErrMsgIdAndTxt("Varnok:Flatcat:" reason, "Flatcat: " text)

// An element's block copy that waits for the threads.
struct Piece {
  const unsigned char *src;
  unsigned char *dst;
  size_t bytes;
};

// Elements of at least BIG bytes wait in a table of up to PIECES pieces, copied together when the
// table is full or the walk ends; smaller ones are copied at once, where one copy costs less than
// the host calls that find it. The pieces are split into UNIT-byte units, ranges of at least
// MIN_UNITS units (1 MiB, some 100 us of copying into fresh pages) per thread.
enum { BIG = 1 << 16, PIECES = 256, UNIT = 1 << 16, MIN_UNITS = 16 };

// Copies the pieces p, `total` bytes in all.
static void copy_pieces(const Piece *p, size_t total)
{
  varnok::parallel_for((total + UNIT - 1) / UNIT, MIN_UNITS, [=](size_t u0, size_t u1) {
    size_t begin = u0 * UNIT;
    const size_t end = u1 * UNIT < total ? u1 * UNIT : total;
    size_t k = 0, at = 0; // piece k starts at byte `at` of the pieces laid end to end
    while (at + p[k].bytes <= begin) at += p[k++].bytes;
    while (begin < end) {
      const size_t off = begin - at, left = p[k].bytes - off;
      const size_t len = left < end - begin ? left : end - begin;
      std::memcpy(p[k].dst + off, p[k].src + off, len);
      begin += len;
      at += p[k++].bytes;
    }
  });
}

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
  if (nrhs != 1) FLATCAT_ERR("BadNInput", "1 input required.");
  if (nlhs > 1) FLATCAT_ERR("BadNOutput", "1 output allowed.");
  const mxArray *X = prhs[0];
  if (!mxIsCell(X)) FLATCAT_ERR("BadtypeInput1", "Input must be a cell.");

  size_t count = mxGetNumberOfElements(X);
  if (count == 0) {
    plhs[0] = mxCreateDoubleMatrix(0, 0, mxREAL);
    return;
  }

  mxClassID cls = mxDOUBLE_CLASS;
  size_t esize = 8;
  const mxArray *first = mxGetCell(X, 0);
  if (first) {
    if ((!mxIsNumeric(first) && !mxIsChar(first) && !mxIsLogical(first)) || mxIsComplex(first))
      FLATCAT_ERR("BadCellElement", "Cell elements must be numeric or char arrays.");
    cls = mxGetClassID(first);
    esize = mxGetElementSize(first);
  }

  size_t total = 0;
  for (size_t i = 0; i < count; ++i) {
    const mxArray *e = mxGetCell(X, i);
    if (!e) continue;
    size_t k = mxGetNumberOfElements(e);
    if (k == 0) continue;
    if (mxGetClassID(e) != cls) FLATCAT_ERR("BadCellElement", "Cell elements have different types.");
    if (mxIsComplex(e)) FLATCAT_ERR("BadCellElement", "Cell elements must be numeric or char arrays.");
    if (mxIsSparse(e)) FLATCAT_ERR("BadCellElement", "Cell elements must not be sparse.");
    total += k;
  }

  mwSize dims[2] = {static_cast<mwSize>(total == 0 ? 0 : 1), static_cast<mwSize>(total)};
  mxArray *Y;
  if (cls == mxCHAR_CLASS) Y = mxCreateCharArray(2, dims);
  else if (cls == mxLOGICAL_CLASS) Y = mxCreateLogicalMatrix(dims[0], dims[1]);
  else Y = mxCreateNumericMatrix(dims[0], dims[1], cls, mxREAL);
  plhs[0] = Y;
  if (total == 0) return;

  unsigned char *out = static_cast<unsigned char *>(mxGetData(Y));
  Piece pieces[PIECES];
  size_t waiting = 0, waiting_bytes = 0;
  for (size_t i = 0; i < count; ++i) {
    const mxArray *e = mxGetCell(X, i);
    if (!e) continue;
    size_t bytes = mxGetNumberOfElements(e) * esize;
    if (bytes == 0) continue;
    const unsigned char *src = static_cast<const unsigned char *>(mxGetData(e));
    if (bytes < BIG) {
      std::memcpy(out, src, bytes);
    } else {
      pieces[waiting++] = Piece{src, out, bytes};
      waiting_bytes += bytes;
      if (waiting == PIECES) {
        copy_pieces(pieces, waiting_bytes);
        waiting = waiting_bytes = 0;
      }
    }
    out += bytes;
  }
  if (waiting) copy_pieces(pieces, waiting_bytes);
}
