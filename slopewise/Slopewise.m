% -- G = Slopewise (X)
% -- G = Slopewise (X, SPACING)
% -- G = Slopewise (X, SPACING, DIM)
% -- G = Slopewise (X, SPACING, DIM, METHOD)
%     First derivative of a real double array along one dimension.
%
%     Central differences at the interior points and one-sided first-order
%     differences at both ends, for a uniform spacing or for the coordinates of
%     the points along the dimension.
%
%     X is a full real double array of any size.
%
%     SPACING is a double. Empty or omitted: spacing 1. A scalar: the uniform
%     spacing. A vector (any shape) with one element per point along DIM: the
%     coordinates of the points; only the real parts are used. Sparse arrays are
%     refused.
%
%     DIM is the dimension to work along, a positive integer of any numeric
%     class. Empty or omitted: the first dimension whose length is not 1, so the
%     rows of a matrix (dimension 1). A dimension beyond the last (Inf included)
%     has one point, so G is all zeros.
%
%     METHOD is a string, used with coordinates only. A first character '2'
%     selects the three-point derivative of the parabola through each point and
%     its neighbours (exact for quadratics); any other string the central
%     difference over the coordinates.
%
%     G is a double array of X's size. Along a dimension of length 1 it is all
%     zeros. An empty X is returned as it is, without looking at the other
%     inputs.
%
%     The reciprocals of the spacings are computed once per call and the loops
%     multiply; with coordinates and a single vector the differences are divided
%     directly. Zero or repeated spacings give Inf or NaN without an error.
%
%     Examples:
%       Slopewise ([1 4 9 16 25])                  % [3 4 6 8 9]
%       Slopewise ([1 4 9 16 25], 2)               % [1.5 2 3 4 4.5]
%       Slopewise ([0 1 9], [0 1 3])               % [1 3 4]
%       Slopewise ([0 1 9], [0 1 3], [], '2nd')    % [1 2 4]
%
%     Errors (identifier, message):
%       Varnok:Slopewise:BadNInput
%         *** Slopewise[mex]: 1 or 4 inputs required.
%       Varnok:Slopewise:BadNOutput
%         *** Slopewise[mex]: 1 output allowed.
%       Varnok:Slopewise:BadTypeInput1
%         *** Slopewise[mex]: Input must be a full real double array.
%       Varnok:Slopewise:BadTypeInput2
%         *** Slopewise[mex]: 2nd input [Spacing] must be a DOUBLE.
%       Varnok:Slopewise:BadTypeInput3
%         *** Slopewise[mex]: 3rd input must be scalar index.
%       Varnok:Slopewise:BadSizeInput3
%         *** Slopewise[mex]: 3rd input [Dim] must be scalar index.
%       Varnok:Slopewise:BadValueInput3
%         *** Slopewise[mex]: Dimension must be a positive integer scalar.
%       Varnok:Slopewise:BadSizeInput2
%         *** Slopewise[mex]: 2nd input [Spacing] does not match the dimensions.
%       Varnok:Slopewise:BadTypeInput4
%         *** Slopewise[mex]: 4th input must be a string.
%       Varnok:Slopewise:NoMemory
%         *** Slopewise[mex]: No memory for Factor vector.
%         *** Slopewise[mex]: No memory for Factor vectors.
%
%     Compared with gradient: without DIM, Slopewise works along dimension 1 of
%     a matrix, where the first output of gradient is along dimension 2, so the
%     two differ on a matrix. Slopewise (M, H) equals the second output of
%     gradient (M, H), and Slopewise (M, H, 2) its first.
%
%     Large inputs are split over the CPUs the process may use (its CPU
%     affinity); OMP_NUM_THREADS, or maxNumCompThreads in MATLAB, limits the
%     number of threads. Results are identical for any number of threads.
%
%     See also: gradient, diff.

