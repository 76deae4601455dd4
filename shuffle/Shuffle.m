% -- Y = Shuffle (X)
% -- Y = Shuffle (X, DIM)
% -- Y = Shuffle (N, 'index')
% -- Y = Shuffle (N, 'index', NOUT)
% -- Y = Shuffle (N, 'derange')
% -- Y = Shuffle (N, 'derange', NOUT)
% -- Shuffle (SEED, 'seed')
% -- Shuffle (ANY, 'lock')
% -- Shuffle (ANY, 'unlock')
% -- Shuffle
%     Random permutations, index vectors and derangements from a seedable
%     generator.
%
%     Y = Shuffle (X) and Y = Shuffle (X, DIM) permute X at random along
%     dimension DIM (default: the first dimension whose length is not 1). Every
%     vector along DIM gets its own permutation. X is a real numeric or char
%     array of any size; elements are moved bit for bit, so NaN payloads and
%     int64 values stay exactly as they were. An empty DIM acts as the one-input
%     form. Y has the class and size of X. A sparse X is rejected (use full
%     (X)).
%
%     Y = Shuffle (N, 'index') and Y = Shuffle (N, 'index', NOUT) give a random
%     permutation of 1:N, or its first NOUT elements, as a 1-by-NOUT row vector
%     of class uint8 (N <= 255), uint16 (N <= 65535) or uint32; 0 <= NOUT <= N <
%     2^31 - 1. When NOUT is much smaller than N, time and memory follow NOUT,
%     not N: about NOUT random numbers are drawn and only the entries they move
%     are kept (Shuffle (2e9, 'index', 10) needs a few hundred bytes, not 8 GB).
%     N = 0 or NOUT = 0 gives a 0-by-0 uint8 array.
%
%     Y = Shuffle (N, 'derange') and Y = Shuffle (N, 'derange', NOUT) act as
%     'index', but Y(k) ~= k for every k (a derangement); N >= 2. Up to 500
%     tries, each drawing afresh.
%
%     Shuffle (SEED, 'seed') seeds the generator with a double array of 0, 1 or
%     4 elements; [] restores the state Shuffle has when it is loaded. Values
%     are truncated toward zero to 64-bit integers and taken modulo 2^32 (NaN,
%     Inf and values beyond 2^63 count as 0). A seed and the same sequence of
%     calls give the same results on every platform.
%
%     Shuffle (ANY, 'lock') keeps Shuffle loaded, so that "clear Shuffle" or
%     "clear functions" do not reset its sequence; Shuffle (ANY, 'unlock')
%     releases it. Both print ":::" notices when the state changes.
%
%     Shuffle without inputs and outputs prints the build time and the lock
%     state.
%
%     Commands are recognised by their first character alone, in either case.
%
%     Examples:
%       Shuffle (1, 'seed');
%       deck = Shuffle (1:52);                 % a shuffled deck
%       hand = Shuffle (52, 'index', 5);       % five distinct cards, uint8
%       M = Shuffle (magic (4), 2);            % each row permuted on its own
%
%     Errors (identifier Varnok:Shuffle:REASON):
%       BadNInput        more than 3 inputs, or no input but an output requested
%       BadNOutput       more than 1 output
%       BadNInput_Dim    a numeric DIM together with a third input
%       BadInput2        DIM not an integer, out of the array's dimensions, or
%                        not scalar; empty or unknown command string; second
%                        input of another class
%       ComplexInput     complex X (use index mode and index X)
%       BadInputType     X neither numeric nor char (logical, cell, struct,
%                        ...), or sparse
%       BadInput1        N not a numeric scalar
%       BadInput3        NOUT not a numeric scalar
%       BadIndex         N >= 2^31 - 1, N or NOUT not integer, or not 0 <= NOUT
%                        <= N
%       NoScalarDerange  derangement of fewer than 2 elements
%       NotFound         no derangement in 500 tries
%       BadSeed          SEED not a double with 0, 1 or 4 elements
%       NoMemory         no memory for the index table
%
%     See also: randperm, randi.

## Values computed by a separate big-integer script from the generator's formulas.
%!shared at_load
%! at_load = [10 7 3 1 5 2 6 4 9 8];   # Shuffle(1:10) right after load or Shuffle([], 'seed')

%!test
%! Shuffle ([], 'seed');
%! assert (Shuffle (1:10), at_load);

%!test
%! seeds = {[], [675108 571834 641520 686807 716766];
%!          0, [622618 79661 295794 495218 907603];
%!          2^32, [622618 79661 295794 495218 907603];
%!          NaN, [622618 79661 295794 495218 907603];
%!          1, [841168 833420 648581 761305 9445];
%!          1.7, [841168 833420 648581 761305 9445];
%!          -1, [655055 838075 576659 436750 992225];
%!          4294967295, [655055 838075 576659 436750 992225];
%!          2^32 + 5, [273027 486283 428039 389234 844502];
%!          [1 2 3 4], [788943 77466 697898 716037 982849];
%!          [0 0 0 0], [745085 851368 947730 970021 707765];
%!          [-1 1.7 2^32+5 NaN], [707537 221492 499536 761688 498033]};
%! for k = 1:rows (seeds)
%!   Shuffle (seeds{k, 1}, 'seed');
%!   assert (Shuffle (1e6, 'index', 5), uint32 (seeds{k, 2}));
%! endfor

