% -- [B, N, I] = Repcode (X)
% -- [B, N, I] = Repcode (X, S)
% -- X = Repcode (B, N)
%     Run-length encoding and decoding of vectors.
%
%     Encoding splits the vector X into runs of equal consecutive elements. B
%     holds the value of each run (class of X), N its length and I the index in
%     X at which it starts (double). With a second input S of class char (its
%     content is not read, '' will do) the lengths are uint8 and a run longer
%     than 255 elements is written as several runs of 255 followed by one of the
%     rest.
%
%     Decoding repeats each B(i) N(i) times. N is double (integers >= 0) or
%     uint8 and has as many elements as B; its shape does not matter.
%
%     X and B are row or column vectors of any numeric class, logical or char;
%     real or complex; full. Elements are compared by their stored bits: NaNs
%     with the same bits form one run, 0 and -0 are different, int64 values
%     beyond 2^53 are exact. Complex data are coded with both parts.
%
%     S is any char array: encode with uint8 lengths. N holds double or uint8
%     lengths, real and full.
%
%     All outputs have the orientation of X (or of B when decoding): a column
%     when it has more rows than columns, otherwise a row; a single run gives
%     1x1 outputs, which decode as a row. An empty X gives 0x0 outputs of the
%     classes above.
%
%     Examples:
%       [B, N, I] = Repcode ([1 1 2 2 2 1])
%       % B = [1 2 1], N = [2 3 1], I = [1 3 6]
%       X = Repcode ('ab', [2 1])             % X = 'aab'
%
%     Errors (identifier Varnok:Repcode:REASON):
%       BadNInput        no input or more than 2 inputs
%       BadTypeInput2    2nd input not double, uint8 or char; or a sparse or
%                        complex N
%       BadNOutput       more than 3 outputs encoding, more than 1 decoding
%       BadTypeInput1    data not numeric, logical or char; sparse data
%       BadSizeInput1    data not a row or column vector
%       BadInputLength   B and N have different numbers of elements
%       BadCounterValue  a double length that is not an integer >= 0 (NaN
%                        included)
%       InfiniteCounter  the sum of the lengths is infinite
%       CounterTooLarge  the sum of the lengths exceeds 2147483647
%       MemoryExhausted  an output cannot be made
%
%     Large inputs are split over the CPUs the process may use (its CPU
%     affinity); OMP_NUM_THREADS, or maxNumCompThreads in MATLAB, limits the
%     number of threads. Results are identical for any number of threads.
%
%     See also: diff, find, repelem.

