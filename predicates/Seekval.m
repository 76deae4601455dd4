% -- T = Seekval (X, Y)
%     Test whether two arrays share a value.
%
%     T is true when some element of X equals some element of Y. The longer
%     array is read once and the search stops at the first match: the values of
%     a short array are compared with each element at once, a longer one is
%     first put into a table. So Seekval costs no more than any (ismember (X,
%     Y)) at any sizes, and far less when a match comes early.
%
%     X and Y are real, full arrays of one common class: double, single, int8,
%     uint8, int16, uint16, int32, uint32, int64, uint64, char or logical.
%     Either may be empty, and they may come in either order.
%
%     Equality:
%       integers and char  identical values (64-bit integers exactly, not
%                          through doubles);
%       double and single  equal by comparison, so 0 equals -0; unlike ismember,
%                          NaN equals NaN, so Seekval (X, NaN) tells whether X
%                          holds a NaN;
%       logical            equal truth values.
%
%     T is a logical scalar.
%
%     The first call after loading checks that the machine's NaN test works and
%     stops with advice to rebuild if it does not.
%
%     Examples:
%       Seekval ([1 2 3], 2)            % true
%       Seekval ([1 NaN], NaN)          % true
%       Seekval (int8 (1), int8 ([2 3])) % false
%
%     Errors (identifier, message):
%       Varnok:Seekval:BadNInput
%         *** Seekval[mex]: 2 inputs required.
%       Varnok:Seekval:BadNOutput
%         *** Seekval[mex]: 1 output allowed.
%       Varnok:Seekval:NotMatchingClass
%         *** Seekval[mex]: Both inputs must have the same class.
%       Varnok:Seekval:Complex
%         *** Seekval[mex]: Complex and sparse arrays are not handled.
%       Varnok:Seekval:BadClass
%         *** Seekval[mex]: Inputs must be numeric, CHAR or LOGICAL.
%       Varnok:MachineDep:NaNFailed
%         Varnok:Seekval:: Test for NaNs failed. ...
%
%     Large inputs are split over the CPUs the process may use (its CPU
%     affinity); OMP_NUM_THREADS, or maxNumCompThreads in MATLAB, limits the
%     number of threads. Results are identical for any number of threads.
%
%     See also: ismember, any, Limitscan.

%!function check_error (f, id, msg)
%!  try
%!    f ();
%!  catch e
%!    assert (e.identifier, id);
%!    assert (regexprep (e.message, '^Seekval: ', ''), msg);
%!    return;
%!  end_try_catch
%!  error ("no error raised; expected %s", id);
%!endfunction

%!function t = reference (x, y)
%!  t = any (ismember (x(:), y(:)));
%!  if (isfloat (x))
%!    t = t || (any (isnan (x(:))) && any (isnan (y(:))));
%!  endif
%!endfunction

%!assert (Seekval ([1 2 3], 2), true)
%!assert (Seekval ([1 2 3], [4 5]), false)
%!assert (Seekval (2, [1 2 3]), true)
%!assert (Seekval ([1 NaN], NaN), true)
%!assert (Seekval ([1 2], NaN), false)
%!assert (Seekval (NaN, [1 2]), false)
%!assert (Seekval (single (NaN), single ([NaN 1])), true)
%!assert (Seekval (0, -0), true)
%!assert (Seekval ([], 1), false)
%!assert (Seekval (1, zeros (1, 0)), false)
%!assert (Seekval ('abc', 'c'), true)
%!assert (Seekval ('abc', 'xyz'), false)
%!assert (Seekval (true, [false false]), false)
%!assert (Seekval (logical ([0 1 0 0 0 0 0 0 0 0]), false), true)
%!assert (Seekval (intmax ('int64'), intmax ('int64') - 1), false)
%!assert (Seekval (uint64 (2^53) + 1, uint64 ([2^53 7])), false)
%!assert (islogical (Seekval (1, 1)))
%!test
%! ## a single odd truth value at every offset of lengths 1 to 40
%! for n = 1:40
%!   for at = 1:n
%!     v = false (1, n); v(at) = true;
%!     assert (Seekval (v, true), true);
%!     assert (Seekval (true, ! v), n > 1);
%!     assert (Seekval (! v, false), true);
%!   endfor
%!   assert (Seekval (false (1, n), true), false);
%!   assert (Seekval (true (1, n), false), false);
%! endfor
%!test
%! ## against ismember, for every class
%! classes = {'double', 'single', 'int8', 'uint8', 'int16', 'uint16', 'int32', ...
%!            'uint32', 'int64', 'uint64', 'char', 'logical'};
%! rand ('seed', 2);
%! for c = 1:numel (classes)
%!   for t = 1:60
%!     x = randi ([0 30], 1, randi ([0 40]));
%!     y = randi ([0 30], 1, randi ([0 4]));
%!     if (strcmp (classes{c}, 'logical'))
%!       x = x > 25; y = y > 25;
%!     else
%!       x = cast (x, classes{c}); y = cast (y, classes{c});
%!     endif
%!     if (isfloat (x) && t > 30)
%!       x(x == 3) = NaN; y(y == 3) = NaN; x(x == 4) = -0;
%!     endif
%!     if (Seekval (x, y) != reference (x, y) || Seekval (y, x) != reference (x, y))
%!       error ('%s: [%s] and [%s]', classes{c}, num2str (double (x)), num2str (double (y)));
%!     endif
%!   endfor
%! endfor

