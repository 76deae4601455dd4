% -- EXCEEDS = Limitscan (X, LO, HI)
% -- [EXCEEDS, INDEX] = Limitscan (X, LO, HI, KEY1, KEY2, ...)
%     Test whether any element of an array lies outside a range.
%
%     Scans X in storage order and stops at the first element outside the range
%     LO to HI, so it is far cheaper than any (X < LO | X > HI), which builds a
%     mask of the whole array.
%
%     X is an array of class double, single, int8, uint8, int16, uint16, int32,
%     uint32, int64, uint64 or char. Real parts of a complex array are read. A
%     sparse X is scanned as its full form: elements not stored are zeros.
%
%     LO and HI are one-element arrays of the class of X. They are swapped when
%     LO > HI. Elements and limits are compared in the class's own type: 64-bit
%     integers exactly, single data in single precision.
%
%     The keys are char arrays; only the first character counts, case-sensitive,
%     and an empty key is ignored:
%       'a'  compare abs (X) (signed and float classes only; the most negative
%            integer stays itself, so abs (int8 (-128)) is -128),
%       'e'  exclusive: an element equal to a limit is outside,
%       'f'  finite: an outside element that is +-Inf does not count (float
%            classes only).
%     Words such as 'exclusive' or 'finite' act as their first letter.
%
%     EXCEEDS is a logical scalar, true when an element lies outside. INDEX is
%     the linear index (double) of the first element outside, 0 if none.
%
%     NaN is never outside, and a NaN limit never makes an element outside, so a
%     NaN in LO leaves only HI acting.
%
%     Examples:
%       [e, k] = Limitscan ([1 5 -7], 0, 3)      % true, 2
%       [e, k] = Limitscan ([Inf 5], 0, 2, 'f')  % true, 2
%
%     Errors (identifier, message):
%       Varnok:Limitscan:BadNInput
%         *** Limitscan[mex]: 3 inputs required.
%       Varnok:Limitscan:BadNOutput
%         *** Limitscan[mex]: 2 outputs allowed.
%       Varnok:Limitscan:BadInput_Control
%         *** Limitscan[mex]: Control key must be a CHAR.
%         *** Limitscan[mex]: Control key is not a, e or f.
%       Varnok:Limitscan:LimitsNotScalar
%         *** Limitscan[mex]: Limits must be scalar.
%       Varnok:Limitscan:MixedClasses
%         *** Limitscan[mex]: Limits and array must be the same type.
%       Varnok:Limitscan:BadClass
%         *** Limitscan[mex]: Class not accepted: CLASS
%
%     Large inputs are split over the CPUs the process may use (its CPU
%     affinity); OMP_NUM_THREADS, or maxNumCompThreads in MATLAB, limits the
%     number of threads. Results are identical for any number of threads.
%
%     See also: any, Seekval.

%!function check_error (f, id, msg)
%!  try
%!    f ();
%!  catch e
%!    assert (e.identifier, id);
%!    assert (regexprep (e.message, '^Limitscan: ', ''), msg);
%!    return;
%!  end_try_catch
%!  error ("no error raised; expected %s", id);
%!endfunction

%!function [e, k] = reference (x, lo, hi, a, excl, fin)
%!  if (lo > hi)
%!    [lo, hi] = deal (hi, lo);
%!  endif
%!  x = x(:);
%!  v = x;
%!  if (a && (isfloat (x) || intmin (class (x)) < 0))
%!    v = abs (x);
%!    if (isinteger (x))
%!      v(x == intmin (class (x))) = intmin (class (x));
%!    endif
%!  endif
%!  if (excl)
%!    out = v <= lo | v >= hi;
%!  else
%!    out = v < lo | v > hi;
%!  endif
%!  if (fin && isfloat (x))
%!    out &= ! isinf (x);
%!  endif
%!  k = find (out, 1);
%!  if (isempty (k))
%!    k = 0;
%!  endif
%!  e = k != 0;
%!endfunction

