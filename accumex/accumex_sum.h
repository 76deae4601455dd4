// The summation kernels of Accumex: one sum per column of a real double array, by a method whose
// sequence of floating-point operations is fixed, in one of two walks over the columns.
#ifndef ACCUMEX_SUM_H
#define ACCUMEX_SUM_H

#include "varnok_host.h"

#include <stddef.h>

// Double and Long run the same routine: plain summation with a 64-bit significand.
enum SumMethod { Double, Long, Kahan, Knuth, Knuth2 };

// The widest double vectors the walks may run in: two lanes (SSE2 on x86), or four (AVX2) where
// the processor has them. Every width gives the same results, bit for bit.
enum SumLanes { TwoLanes, FourLanes };

// The widest lanes this processor has, which SumContiguous and SumStrided use.
SumLanes SumWidestLanes(void);

// SumContiguous and SumStrided in lanes no wider than SumWidestLanes().
void SumContiguousIn(SumLanes lanes, SumMethod method, const double *x, size_t N, size_t L, double *y);
void SumStridedIn(SumLanes lanes, SumMethod method, const double *x, const mwSize *d, size_t N, size_t h,
                  double *y);

// Sums the N / L consecutive runs of length L (L >= 2) of x into y[0 .. N/L - 1].
void SumContiguous(SumMethod method, const double *x, size_t N, size_t L, double *y);

// Sums along dimension h (d[h] >= 2) of the array x with dimension lengths d and N elements,
// stepping prod(d[0 .. h-1]) elements between the elements of a column.
void SumStrided(SumMethod method, const double *x, const mwSize *d, size_t N, size_t h, double *y);

#endif