## 'clear Shuffle' reloads it and restarts the sequence, unless it is locked.
%!test
%! Shuffle (0, 'unlock');
%! clear Shuffle;
%! assert (Shuffle (1:10), at_load);
%! assert (strtrim (evalc ("Shuffle (0, 'lock')")), "::: Shuffle[mex]: locked");
%! assert (evalc ("Shuffle (0, 'Lemon')"), "");
%! assert (! isempty (strfind (evalc ("Shuffle"), "Locked mex:        on")));
%! clear Shuffle;
%! assert (! isequal (Shuffle (1:10), at_load));
%! assert (strtrim (evalc ("Shuffle (0, 'unlock')")), "::: Shuffle[mex]: unlocked");
%! assert (evalc ("Shuffle (0, 'u')"), "");
%! assert (! isempty (strfind (evalc ("Shuffle"), "Locked mex:        off")));
%! clear Shuffle;
%! assert (Shuffle (1:10), at_load);

%!test
%! banner = evalc ("Shuffle");
%! assert (regexp (banner, ['^Shuffle\nCompiled:          [A-Z][a-z]{2} [ 1-3]\d \d{4} ', ...
%!                          '\d\d:\d\d:\d\d\nInteger mode:      exact\n', ...
%!                          'Cell/struct input: rejected\nLocked mex:        o(n|ff)\n', ...
%!                          'Auto lock:         off\n$'], "once"), 1);

## Every class keeps its elements bit for bit; sort is the oracle.
%!test
%! Shuffle (7, 'seed');
%! for cls = {"double", "single", "int8", "uint8", "int16", "uint16", "int32", "uint32", ...
%!            "int64", "uint64", "char"}
%!   x = cast (mod (0:99, 90) + 32, cls{1});
%!   y = Shuffle (x);
%!   assert (class (y), cls{1});
%!   assert (size (y), size (x));
%!   assert (sort (y), sort (x));
%!   assert (! isequal (y, x));
%! endfor

%!test
%! big = [intmax("int64"), intmin("int64"), intmax("int64") - 1, int64(2)^53 + 1];
%! assert (sort (Shuffle (big)), sort (big));
%! payload = typecast (uint64 ([9221120237041090561 18444492273895866369 9218868437227405313]), "double");
%! assert (sort (typecast (Shuffle (payload), "uint64")), ...
%!         sort (uint64 ([9221120237041090561 18444492273895866369 9218868437227405313])));