%!test
%! [e, k] = Limitscan ([1 2 3], 1, 3);
%! assert (e, false); assert (k, 0);
%! [e, k] = Limitscan ([1 2 3], 1, 3, 'e');
%! assert (e, true); assert (k, 1);
%!test
%! [e, k] = Limitscan ([1 5 -7], 3, 0);
%! assert ([e k], [1 2]);
%! assert (islogical (e));
%!test
%! [e, k] = Limitscan ([NaN 1], 0, 2); assert ([e k], [0 0]);
%! [e, k] = Limitscan ([1 2], NaN, 1.5); assert ([e k], [1 2]);
%!test
%! [e, k] = Limitscan ([Inf 5], 0, 2); assert ([e k], [1 1]);
%! [e, k] = Limitscan ([Inf 5], 0, 2, 'f'); assert ([e k], [1 2]);
%! [e, k] = Limitscan ([Inf -Inf], 0, 2, 'f'); assert ([e k], [0 0]);
%!test
%! [e, k] = Limitscan ([-3 1], -2, 2, 'a'); assert ([e k], [1 1]);
%! assert (Limitscan (uint8 (200), uint8 (0), uint8 (100), 'a'), true);
%! [e, k] = Limitscan (int8 (-128), int8 (-128), int8 (127), 'a'); assert ([e k], [0 0]);
%!assert (Limitscan (intmax ('int64'), int64 (0), intmax ('int64') - 1), true)
%!assert (Limitscan (uint64 (2^53) + 1, uint64 (0), uint64 (2^53)), true)
%!test
%! [e, k] = Limitscan ([], 0, 1); assert ([e k], [0 0]);
%! [e, k] = Limitscan ([1 2 3], 1, 3, ''); assert ([e k], [0 0]);
%! [e, k] = Limitscan ([1 2 3], 1, 3, 'exclusive'); assert ([e k], [1 1]);
%! [e, k] = Limitscan ([-2 2], 0, 2, 'a', 'f', 'a', 'e'); assert ([e k], [1 1]);
%!test
%! ## char is compared as unsigned codes, whatever width the host stores it in
%! [e, k] = Limitscan ('abz', 'a', 'y'); assert ([e k], [1 3]);
%!test
%! ## a sparse array counts its unstored elements as zeros
%! [e, k] = Limitscan (sparse ([2 0 0 3]), 1, 4); assert ([e k], [1 2]);
%! [e, k] = Limitscan (sparse ([2 0 0 9]), -1, 4); assert ([e k], [1 4]);
%! [e, k] = Limitscan (sparse (3, 3), 0, 1, 'e'); assert ([e k], [1 1]);
%!test
%! ## against a mask built by Octave, for every class and key combination
%! classes = {'double', 'single', 'int8', 'uint8', 'int16', 'uint16', 'int32', ...
%!            'uint32', 'int64', 'uint64'};
%! rand ('seed', 1);
%! for c = 1:numel (classes)
%!   cls = classes{c};
%!   for t = 1:40
%!     x = cast (round (randn (1, 50) * 8), cls);
%!     if (isfloat (x))
%!       x(randi (50, 1, 3)) = [NaN Inf -Inf];
%!       x(randi (50)) = -0;
%!     endif
%!     lo = cast (round (randn * 8), cls);
%!     hi = cast (round (randn * 8), cls);
%!     for keys = 0:7
%!       args = {'a', 'e', 'f'}(logical (bitget (keys, 1:3)));
%!       [e, k] = Limitscan (x, lo, hi, args{:});
%!       [e0, k0] = reference (x, lo, hi, bitget (keys, 1), bitget (keys, 2), bitget (keys, 3));
%!       if (! isequal ([e k], [e0 k0]))
%!         error ('%s, keys %d: [%d %d] instead of [%d %d]', cls, keys, e, k, e0, k0);
%!       endif
%!     endfor
%!   endfor
%! endfor
%!test
%! ## 64-bit integers beyond 2^53, where doubles cannot tell neighbours apart
%! x = intmax ('int64') - int64 ([5 4 3 2 1 0]);
%! [e, k] = Limitscan (x, intmin ('int64'), intmax ('int64') - 2); assert ([e k], [1 5]);
%! x = uint64 (2^53) + uint64 ([0 0 1]);
%! [e, k] = Limitscan (x, uint64 (0), uint64 (2^53)); assert ([e k], [1 3]);
%!test
%! ## a large array scanned on all threads and on one gives the first element outside
%! x = rand (4e6 + 3, 1);
%! x(1:7:end) = NaN;
%! x32 = single (x);
%! x16 = int16 (x * 100);
%! saved = getenv ('OMP_NUM_THREADS');
%! unwind_protect
%!   for at = {[], 1, 2e6, [3e6 + 1, 1e6 + 5], numel(x)}
%!     y = x; y(at{1}) = 2;
%!     y32 = x32; y32(at{1}) = Inf;
%!     y16 = x16; y16(at{1}) = -3;
%!     unsetenv ('OMP_NUM_THREADS');
%!     [e, k] = Limitscan (y, 0, 1);
%!     [e32, k32] = Limitscan (y32, single (0), single (1), 'e');
%!     [e32f, k32f] = Limitscan (y32, single (0), single (1), 'f');
%!     [e16, k16] = Limitscan (y16, int16 (0), int16 (100));
%!     setenv ('OMP_NUM_THREADS', '1');
%!     assert ({e, k}, nthargout (1:2, @Limitscan, y, 0, 1));
%!     assert ({e32, k32}, nthargout (1:2, @Limitscan, y32, single (0), single (1), 'e'));
%!     assert ({e32f, k32f}, nthargout (1:2, @Limitscan, y32, single (0), single (1), 'f'));
%!     assert ({e16, k16}, nthargout (1:2, @Limitscan, y16, int16 (0), int16 (100)));
%!     first = min ([at{1}, Inf]);
%!     if (isinf (first))
%!       first = 0;
%!     endif
%!     assert ([e k], [first != 0, first]);
%!     assert ([e16 k16], [first != 0, first]);
%!     assert ([e32f k32f], [false 0]);
%!   endfor
%! unwind_protect_cleanup
%!   if (isempty (saved))
%!     unsetenv ('OMP_NUM_THREADS');
%!   else
%!     setenv ('OMP_NUM_THREADS', saved);
%!   endif
%! end_unwind_protect