%!assert (Slopewise ([1 4 9 16 25]), [3 4 6 8 9])
%!assert (Slopewise ([1 4 9 16 25], 2), [1.5 2 3 4 4.5])
%!assert (Slopewise ([1; 4; 9; 16; 25]), [3; 4; 6; 8; 9])
%!assert (Slopewise ([1 4 9 16 25], [], []), [3 4 6 8 9])
%!assert (Slopewise ([1 4 9 16 25], 1, int8 (2)), [3 4 6 8 9])
%!assert (Slopewise ([1 4 9 16 25], 1, 1), zeros (1, 5))
%!assert (Slopewise (7), 0)
%!assert (Slopewise (magic (3), 1, 3), zeros (3))
%!assert (Slopewise (magic (3), 2, Inf), zeros (3))
%!assert (Slopewise ([1 4], 4), [0.75 0.75])
%!assert (Slopewise ([1 4], [1 5], 2, '2'), [0.75 0.75])
%!assert (Slopewise ([0 1 9], [0 1 3]), [1 3 4])
%!assert (Slopewise ([0 1 9], [0; 1; 3], [], '2'), [1 2 4])
%!assert (Slopewise ([0 1 9], [0 1 3], 2, '2nd'), [1 2 4])
%!assert (Slopewise ([0 1 9], [0 1 3], 2, 'x'), [1 3 4])
%!assert (Slopewise ([1 4 9 16 25], 2, [], '2'), [1.5 2 3 4 4.5])
%!assert (Slopewise ([1 2 4], 0), [Inf Inf Inf])
%!assert (Slopewise ([0 1 9; 0 2 18], [0 1 3], 2, '2'), [1 2 4; 2 4 8])
%!assert (size (Slopewise (ones (2, 3, 4), 1, 3)), [2 3 4])
%!assert (Slopewise (zeros (0, 3), 'bad', -1, 7), zeros (0, 3))
%!assert (Slopewise ([]), [])

## The uniform spacing agrees with Octave's gradient: exactly for spacings that are powers of
## two, where the reciprocals are exact, and otherwise to the rounding of one product against
## one quotient.
%!test
%! rand ("seed", 11);
%! randn ("seed", 11);
%! for n = [2 3 10 101]
%!   x = randn (1, n);
%!   assert (Slopewise (x), gradient (x));
%!   assert (Slopewise (x, 0.25), gradient (x, 0.25));
%!   h = 0.1 + rand ();
%!   tol = 4 * eps * max (abs (x)) / h;
%!   assert (Slopewise (x, h), gradient (x, h), tol);
%!   assert (Slopewise (x.', h), gradient (x.', h), tol);
%! endfor
%!test
%! rand ("seed", 12);
%! randn ("seed", 12);
%! for sz = {[4 5], [2 7], [9 3], [2 2]}
%!   A = randn (sz{1});
%!   h = 0.1 + rand ();
%!   [gx, gy] = gradient (A, 2, h);
%!   assert (Slopewise (A, 2, 2), gx);
%!   assert (Slopewise (A, h, 1), gy, 4 * eps * max (abs (A(:))) / h);
%! endfor
%!test
%! randn ("seed", 13);
%! A = randn (4, 3, 5);
%! [~, ~, gz] = gradient (A, 1, 1, 0.5);
%! assert (Slopewise (A, 0.5, 3), gz);

## The second-order method is exact for quadratics at unequal coordinates; the plain central
## difference is not.
%!test
%! s = cumsum ([0 0.5 1.5 0.25 2 1]);
%! x = 3 * s.^2 - s + 2;
%! g2 = Slopewise (x, s, 2, '2');
%! assert (g2(2:end-1), 6 * s(2:end-1) - 1, 1e-12);
%! g1 = Slopewise (x, s);
%! assert (max (abs (g1(2:end-1) - (6 * s(2:end-1) - 1))) > 0.1);
%! X = [x; 2 * x].';
%! G = Slopewise (X, s, 1, '2');
%! assert (G(2:end-1, :), [6 * s(2:end-1).' - 1, 12 * s(2:end-1).' - 2], 1e-12);