%!assert (Repcode ([]), [])
%!test
%! [b, n, i] = Repcode (int8 ([]));
%! assert (b, int8 ([]));
%! assert (size (b), [0 0]);
%! assert (n, zeros (0, 0));
%! assert (i, zeros (0, 0));
%!test
%! [b, n] = Repcode (zeros (1, 0, "int16"), "x");
%! assert (b, zeros (0, 0, "int16"));
%! assert (n, zeros (0, 0, "uint8"));
%!test
%! [b, n, i] = Repcode ([1 1 2 2 2 1]);
%! assert ({b, n, i}, {[1 2 1], [2 3 1], [1 3 6]});
%! [b, n, i] = Repcode ([1 1 2 2 2 1]');
%! assert ({b, n, i}, {[1 2 1]', [2 3 1]', [1 3 6]'});
%!test
%! [b, n, i] = Repcode (5);
%! assert ({b, n, i}, {5, 1, 1});
%!test
%! [b, n, i] = Repcode (zeros (1, 600), "");
%! assert ({b, n, i}, {[0 0 0], uint8([255 255 90]), [1 256 511]});
%! [~, n] = Repcode (zeros (1, 256), "");
%! assert (n, uint8 ([255 1]));
%! [~, n] = Repcode (zeros (255, 1), "");
%! assert (n, uint8 (255));
%!test
%! [b, n] = Repcode ([NaN NaN 0 -0]);
%! assert (n, [2 1 1]);
%! assert (typecast (b, "uint64"), typecast ([NaN 0 -0], "uint64"));
%!test
%! [b, n] = Repcode (single ([0 -0 -0]));
%! assert (n, [1 2]);
%!test
%! x = int64 ([9007199254740992 9007199254740992]) + int64 ([0 1]);
%! [b, n] = Repcode (x);
%! assert (b, x);
%! assert (n, [1 1]);
%!test
%! [b, n] = Repcode ("aab");
%! assert ({b, n}, {"ab", [2 1]});
%! assert (Repcode ("ab", [2 1]), "aab");
%!test
%! [b, n] = Repcode ([1+2i 1+2i 1+3i]);
%! assert ({b, n}, {[1+2i 1+3i], [2 1]});
%! assert (Repcode (b, n), [1+2i 1+2i 1+3i]);
%!assert (Repcode ([1 2], [0 0]), zeros (1, 0))
%!assert (Repcode ([1; 2], [0 0]), zeros (0, 1))
%!assert (Repcode ([1 2], uint8 ([3 0])), [1 1 1])
%!assert (Repcode ([1 2], [1; 2]), [1 2 2])
%!assert (Repcode (true, 3), [true true true])
%!## What decoding the encoding of x gives: x itself, or x as a row when it was one run.
%!function y = decoded (x, b)
%!  y = x;
%!  if (isscalar (b))
%!    y = x(:).';
%!  endif
%!endfunction
%!test
%! ## Random vectors with runs, every class, both counter classes and orientations: decoding
%! ## the encoding gives the vector back bit for bit, and the runs agree with diff/find.
%! classes = {"double", "single", "int8", "uint8", "int16", "uint16", "int32", "uint32", ...
%!            "int64", "uint64", "logical", "char"};
%! for c = 1:numel (classes)
%!   for trial = 1:6
%!     runs = randi (6, 1, randi (30));
%!     lens = randi (300, size (runs));
%!     x = repelem (runs, lens);
%!     switch (classes{c})
%!       case "logical", x = logical (mod (x, 2));
%!       case "char",    x = char (x + 64);
%!       otherwise,      x = cast (x, classes{c});
%!     endswitch
%!     if (mod (trial, 2)), x = x.'; endif
%!     [b, n, i] = Repcode (x);
%!     assert (Repcode (b, n), decoded (x, b));
%!     xs = x(:);
%!     starts = find ([true; diff(double (xs)) != 0]);
%!     assert (i(:), starts);
%!     assert (n(:), diff ([starts; numel(x) + 1]));
%!     assert (b(:), xs(starts));
%!     [b8, n8] = Repcode (x, "");
%!     assert (Repcode (b8, n8), decoded (x, b8));
%!     assert (all (n8 <= 255) && all (n8 > 0));
%!   endfor
%! endfor
%!test
%! ## Floating-point bits: NaN payloads, -0 and Inf survive a round trip.
%! bits = uint64 ([0x7FF8000000000001 0x7FF8000000000001 0xFFF8000000000000 0x8000000000000000 0 0x7FF0000000000000]);
%! x = typecast (bits, "double");
%! [b, n] = Repcode (x);
%! assert (n, [2 1 1 1 1]);
%! assert (typecast (Repcode (b, n), "uint64"), bits);
%!error id=Varnok:Repcode:BadNInput Repcode ()
%!error id=Varnok:Repcode:BadNInput Repcode (1, 2, 3)
%!error id=Varnok:Repcode:BadTypeInput2 Repcode (1, int8 (1))
%!error id=Varnok:Repcode:BadTypeInput2 Repcode (1, {})
%!error id=Varnok:Repcode:BadTypeInput2 Repcode ([1 2], sparse ([1 1]))
%!error id=Varnok:Repcode:BadTypeInput2 Repcode ([1 2], [1+i 1])
%!error id=Varnok:Repcode:BadNOutput [a, b, c, d] = Repcode (1)
%!error id=Varnok:Repcode:BadNOutput [a, b] = Repcode (1, 1)
%!error id=Varnok:Repcode:BadTypeInput1 Repcode ({1})
%!error id=Varnok:Repcode:BadTypeInput1 Repcode (struct ("a", 1))
%!error id=Varnok:Repcode:BadTypeInput1 Repcode (sparse ([1 0 1]))
%!error id=Varnok:Repcode:BadSizeInput1 Repcode (zeros (2, 2))
%!error id=Varnok:Repcode:BadSizeInput1 Repcode (zeros (1, 1, 3))
%!error id=Varnok:Repcode:BadInputLength Repcode ([1 2], [1 2 3])
%!error id=Varnok:Repcode:BadCounterValue Repcode ([1 2], [1.5 1])
%!error id=Varnok:Repcode:BadCounterValue Repcode ([1 2], [-1 2])
%!error id=Varnok:Repcode:BadCounterValue Repcode ([1 2], [NaN 2])
%!error id=Varnok:Repcode:InfiniteCounter Repcode ([1 2], [Inf 1])
%!error id=Varnok:Repcode:CounterTooLarge Repcode ([1 2], [2147483647 1])
%!test
%! ## The messages survive the host; Octave puts the function's name in front.
%! msg = "";
%! try
%!   Repcode ([1 2], [1.5 1]);
%! catch err
%!   msg = err.message;
%! end_try_catch
%! assert (regexprep (msg, "^Repcode: ", ""), "*** Repcode[mex]: Counter must be integer >= 0.");

%!test
%! ## A large decode or encode runs on several threads; with OMP_NUM_THREADS=1 on one, to the
%! ## same bits.
%! b = rand (1, 1e5);
%! b(3:7:end) = -0;
%! b(5:11:end) = typecast (uint32 ([0xABC 0x7FF80000]), "double");
%! n = randi ([0 40], 1, 1e5);
%! old = getenv ("OMP_NUM_THREADS");
%! unwind_protect
%!   unsetenv ("OMP_NUM_THREADS");
%!   x = Repcode (b, n);
%!   x8 = Repcode (int8 (b * 100), uint8 (n * 6));
%!   [B, N, I] = Repcode (x);
%!   [B8, N8, I8] = Repcode (x8', "");
%!   setenv ("OMP_NUM_THREADS", "1");
%!   x1 = Repcode (b, n);
%!   x81 = Repcode (int8 (b * 100), uint8 (n * 6));
%!   [B1, N1, I1] = Repcode (x);
%!   [B81, N81, I81] = Repcode (x8', "");
%! unwind_protect_cleanup
%!   if (isempty (old))
%!     unsetenv ("OMP_NUM_THREADS");
%!   else
%!     setenv ("OMP_NUM_THREADS", old);
%!   endif
%! end_unwind_protect
%! assert (typecast (x, "uint64"), typecast (repelem (b, n), "uint64"));
%! assert (typecast (x1, "uint64"), typecast (x, "uint64"));
%! assert (x81, x8);
%! assert (x8, repelem (int8 (b * 100), n * 6));
%! assert (typecast (B, "uint64"), typecast (B1, "uint64"));
%! assert ({N, I}, {N1, I1});
%! assert ({B8, N8, I8}, {B81, N81, I81});
%! assert (repelem (B8, double (N8)), x8');

%!demo
%! x = [3 3 3 7 7 1 1 1 1];
%! [B, N, I] = Repcode (x)
%! X = Repcode (B, N)
%! y = repelem (randi (9, 1, 2e5), randi (5, 1, 2e5));
%! varnok_demo_compare ("Repcode run values", @() Repcode (y), @() y([true, diff(y) != 0]));
