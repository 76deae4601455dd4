% -- Y = Warpframe (X, A, B, N)
% -- Y = Warpframe (X, T)
%     Linear interpolation of the columns of an array at new row positions.
%
%     Every column of X is resampled at frames: fractional row positions counted
%     from 1. A frame t with integer part k and fraction f takes (1 - f) * X(k)
%     + f * X(k+1), and X(M) itself on the last row M.
%
%     X is a real double array; M is its number of rows, and its other
%     dimensions count the columns. A matrix with one row and several columns is
%     taken as one column.
%
%     A, B and N are numeric scalars of any class: N frames equally spaced from
%     row A to row B. N must be a whole number (at most 2147483647); N < 1 or A
%     > B give an empty result. 1 <= A and B <= M are required. With N = 1 the
%     one frame is A. The positions are reached by adding the step (B - A) / (N
%     - 1) to an accumulated fraction, not by recomputing A + j * step, so the
%     last frame may differ from B by rounding; a whole start and step copy rows
%     without arithmetic.
%
%     T holds the frames, any real numeric array (full, any class; read in
%     storage order). They need not be ascending; each must satisfy 1 <= T(j) <=
%     M. An empty T gives [].
%
%     Y is a double array with one row per frame: N-by-columns for a matrix X,
%     1-by-N for a row X, and X's dimensions with the first replaced by N for
%     more dimensions. An empty frame set gives a 0-by-0 result.
%
%     Examples:
%       Warpframe ((1:5)', 1, 3, 5)       % [1; 1.5; 2; 2.5; 3]
%       Warpframe ((1:5)', [3 1 2.5])     % [3; 1; 2.5]
%       Warpframe ([1:5; 11:15]', 1.25, 4.75, 3)
%       % [1.25 11.25; 3 13; 4.75 14.75]
%
%     Errors (identifier, message):
%       Varnok:Warpframe:BadNOutput
%         Warpframe[mex]: 1 output allowed.
%       Varnok:Warpframe:BadNInput
%         Warpframe[mex]: 2 or 4 inputs required.
%       Varnok:Warpframe:BadInputClass
%         Warpframe[mex]: Input array must be a real matrix.
%       Varnok:Warpframe:BadFrames
%         Warpframe[mex]: 3 numeric scalars required to specify frames.
%         Warpframe[mex]: The number of frames must be integer.
%         Warpframe[mex]: The number of frames is too large.
%         Warpframe[mex]: Frames must be a full numeric array.
%       Varnok:Warpframe:OutOfRange
%         Warpframe[mex]: Interpolation frames out of range.
%       Varnok:Warpframe:noMemory
%         Warpframe[mex]: Cannot get memory for dimensions of output.
%       Varnok:Warpframe:NoMemory
%         Warpframe[mex]: Cannot get memory for index list.
%         Warpframe[mex]: Cannot get memory for fractions list.
%
%     Large inputs are split over the CPUs the process may use (its CPU
%     affinity); OMP_NUM_THREADS, or maxNumCompThreads in MATLAB, limits the
%     number of threads. Results are identical for any number of threads.
%
%     See also: interp1.

%!shared x
%! x = (1:5)';
%!assert (Warpframe (x, 1, 3, 5), [1; 1.5; 2; 2.5; 3])
%!assert (Warpframe (x, 1, 5, 3), [1; 3; 5])
%!assert (Warpframe (x, 1.5, 5, 3), [1.5; 3.25; 5])
%!assert (Warpframe (x.', 1, 3, 5), [1 1.5 2 2.5 3])
%!assert (Warpframe (x, 3, 3, 3), [3; 3; 3])
%!assert (Warpframe (x, 2.5, 2.5, 3), [2.5; 2.5; 2.5])
%!assert (Warpframe (x, 2.5, 4, 1), 2.5)
%!assert (Warpframe (x, 1, 2, 11), (1:0.1:2)', 4 * eps)
%!assert (Warpframe (x, 1, 2, 11)(end), 2)
%!assert (Warpframe (x, 1, 3, 0), zeros (0, 0))
%!assert (Warpframe (x, 4, 2, 3), zeros (0, 0))
%!assert (Warpframe (x, 40, 2, Inf), zeros (0, 0))
%!assert (Warpframe ([x, x + 10], 1.25, 4.75, 3), [1.25 11.25; 3 13; 4.75 14.75])
%!assert (Warpframe (x, int8 (1), uint16 (5), single (3)), [1; 3; 5])
%!assert (Warpframe (x, []), zeros (0, 0))
%!assert (Warpframe (x, [1 2.5 5]), [1; 2.5; 5])
%!assert (Warpframe (x, [3 1 2]), [3; 1; 2])
%!assert (Warpframe (x, 5), 5)
%!assert (Warpframe (x, int32 ([5 1 3])), [5; 1; 3])
%!assert (Warpframe (x, single ([2.5 1.25])), [2.5; 1.25])
%!assert (Warpframe (x.', [1 2.5 5]), [1 2.5 5])
%!assert (Warpframe (7, [1 1]), [7; 7])
%!assert (size (Warpframe (reshape (1:20, 5, 2, 2), [1 2.5 5])), [3 2 2])
%!assert (size (Warpframe (reshape (1:20, 5, 2, 2), 1, 5, 3)), [3 2 2])
%!assert (Warpframe (reshape (1:20, 5, 2, 2), 1, 5, 3), reshape (1:20, 5, 2, 2)([1 3 5], :, :))
%!assert (size (Warpframe (zeros (5, 0), [1 2])), [2 0])
%!assert (size (Warpframe (zeros (5, 0, 2), 1, 5, 3)), [3 0 2])

## Against Octave's linear interp1 on the same frames: equal to rounding (interp1 forms each
## value in another way). The series against linspace frames: close, as the accumulated
## fraction drifts from the recomputed positions by rounding.
%!test
%! rand ("seed", 5);
%! randn ("seed", 5);
%! for M = [2 3 17 100]
%!   X = randn (M, 4);
%!   T = 1 + (M - 1) * rand (25, 1);
%!   T([1 2]) = [1 M];
%!   tol = 4 * eps * max (abs (X(:)));
%!   assert (Warpframe (X, T), interp1 (X, T), tol);
%!   assert (Warpframe (X(:, 1), T), interp1 (X(:, 1), T), tol);
%!   a = 1 + rand ();
%!   b = M - rand ();
%!   if (a <= b)
%!     assert (Warpframe (X, a, b, 33), interp1 (X, linspace (a, b, 33).'), 1e-12);
%!   endif
%! endfor

## Large calls split over threads; one thread (OMP_NUM_THREADS=1) gives the same bits, NaN
## payloads and signed zeros included, in both forms and with one or several columns.
%!test
%! randn ("seed", 15);
%! rand ("seed", 15);
%! X = randn (300000, 3);
%! X(1:97:end) = NaN;
%! X(5:89:end) = -Inf;
%! X(7:61:end) = -0;
%! X(11:73:end) = typecast (uint64 (0x7ff8000000000bad), "double");
%! T = 1 + 299999 * rand (1, 700000);
%! T(1:1000:end) = round (T(1:1000:end));
%! T(end) = 300000;
%! calls = {{X(:, 1), T}, {X, T(1:300000)}, {X(:, 1), int32(T)}, {X(:, 1), 1, 300000, 770001}};
%! calls(end+1:end+3) = {{X, 2.5, 299000.25, 400001}, {X(:, 1).', 1, 300000, 600000}, {X, 4, 200002, 199999}};
%! old = getenv ("OMP_NUM_THREADS");
%! unwind_protect
%!   unsetenv ("OMP_NUM_THREADS");
%!   many = cellfun (@(c) Warpframe (c{:}), calls, "UniformOutput", false);
%!   setenv ("OMP_NUM_THREADS", "1");
%!   one = cellfun (@(c) Warpframe (c{:}), calls, "UniformOutput", false);
%! unwind_protect_cleanup
%!   if (isempty (old))
%!     unsetenv ("OMP_NUM_THREADS");
%!   else
%!     setenv ("OMP_NUM_THREADS", old);
%!   endif
%! end_unwind_protect
%! for k = 1:numel (calls)
%!   assert (size (many{k}), size (one{k}));
%!   assert (isequal (typecast (many{k}(:), "uint64"), typecast (one{k}(:), "uint64")),
%!           "call %d differs on one thread", k);
%! endfor

%!function check_error (id, msg, varargin)
%!  try
%!    Warpframe (varargin{:});
%!    error ("check_error:none", "no error raised");
%!  catch err
%!    assert (err.identifier, id);
%!    assert (any (strcmp (err.message, {msg, ["Warpframe: " msg]})), err.message);
%!  end_try_catch
%!endfunction

%!test
%! x = (1:5)';
%! check_error ("Varnok:Warpframe:BadNInput", "Warpframe[mex]: 2 or 4 inputs required.");
%! check_error ("Varnok:Warpframe:BadNInput", "Warpframe[mex]: 2 or 4 inputs required.", x);
%! check_error ("Varnok:Warpframe:BadNInput", "Warpframe[mex]: 2 or 4 inputs required.", x, 1, 2);
%! check_error ("Varnok:Warpframe:BadNInput", "Warpframe[mex]: 2 or 4 inputs required.", x, 1, 2, 3, 4);
%! check_error ("Varnok:Warpframe:BadInputClass", "Warpframe[mex]: Input array must be a real matrix.", single (x), 1);
%! check_error ("Varnok:Warpframe:BadInputClass", "Warpframe[mex]: Input array must be a real matrix.", x + 1i, 1);
%! check_error ("Varnok:Warpframe:BadInputClass", "Warpframe[mex]: Input array must be a real matrix.", sparse (x), 1);
%! check_error ("Varnok:Warpframe:BadFrames", "Warpframe[mex]: 3 numeric scalars required to specify frames.", x, [1 2], 3, 3);
%! check_error ("Varnok:Warpframe:BadFrames", "Warpframe[mex]: 3 numeric scalars required to specify frames.", x, '1', 3, 3);
%! check_error ("Varnok:Warpframe:BadFrames", "Warpframe[mex]: The number of frames must be integer.", x, 1, 3, 2.5);
%! check_error ("Varnok:Warpframe:BadFrames", "Warpframe[mex]: The number of frames must be integer.", x, 1, 3, NaN);
%! check_error ("Varnok:Warpframe:BadFrames", "Warpframe[mex]: The number of frames is too large.", x, 1, 3, Inf);
%! check_error ("Varnok:Warpframe:BadFrames", "Warpframe[mex]: The number of frames is too large.", x, 1, 3, 2^31);
%! check_error ("Varnok:Warpframe:BadFrames", "Warpframe[mex]: Frames must be a full numeric array.", x, 'a');
%! check_error ("Varnok:Warpframe:BadFrames", "Warpframe[mex]: Frames must be a full numeric array.", x, true);
%! check_error ("Varnok:Warpframe:BadFrames", "Warpframe[mex]: Frames must be a full numeric array.", x, sparse ([1 2]));
%! check_error ("Varnok:Warpframe:OutOfRange", "Warpframe[mex]: Interpolation frames out of range.", x, 0.5, 3, 3);
%! check_error ("Varnok:Warpframe:OutOfRange", "Warpframe[mex]: Interpolation frames out of range.", x, 1, 5.5, 3);
%! check_error ("Varnok:Warpframe:OutOfRange", "Warpframe[mex]: Interpolation frames out of range.", x, NaN, 3, 3);
%! check_error ("Varnok:Warpframe:OutOfRange", "Warpframe[mex]: Interpolation frames out of range.", x, [0.5 2]);
%! check_error ("Varnok:Warpframe:OutOfRange", "Warpframe[mex]: Interpolation frames out of range.", x, [2 NaN]);

%!error id=Varnok:Warpframe:BadNOutput [a, b] = Warpframe ((1:5)', [1 2])
%!error id=Varnok:Warpframe:BadNInput Warpframe ()
%!error id=Varnok:Warpframe:BadInputClass Warpframe (int8 (1:5), [1 2])
%!error id=Varnok:Warpframe:BadFrames Warpframe ((1:5)', 1, 3, 2.5)
%!error id=Varnok:Warpframe:BadFrames Warpframe ((1:5)', {1})
%!error id=Varnok:Warpframe:OutOfRange Warpframe ((1:5)', [0.5 2])

%!demo
%! t = linspace (0, 1, 44100).';
%! X = [sin(2*pi*440*t), cos(2*pi*440*t)];
%! Y = Warpframe (X, 1, rows (X), 48000);
%! printf ("%d rows resampled to %d, first frames: %s\n", rows (X), rows (Y), mat2str (Y(1:3, 1).', 4));
%! T = linspace (1, rows (X), 48000).';
%! varnok_demo_compare ("Warpframe(X, T) vs interp1(X, T)", @() Warpframe (X, T), @() interp1 (X, T));