## Along each dimension every vector is permuted on its own.
%!test
%! x = reshape (1:60, 3, 4, 5);
%! for d = 1:3
%!   y = Shuffle (x, d);
%!   assert (sort (y, d), x);
%! endfor
%! assert (sort (Shuffle (x), 1), x);
%! assert (sort (Shuffle (x, []), 1), x);
%! assert (Shuffle (1:5, 1), 1:5);
%! assert (Shuffle ((1:5)', 2), (1:5)');
%! assert (Shuffle (5), 5);
%! assert (Shuffle (zeros (0, 3, "int8")), zeros (0, 3, "int8"));

## Uniform over the six permutations of three elements (chi-square, 0.1 % point 20.5).
%!test
%! Shuffle (31337, 'seed');
%! y = Shuffle (repmat ((1:3)', 1, 60000));
%! [~, idx] = ismember (y', perms (1:3), "rows");
%! counts = accumarray (idx, 1, [6 1]);
%! assert (sum ((counts - 10000) .^ 2 / 10000) < 20.5);

%!assert (class (Shuffle (255, 'index')), "uint8")
%!assert (sort (Shuffle (255, 'index')), uint8 (1:255))
%!assert (size (Shuffle (256, 'index', 3)), [1 3])
%!assert (class (Shuffle (256, 'index', 3)), "uint16")
%!assert (class (Shuffle (65536, 'index', 1)), "uint32")
%!assert (Shuffle (0, 'index'), zeros (0, 0, "uint8"))
%!assert (Shuffle (5, 'index', 0), zeros (0, 0, "uint8"))
%!assert (Shuffle (1, 'index'), uint8 (1))
%!assert (Shuffle (2, 'derange'), uint8 ([2 1]))
%!assert (Shuffle (2, 'derange', 0), zeros (0, 0, "uint8"))
%!assert (sort (Shuffle (int16 (300), 'inx')), uint16 (1:300))

## A short index vector or derangement of a huge N keeps only what it moves.
%!test
%! y = Shuffle (2e9, 'index', 10);
%! assert (class (y), "uint32");
%! assert (numel (unique (y)), 10);
%! assert (all (y >= 1 & y <= 2e9));
%! d = Shuffle (2147483646, 'derange', 1000);
%! assert (numel (unique (d)), 1000);
%! assert (all (d != 1:1000));

%!test
%! for k = 1:20
%!   y = Shuffle (10, 'derange', 1);
%!   assert (y >= 2 && y <= 10);
%!   d = Shuffle (1000, 'derange');
%!   assert (sort (d), uint16 (1:1000));
%!   assert (all (d != 1:1000));
%!   p = Shuffle (1e5, 'derange', 50);
%!   assert (numel (unique (p)), 50);
%!   assert (all (p != 1:50));
%! endfor

%!error id=Varnok:Shuffle:BadNInput x = Shuffle ()
%!error id=Varnok:Shuffle:BadNInput Shuffle (1, 2, 3, 4)
%!error id=Varnok:Shuffle:BadNOutput [a, b] = Shuffle (1:3)
%!error id=Varnok:Shuffle:BadNInput_Dim Shuffle (1:3, 1, 1)
%!error id=Varnok:Shuffle:BadInput2 Shuffle (1:3, 1.5)
%!error id=Varnok:Shuffle:BadInput2 Shuffle (1:3, 3)
%!error id=Varnok:Shuffle:BadInput2 Shuffle (1:3, [1 2])
%!error id=Varnok:Shuffle:BadInput2 Shuffle (1:3, '')
%!error id=Varnok:Shuffle:BadInput2 Shuffle (1:3, 'x')
%!error id=Varnok:Shuffle:BadInput2 Shuffle (1:3, {1})
%!error id=Varnok:Shuffle:ComplexInput Shuffle ([1i 2])
%!error id=Varnok:Shuffle:BadInputType Shuffle ([true false])
%!error id=Varnok:Shuffle:BadInputType Shuffle ({1, 2})
%!error id=Varnok:Shuffle:BadInputType Shuffle (sparse ([1 0 2]))
%!error id=Varnok:Shuffle:BadInput1 Shuffle ([1 2], 'index')
%!error id=Varnok:Shuffle:BadInput3 Shuffle (5, 'index', [1 2])
%!error id=Varnok:Shuffle:BadIndex Shuffle (5, 'index', 6)
%!error id=Varnok:Shuffle:BadIndex Shuffle (2147483647, 'index', 1)
%!error id=Varnok:Shuffle:BadIndex Shuffle (3.5, 'derange')
%!error id=Varnok:Shuffle:NoScalarDerange Shuffle (1, 'derange')
%!error id=Varnok:Shuffle:BadSeed Shuffle (single (1), 'seed')
%!error id=Varnok:Shuffle:BadSeed Shuffle ([1 2], 'seed')

## Exact messages; Octave puts "Shuffle: " in front of them.
%!test
%! cases = {@() Shuffle (1:3, 0), "*** Shuffle[mex]: [Dim] exceeds array dimensions.";
%!          @() Shuffle (1:3, NaN), "*** Shuffle[mex]: [Dim] must be integer.";
%!          @() Shuffle (1:3, ''), "*** Shuffle[mex]: 2nd input needs at least 1 character.";
%!          @() Shuffle (1:3, 'x'), ["*** Shuffle[mex]: Unknown string command. Known: ", ...
%!                                   "'seed', 'index', 'derange', 'lock', 'unlock'."];
%!          @() Shuffle (1:3, true), "*** Shuffle[mex]: 2nd input must be the dimension to operate on.";
%!          @() Shuffle ([1i 2]), "*** Shuffle[mex]: Use index mode for complex input!";
%!          @() Shuffle (int8 ([1 2]) > 0), "*** Shuffle[mex]: The input must be numeric or a string.";
%!          @() Shuffle (sparse ([1 0 2])), "*** Shuffle[mex]: Sparse input is not supported, use full(X).";
%!          @() Shuffle ('5', 'index'), "*** Shuffle[mex]: Index mode: 1st input must be a numeric scalar.";
%!          @() Shuffle (5, 'derange', 'a'), "*** Shuffle[mex]: Derange mode: 3rd input must be a numeric scalar.";
%!          @() Shuffle (5, 'index', 6), "*** Shuffle[mex]: Index mode: 0 <= [NOut] <= [N].";
%!          @() Shuffle (Inf, 'derange'), "*** Shuffle[mex]: Derange mode: Index is too large.";
%!          @() Shuffle (5, 'derange', 2.5), "*** Shuffle[mex]: Derange mode: Indices must be integer.";
%!          @() Shuffle (0, 'derange'), "*** Shuffle[mex]: A derangement needs at least 2 elements.";
%!          @() Shuffle (int32 (1), 's'), ...
%!            "*** Shuffle[mex]: Input [Seed] must be a DOUBLE with 0, 1 or 4 elements."};
%! for k = 1:rows (cases)
%!   try
%!     cases{k, 1} ();
%!     error ("no error for case %d", k);
%!   catch err
%!     assert (regexprep (err.message, '^Shuffle: ', ''), cases{k, 2});
%!   end_try_catch
%! endfor

%!demo
%! Shuffle (1, 'seed');
%! deck = Shuffle (1:10)
%! hand = Shuffle (52, 'index', 5)
%! % A permutation of 1e6 whole numbers, checked by its sum, which no order changes.
%! x = randi (1e6, 1, 1e6);
%! varnok_demo_compare ('permute 1e6 doubles', @() sum (Shuffle (x)), @() sum (x(randperm (numel (x)))));