## Large calls split over threads; one thread (OMP_NUM_THREADS=1) gives the same bits, NaN
## payloads and signed zeros included, along the first dimension and beyond it.
%!test
%! randn ("seed", 14);
%! X = randn (1100, 600);
%! X(1:97:end) = NaN;
%! X(5:89:end) = -Inf;
%! X(7:61:end) = -0;
%! X(11:73:end) = typecast (uint64 (0x7ff8000000000bad), "double");
%! s = cumsum (0.1 + rand (1100, 1));
%! s(550) = s(549);
%! calls = {{X}, {X, 0.3, 2}, {X, s}, {X, s, 1, "2"}, {X(:), 0.5}, {X(:).', [], 2}};
%! old = getenv ("OMP_NUM_THREADS");
%! unwind_protect
%!   unsetenv ("OMP_NUM_THREADS");
%!   many = cellfun (@(c) Slopewise (c{:}), calls, "UniformOutput", false);
%!   setenv ("OMP_NUM_THREADS", "1");
%!   one = cellfun (@(c) Slopewise (c{:}), calls, "UniformOutput", false);
%! unwind_protect_cleanup
%!   if (isempty (old))
%!     unsetenv ("OMP_NUM_THREADS");
%!   else
%!     setenv ("OMP_NUM_THREADS", old);
%!   endif
%! end_unwind_protect
%! for k = 1:numel (calls)
%!   assert (isequal (typecast (many{k}(:), "uint64"), typecast (one{k}(:), "uint64")),
%!           "call %d differs on one thread", k);
%! endfor

%!function check_error (id, msg, varargin)
%!  try
%!    Slopewise (varargin{:});
%!    error ("check_error:none", "no error raised");
%!  catch err
%!    assert (err.identifier, id);
%!    assert (any (strcmp (err.message, {msg, ["Slopewise: " msg]})), err.message);
%!  end_try_catch
%!endfunction

%!test
%! check_error ("Varnok:Slopewise:BadNInput", "*** Slopewise[mex]: 1 or 4 inputs required.");
%! check_error ("Varnok:Slopewise:BadNInput", "*** Slopewise[mex]: 1 or 4 inputs required.", 1, 1, 1, '2', 1);
%! check_error ("Varnok:Slopewise:BadTypeInput1", "*** Slopewise[mex]: Input must be a full real double array.", single (1:3));
%! check_error ("Varnok:Slopewise:BadTypeInput1", "*** Slopewise[mex]: Input must be a full real double array.", [1 2i 3]);
%! check_error ("Varnok:Slopewise:BadTypeInput1", "*** Slopewise[mex]: Input must be a full real double array.", sparse ([1 0 3]));
%! check_error ("Varnok:Slopewise:BadTypeInput2", "*** Slopewise[mex]: 2nd input [Spacing] must be a DOUBLE.", 1:3, single (1));
%! check_error ("Varnok:Slopewise:BadTypeInput2", "*** Slopewise[mex]: 2nd input [Spacing] must be a DOUBLE.", 1:3, sparse (1:3));
%! check_error ("Varnok:Slopewise:BadTypeInput3", "*** Slopewise[mex]: 3rd input must be scalar index.", 1:3, 1, '2');
%! check_error ("Varnok:Slopewise:BadSizeInput3", "*** Slopewise[mex]: 3rd input [Dim] must be scalar index.", 1:3, 1, [1 2]);
%! check_error ("Varnok:Slopewise:BadValueInput3", "*** Slopewise[mex]: Dimension must be a positive integer scalar.", 1:3, 1, 0);
%! check_error ("Varnok:Slopewise:BadValueInput3", "*** Slopewise[mex]: Dimension must be a positive integer scalar.", 1:3, 1, 1.5);
%! check_error ("Varnok:Slopewise:BadValueInput3", "*** Slopewise[mex]: Dimension must be a positive integer scalar.", 1:3, 1, NaN);
%! check_error ("Varnok:Slopewise:BadSizeInput2", "*** Slopewise[mex]: 2nd input [Spacing] does not match the dimensions.", ones (4, 2), [1 2 3]);
%! check_error ("Varnok:Slopewise:BadSizeInput2", "*** Slopewise[mex]: 2nd input [Spacing] does not match the dimensions.", ones (3), [1 2 3], 3);
%! check_error ("Varnok:Slopewise:BadSizeInput2", "*** Slopewise[mex]: 2nd input [Spacing] does not match the dimensions.", ones (3), [1 2], Inf);
%! check_error ("Varnok:Slopewise:BadTypeInput4", "*** Slopewise[mex]: 4th input must be a string.", 1:3, 1, 2, 2);
%! check_error ("Varnok:Slopewise:BadTypeInput4", "*** Slopewise[mex]: 4th input must be a string.", 1:3, 1, 2, '');

%!error id=Varnok:Slopewise:BadNInput Slopewise ()
%!error id=Varnok:Slopewise:BadNOutput [a, b] = Slopewise (1:3)
%!error id=Varnok:Slopewise:BadTypeInput1 Slopewise (int8 (1:3))
%!error id=Varnok:Slopewise:BadTypeInput2 Slopewise (1:3, '1')
%!error id=Varnok:Slopewise:BadTypeInput3 Slopewise (1:3, 1, true)
%!error id=Varnok:Slopewise:BadSizeInput3 Slopewise (1:3, 1, [2 2])
%!error id=Varnok:Slopewise:BadValueInput3 Slopewise (1:3, 1, -1)
%!error id=Varnok:Slopewise:BadSizeInput2 Slopewise (1:4, [1 2 3])
%!error id=Varnok:Slopewise:BadTypeInput4 Slopewise (1:3, 1, 2, {'2'})

%!demo
%! t = linspace (0, 2*pi, 1e6);
%! y = sin (t);
%! h = t(2) - t(1);
%! g = Slopewise (y, h);
%! printf ("largest error against cos inside: %.3g\n", max (abs (g(2:end-1) - cos (t(2:end-1)))));
%! varnok_demo_compare ("Slopewise(y, h) vs gradient(y, h)", @() Slopewise (y, h), @() gradient (y, h));