%!test
%! ## disjoint arrays and planted matches, for every class, with the shorter array
%! ## of many sizes and NaN, -0 and 64-bit values beyond 2^53 among the values (y
%! ## even, so that the neighbours of its values are not in it)
%! classes = {'double', 'single', 'int8', 'uint8', 'int16', 'uint16', 'int32', ...
%!            'uint32', 'int64', 'uint64', 'char'};
%! rand ('seed', 3);
%! for c = 1:numel (classes)
%!   for ny = [7 8 15 16 17 31 32 33 64 500]
%!     x = randi ([0 3000], 1, 2000);
%!     y = 2 * randi ([1501 3000], 1, ny);
%!     if (any (strcmp (classes{c}, {'int8', 'uint8', 'char'})))
%!       x = mod (x, 100); y = 100 + mod (y, 100);
%!     endif
%!     x = cast (x, classes{c}); y = cast (y, classes{c});
%!     if (isfloat (x))
%!       x(7) = -0; y(end) = NaN;
%!     elseif (any (strcmp (classes{c}, {'int64', 'uint64'})))
%!       x = x + intmax (classes{c}) / 2; y = y + intmax (classes{c}) / 2;
%!       x(5) = y(1) - 1; x(6) = y(1) + 1;
%!     endif
%!     if (Seekval (x, y) || Seekval (y, x))
%!       error ('%s: a match found in disjoint arrays, %d values', classes{c}, ny);
%!     endif
%!     for at = [1 1000 2000]
%!       z = x; z(at) = y(randi (ny - isfloat (x)));
%!       if (! (Seekval (z, y) && Seekval (y, z)))
%!         error ('%s: the match at %d missed, %d values', classes{c}, at, ny);
%!       endif
%!     endfor
%!     if (isfloat (x))
%!       assert (Seekval ([x NaN], y), true);
%!       y(1) = 0;
%!       assert (Seekval (x, y), true);
%!     endif
%!   endfor
%! endfor

%!test check_error (@() Seekval (1, 2, 3), 'Varnok:Seekval:BadNInput', '*** Seekval[mex]: 2 inputs required.')
%!function two_outputs ()
%!  [a, b] = Seekval (1, 2);
%!endfunction
%!test check_error (@two_outputs, 'Varnok:Seekval:BadNOutput', '*** Seekval[mex]: 1 output allowed.')
%!test check_error (@() Seekval (int8 (1), 1), 'Varnok:Seekval:NotMatchingClass', '*** Seekval[mex]: Both inputs must have the same class.')
%!test
%! ## a long array searched on all threads and on one gives the same answer
%! L = (1:4e6 + 3)';
%! L(1:5:end) = NaN;
%! Lb = false (2e7 + 5, 1);
%! saved = getenv ('OMP_NUM_THREADS');
%! unwind_protect
%!   for at = {[], 1, 2e6, [3e6 + 1, 1e6 + 5], numel(L)}
%!     y = L; y(at{1}) = -7;
%!     y32 = single (L); y32(at{1}) = 0;
%!     y8 = int8 (mod (L, 100)); y8(at{1}) = -100;
%!     yb = Lb; yb(2 * at{1}) = true;
%!     unsetenv ('OMP_NUM_THREADS');
%!     all_threads = {Seekval(y, [-7 -8 -9 -10]), Seekval(y32, single ([-0 -1])), ...
%!                    Seekval(y8, int8 (-100)), Seekval(yb, true), Seekval([-8 NaN], y)};
%!     setenv ('OMP_NUM_THREADS', '1');
%!     one_thread = {Seekval(y, [-7 -8 -9 -10]), Seekval(y32, single ([-0 -1])), ...
%!                   Seekval(y8, int8 (-100)), Seekval(yb, true), Seekval([-8 NaN], y)};
%!     assert (all_threads, one_thread);
%!     assert (all_threads, {! isempty(at{1}), ! isempty(at{1}), ! isempty(at{1}), ! isempty(at{1}), true});
%!   endfor
%! unwind_protect_cleanup
%!   if (isempty (saved))
%!     unsetenv ('OMP_NUM_THREADS');
%!   else
%!     setenv ('OMP_NUM_THREADS', saved);
%!   endif
%! end_unwind_protect

%!test check_error (@() Seekval (1 + 2i, 1), 'Varnok:Seekval:Complex', '*** Seekval[mex]: Complex and sparse arrays are not handled.')
%!test check_error (@() Seekval (sparse (1), 1), 'Varnok:Seekval:Complex', '*** Seekval[mex]: Complex and sparse arrays are not handled.')
%!test check_error (@() Seekval ({1}, {1}), 'Varnok:Seekval:BadClass', '*** Seekval[mex]: Inputs must be numeric, CHAR or LOGICAL.')
%!error id=Varnok:Seekval:BadNInput Seekval ()
%!error id=Varnok:Seekval:Complex Seekval (1, sparse (1))

%!demo
%! x = randi (1000, 1e6, 1);
%! found = Seekval (x, [1001 1002 500 1003])
%! varnok_demo_compare ('Seekval', @() Seekval (x, [1001 1002 500 1003]), @() any (ismember (x, [1001 1002 500 1003])));