%!test check_error (@() Limitscan (1:3, 0), 'Varnok:Limitscan:BadNInput', '*** Limitscan[mex]: 3 inputs required.')
%!function three_outputs ()
%!  [a, b, c] = Limitscan (1, 0, 2);
%!endfunction
%!test check_error (@three_outputs, 'Varnok:Limitscan:BadNOutput', '*** Limitscan[mex]: 2 outputs allowed.')
%!test check_error (@() Limitscan (1, 0, 2, 5), 'Varnok:Limitscan:BadInput_Control', '*** Limitscan[mex]: Control key must be a CHAR.')
%!test check_error (@() Limitscan (1, 0, 2, 'A'), 'Varnok:Limitscan:BadInput_Control', '*** Limitscan[mex]: Control key is not a, e or f.')
%!test check_error (@() Limitscan (1, 0, 2, 'x'), 'Varnok:Limitscan:BadInput_Control', '*** Limitscan[mex]: Control key is not a, e or f.')
%!test check_error (@() Limitscan (1:3, [0 1], 3), 'Varnok:Limitscan:LimitsNotScalar', '*** Limitscan[mex]: Limits must be scalar.')
%!test check_error (@() Limitscan ([], 0, [1 2]), 'Varnok:Limitscan:LimitsNotScalar', '*** Limitscan[mex]: Limits must be scalar.')
%!test check_error (@() Limitscan (single (1), 0, 2), 'Varnok:Limitscan:MixedClasses', '*** Limitscan[mex]: Limits and array must be the same type.')
%!test check_error (@() Limitscan (true, false, true), 'Varnok:Limitscan:BadClass', '*** Limitscan[mex]: Class not accepted: logical')
%!test check_error (@() Limitscan ({1}, {0}, {2}), 'Varnok:Limitscan:BadClass', '*** Limitscan[mex]: Class not accepted: cell')
%!error id=Varnok:Limitscan:BadNInput Limitscan ()
%!error id=Varnok:Limitscan:BadInput_Control Limitscan (1, 0, 2, 'a', {})

%!demo
%! x = rand (1e6, 1);
%! x(700000) = 1.5;
%! [exceeds, index] = Limitscan (x, 0, 1)
%! varnok_demo_compare ('Limitscan', @() Limitscan (x, 0, 1), @() any (x < 0 | x > 1));
