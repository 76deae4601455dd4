% -- Y = Accumex (X)
% -- Y = Accumex (X, DIM)
% -- Y = Accumex (X, DIM, METHOD)
% -- Accumex
%     Sum X along a dimension, compensating the rounding errors of the
%     additions.
%
%     Sums the real double array X along one dimension, as sum (X, DIM) does,
%     but by a method that carries the rounding error of every addition along
%     and adds it back at the end. Each method follows a fixed sequence of
%     floating-point operations, so its results are the same, bit for bit, on
%     every platform.
%
%     X is a real double array, full (not sparse), of any size and number of
%     dimensions.
%
%     DIM is the dimension to sum along, a whole number from 1 to ndims (X), of
%     any numeric class. Omitted or [], it is the first dimension whose length
%     is not 1.
%
%     METHOD names the summation method, in any letter case:
%       'Knuth'           (the default) Knuth's error-free TwoSum, the errors
%                         summed apart: as accurate as summing in twice double
%                         precision and rounding to double.
%       'Knuth2'          TwoSum on the sum and again on the sum of the errors,
%                         more accurate still.
%       'Kahan'           Kahan's compensated summation in double precision.
%       'Double', 'Long'  plain summation with a 64-bit significand (extended
%                         precision), rounded to double at the end:
%                         Accumex ([1e16 1 -1e16], 2, 'Double') is 1, where sum
%                         gives 0.
%       'KnuthLong'       runs 'Knuth2', with the warning
%                         Qolt:Accumex:NoLongDouble on the first such call after
%                         Accumex is loaded.
%     Only the first nine characters of METHOD count: 'KnuthLongest' is taken as
%     'KnuthLong', while 'Kahan ' with a trailing blank is unknown.
%
%     Y is a double array of the size of X with length 1 along DIM. Called
%     without inputs, Accumex prints a banner with the time it was compiled and
%     returns nothing; its line "Long double: not supported" says only that no
%     method applies TwoSum in extended precision (hence the 'KnuthLong'
%     fallback): 'Double' and 'Long' do sum with a 64-bit significand.
%
%     The compensation costs time: the compensated methods do several
%     floating-point operations per element where sum does one, so Accumex is
%     slower than sum on the same data. It pays where the terms differ widely in
%     magnitude or cancel, as in the examples below, where sum loses every digit
%     of the result.
%
%     Where the results differ from sum:
%       * Infinities and overflow: a column with an infinity, or whose sum
%         overflows, gives NaN with 'Knuth', 'Knuth2' and 'Kahan' (the error
%         terms become Inf - Inf); 'Double' and 'Long' give the infinity, as sum
%         does. ('Kahan' gives the infinity when summing along a dimension other
%         than the first, or the second of a row, if the infinity arrives in the
%         column's last step.) A NaN gives NaN with every method.
%       * An empty X gives [] (0x0) whatever its size: Accumex (zeros (0, 3)) is
%         0x0, where sum gives zeros (1, 3); DIM and METHOD are then not
%         examined.
%       * DIM may not exceed ndims (X): Accumex (ones (3, 4), 3) fails with
%         Varnok:Accumex:BadDim, where sum returns X. A DIM of length 1 gives X
%         itself, without examining METHOD.
%
%     Examples:
%       x = [1e16, 1, -1e16];
%       sum (x)                       % 0
%       Accumex (x)                   % 1, exact
%       Accumex ([1 1e100 1 -1e100])  % 2, exact; sum gives 0
%       Accumex (magic (4), 2, 'Kahan')
%
%     Errors (identifier: cause):
%       Varnok:Accumex:BadNInput      more than 3 inputs
%       Varnok:Accumex:BadNOutput     more than 1 output
%       Varnok:Accumex:BadDataType    X is not a real double array, or is sparse
%       Varnok:Accumex:BadDimType     DIM is not a numeric scalar or empty
%       Varnok:Accumex:BadDim         DIM is not a whole number from 1 to ndims
%                                     (X)
%       Varnok:Accumex:OutOfMemory    no memory for the size of Y
%       Varnok:Accumex:BadTypeInput3  METHOD is not a string
%       Varnok:Accumex:BadValueInput3 METHOD is none of the names above
%     Warning:
%       Qolt:Accumex:NoLongDouble     'KnuthLong' runs 'Knuth2' (once until
%                                     Accumex is cleared)
%
%     Large inputs are split over the CPUs the process may use (its CPU
%     affinity); OMP_NUM_THREADS, or maxNumCompThreads in MATLAB, limits the
%     number of threads. Results are identical for any number of threads.
%
%     See also: sum, cumsum.

%!function check_error (code, id, message)
%!  ## The call fails with this identifier and message (Octave puts "Accumex: " in front).
%!  try
%!    eval (code);
%!    error ('check_error:none', 'no error from %s', code);
%!  catch err
%!    assert (err.identifier, id, code);
%!    assert (regexprep (err.message, '^Accumex: ', ''), message, code);
%!  end_try_catch
%!endfunction

%!assert (Accumex (ones (3, 4)), [3 3 3 3])
%!assert (Accumex (ones (1, 4)), 4)
%!assert (Accumex (ones (1, 1, 5)), 5)
%!assert (size (Accumex (zeros (0, 3))), [0 0])
%!assert (size (Accumex (zeros (0, 3), 'a', 7)), [0 0])
%!assert (Accumex (-0), -0)
%!assert (Accumex (ones (1, 4), 1), ones (1, 4))
%!assert (Accumex (ones (1, 4), 1, 'nonsense'), ones (1, 4))
%!assert (Accumex (magic (4), []), sum (magic (4)))
%!assert (Accumex (magic (4), 2), sum (magic (4), 2))
%!assert (Accumex (magic (4), int8 (2)), sum (magic (4), 2))
%!assert (Accumex (ones (3, 4, 2), 3), 2 * ones (3, 4))
%!assert (Accumex ([1 2 3]', [], 'kahan'), 6)
%!assert (Accumex ([1 2 3]', [], 'KAHAN'), 6)

%!test
%! ## Integer data sum exactly in every method, along every dimension, as sum does.
%! X = randi ([-1000 1000], 5, 6, 4);
%! for m = {'Double', 'Long', 'Kahan', 'Knuth', 'Knuth2'}
%!   for d = 1:3
%!     assert (Accumex (X, d, m{1}), sum (X, d));
%!   endfor
%!   assert (Accumex (X, [], m{1}), sum (X));
%! endfor

%!test
%! ## The edge cases of the methods, in the contiguous walk (a row, Dim empty) and in the strided
%! ## walk (along the third dimension).
%! methods = {'Double', 'Long', 'Kahan', 'Knuth', 'Knuth2'};
%! cases = {[1e16 1 -1e16],      [1 1 0 1 1],       [1 1 0 1 1];
%!          [1 1e100 1 -1e100],  [0 0 0 2 2],       [0 0 0 2 2];
%!          0.1 * ones(1, 10),   [1 1 1 1 1],       [1 1 1 1 1];
%!          [1 Inf],             [Inf Inf NaN NaN NaN], [Inf Inf Inf NaN NaN];
%!          [Inf 1 1],           [Inf Inf NaN NaN NaN], [Inf Inf NaN NaN NaN];
%!          [1 NaN 2],           NaN(1, 5),         NaN(1, 5)};
%! for k = 1:rows (cases)
%!   x = cases{k, 1};
%!   for m = 1:5
%!     assert (Accumex (x, [], methods{m}), cases{k, 2}(m));
%!     assert (Accumex (reshape (x, 1, 1, []), 3, methods{m}), cases{k, 3}(m));
%!   endfor
%! endfor

%!test
%! ## Negative zeros: the plain sum starts from +0, Kahan keeps the sign, Knuth's finish adds +0.
%! z = -zeros (1, 3);
%! signs = cellfun (@(m) 1 / Accumex (z, [], m), {'Double', 'Long', 'Kahan', 'Knuth', 'Knuth2'});
%! assert (signs, [Inf Inf -Inf Inf Inf]);

%!test
%! ## The walk shows in Kahan's result.
%! X = reshape ([1 Inf], 1, 1, 2);
%! assert (Accumex (X, [], 'Kahan'), NaN);
%! assert (Accumex (X, 3, 'Kahan'), Inf);

%!test
%! ## Ill-conditioned columns: large values that cancel exactly, and small ones that sum's running
%! ## total loses. The exact sum is the sum of the small values, in integer arithmetic; Knuth and
%! ## Knuth2 reach it in both walks.
%! missed = 0;
%! for k = 1:20
%!   big = 2 .^ randi ([20 39], 1, 8) .* sign (randn (1, 8));
%!   ticks = randi ([-2^20, 2^20], 1, 8);
%!   x = [big, ticks * 2^-40, -big];
%!   x = x(randperm (numel (x)));
%!   s = sum (ticks) * 2^-40;
%!   for m = {'Knuth', 'Knuth2'}
%!     assert (Accumex (x, [], m{1}), s);
%!     assert (Accumex (x', 1, m{1}), s);
%!     assert (Accumex (reshape (x, 1, 1, []), 3, m{1}), s);
%!   endfor
%!   missed += sum (x) != s;
%! endfor
%! assert (missed > 10);

%!test
%! ## Identifiers and messages of the errors.
%! cases = {
%!   'Accumex (1, 2, 3, 4)',           'Varnok:Accumex:BadNInput',  '*** Accumex[mex]: 1 to 3 inputs required.';
%!   '[a, b] = Accumex (1, 2, 3, 4)',  'Varnok:Accumex:BadNInput',  '*** Accumex[mex]: 1 to 3 inputs required.';
%!   '[a, b] = Accumex (1)',           'Varnok:Accumex:BadNOutput', '*** Accumex[mex]: 1 output allowed.';
%!   'Accumex (single (1))',           'Varnok:Accumex:BadDataType', '*** Accumex[mex]: X must be a real double array.';
%!   'Accumex (int8 ([1 2]))',         'Varnok:Accumex:BadDataType', '*** Accumex[mex]: X must be a real double array.';
%!   'Accumex (true (2))',             'Varnok:Accumex:BadDataType', '*** Accumex[mex]: X must be a real double array.';
%!   'Accumex (''ab'')',               'Varnok:Accumex:BadDataType', '*** Accumex[mex]: X must be a real double array.';
%!   'Accumex ([1 2] + 1i)',           'Varnok:Accumex:BadDataType', '*** Accumex[mex]: X must be a real double array.';
%!   'Accumex (sparse ([1 0 2]))',     'Varnok:Accumex:BadDataType', '*** Accumex[mex]: X must be a full array, use full(X) for a sparse one.';
%!   'Accumex (ones (2), [1 2])',      'Varnok:Accumex:BadDimType', '*** Accumex[mex]: 2nd input [Dim] must be a numeric scalar or empty.';
%!   'Accumex (ones (2), ''1'')',      'Varnok:Accumex:BadDimType', '*** Accumex[mex]: 2nd input [Dim] must be a numeric scalar or empty.';
%!   'Accumex (ones (2), true)',       'Varnok:Accumex:BadDimType', '*** Accumex[mex]: 2nd input [Dim] must be a numeric scalar or empty.';
%!   'Accumex (ones (3, 4), 3)',       'Varnok:Accumex:BadDim', '*** Accumex[mex]: Dimension N out of range.';
%!   'Accumex (ones (3, 4), 0)',       'Varnok:Accumex:BadDim', '*** Accumex[mex]: Dimension N out of range.';
%!   'Accumex (ones (3, 4), 1.5)',     'Varnok:Accumex:BadDim', '*** Accumex[mex]: Dimension N out of range.';
%!   'Accumex (ones (3, 4), NaN)',     'Varnok:Accumex:BadDim', '*** Accumex[mex]: Dimension N out of range.';
%!   'Accumex (ones (3, 4), -Inf)',    'Varnok:Accumex:BadDim', '*** Accumex[mex]: Dimension N out of range.';
%!   'Accumex (ones (2), 1, 1)',       'Varnok:Accumex:BadTypeInput3', '*** Accumex[mex]: 3rd input must be a string.';
%!   'Accumex (ones (2), 1, ''Kah'')', 'Varnok:Accumex:BadValueInput3', '*** Accumex[mex]: 3rd input [Method] not recognized.';
%!   'Accumex (ones (2), 1, ''Kahan '')', 'Varnok:Accumex:BadValueInput3', '*** Accumex[mex]: 3rd input [Method] not recognized.'};
%! for k = 1:rows (cases)
%!   check_error (cases{k, :});
%! endfor

%!test
%! ## Large calls split their columns over threads; with OMP_NUM_THREADS=1 they run on one, with
%! ## the same bits: NaN payloads, negative zeros, infinities and overflow included.
%! X = randn (1000, 803) .* 10 .^ randi ([-20 20], 1000, 803);
%! X(:, 1) = -0;
%! X(7, 300) = typecast (uint32 ([0x123 0x7FF80000]), 'double');
%! X(9, 300) = typecast (uint32 ([0xBEEF 0xFFF80000]), 'double');
%! X(500, 401:402) = Inf;
%! X(1:3, 600) = realmax;
%! X(:, 803) = typecast (uint32 ([0x5 0xFFF80000]), 'double');
%! inputs = {X, 1; X, 2; X, []; reshape(X, 50, 20, []), 1; reshape(X, 50, 20, []), 2;
%!           reshape(X, 50, 20, []), 3};
%! old = getenv ('OMP_NUM_THREADS');
%! unwind_protect
%!   for m = {'Double', 'Long', 'Kahan', 'Knuth', 'Knuth2'}
%!     for k = 1:rows (inputs)
%!       unsetenv ('OMP_NUM_THREADS');
%!       y = Accumex (inputs{k, :}, m{1});
%!       setenv ('OMP_NUM_THREADS', '1');
%!       y1 = Accumex (inputs{k, :}, m{1});
%!       assert (size (y), size (y1));
%!       assert (typecast (y(:), 'uint64'), typecast (y1(:), 'uint64'), sprintf ('%s, case %d', m{1}, k));
%!     endfor
%!   endfor
%! unwind_protect_cleanup
%!   if (isempty (old))
%!     unsetenv ('OMP_NUM_THREADS');
%!   else
%!     setenv ('OMP_NUM_THREADS', old);
%!   endif
%! end_unwind_protect

%!error id=Varnok:Accumex:BadNInput Accumex (1, 2, 3, 4)
%!error id=Varnok:Accumex:BadDataType Accumex (sparse (1))
%!error id=Varnok:Accumex:BadDim Accumex (ones (3, 4), 3)

%!test
%! ## The banner, printed when there are no inputs.
%! out = evalc ('Accumex ()');
%! lines = strsplit (out, "\n");
%! assert (numel (lines), 4);
%! assert (lines{1}, 'Accumex: Sum with compensated errors');
%! assert (! isempty (regexp (lines{2}, ['^Compiled: (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) ' ...
%!                                       '( [1-9]|[12][0-9]|3[01]) [0-9]{4} [0-2][0-9]:[0-5][0-9]:[0-5][0-9]$'], 'once')));
%! assert (lines{3}, 'Long double: not supported');
%! assert (lines{4}, '');

%!test
%! ## The fallback warns once while Accumex stays loaded, and again after it is cleared; evalc
%! ## keeps the warnings off the screen.
%! id = 'Qolt:Accumex:NoLongDouble';
%! text = 'Using Knuth2 instead of Knuth_Long: Accumex compiled without long double support!';
%! x = [1e100, 1, 1e-17, -1e100, -1];
%! clear Accumex
%! lastwarn ('');
%! out = evalc ('y = Accumex (x, [], ''KnuthLong'');');
%! assert (y, Accumex (x, [], 'Knuth2'));
%! assert (y, 1e-17);
%! [msg, got] = lastwarn ();
%! assert (got, id);
%! assert (regexprep (msg, '^Accumex: ', ''), text);
%! assert (! isempty (strfind (out, text)));
%! lastwarn ('');
%! out = evalc ('y = Accumex (x, [], ''knuthlongest'');');
%! assert (y, 1e-17);
%! assert (lastwarn (), '');
%! assert (out, '');
%! clear Accumex
%! out = evalc ('Accumex (x, [], ''KNUTHLONG'');');
%! [~, got] = lastwarn ();
%! assert (got, id);
%! assert (! isempty (strfind (out, text)));

%!demo
%! x = [1e16, 1, -1e16, 0.1 * ones(1, 10)];
%! printf ('sum(x)     = %.17g\n', sum (x));
%! printf ('Accumex(x) = %.17g (the exact sum is 2.0000000000000000555)\n', Accumex (x));
%! % 1000 columns of large terms that cancel and small whole numbers, in random order:
%! % the exact column sums are those of the small numbers alone.
%! big = randi (9, 500, 1000) .* 10 .^ randi ([10 18], 500, 1000);
%! small = randi (100, 200, 1000);
%! X = Shuffle ([big; -big; small]);
%! exact = sum (small);
%! printf ('exact column sums: sum %d of 1000 (off by up to %g), Accumex %d of 1000\n', ...
%!         nnz (sum (X) == exact), max (abs (sum (X) - exact)), nnz (Accumex (X) == exact));
%! % Accumex does several operations per element where sum does one, so it takes longer:
%! % that is the price of the exact sums.
%! varnok_demo_compare ('Accumex vs sum of 1200x1000', @() Accumex (X), @() sum (X));
