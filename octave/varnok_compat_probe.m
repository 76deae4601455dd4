%VARNOK_COMPAT_PROBE  Test fixture for the host layer's Octave fallbacks (not part of the package).
%   The MEX file of the same name, built by the Octave test runner from varnok_compat_probe.cpp
%   through the host header, reports what the deliverables see of Octave through that layer:
%
%   C = varnok_compat_probe('getstring', TEXT, N)  {what mxGetString writes into N bytes, status}
%   U = varnok_compat_probe('unset', CELL)         true where mxGetCell reports an unset element
%   C = varnok_compat_probe('call', NAME, X)       {mexCallMATLAB's status, its output or []}
%   C = varnok_compat_probe('trap', NAME, X)       {true if mexCallMATLABWithTrap failed, output or []}
%   varnok_compat_probe('callfail', NAME, X)       a trapped call, then the error "Probe:After"
%   Y = varnok_compat_probe('shared', X)           mxCreateSharedDataCopy of X
%   B = varnok_compat_probe('opaque', X)           mxIsOpaque of X
%   V = varnok_compat_probe('classes')             [mxOPAQUE_CLASS mxOBJECT_CLASS]
%
%   The expected answers are MATLAB's documented ones.

%!test
%! % mxGetString cuts a text that does not fit to N - 1 bytes and returns 1, as MATLAB does;
%! % a text that fits is copied whole with status 0.
%! cases = {'abc',      6, 'abc',   0;
%!          'abcde',    6, 'abcde', 0;
%!          'abcdef',   6, 'abcde', 1;
%!          'abcdefgh', 6, 'abcde', 1;
%!          'ab',       1, '',      1;
%!          '',         1, '',      0;
%!          ['ab'; 'cd'], 3, 'ac',  1;
%!          ['ab'; 'cd'], 5, 'acbd', 0};
%! for k = 1:rows(cases)
%!   [text, n, want, status] = cases{k, :};
%!   got = varnok_compat_probe('getstring', text, n);
%!   assert(got, {want, status}, sprintf('case %d', k));
%! end

%!test
%! % Octave's text is UTF-8: the cut never splits a character.
%! e_acute = char([195 169]);
%! assert(varnok_compat_probe('getstring', ['ab' e_acute 'cd'], 4), {'ab', 1});
%! assert(varnok_compat_probe('getstring', ['ab' e_acute 'cd'], 5), {['ab' e_acute], 1});
%! assert(varnok_compat_probe('getstring', ['ab' e_acute 'cd'], 7), {['ab' e_acute 'cd'], 0});

%!test
%! % A non-char array writes nothing and gives 1; a zero-size buffer is left alone.
%! got = varnok_compat_probe('getstring', 42, 6);
%! assert(got{2}, 1);
%! got = varnok_compat_probe('getstring', 'abc', 0);
%! assert(got{2}, 1);
%! assert(all(got{1} == 'X'));

%!test
%! % Never-assigned elements, and the 0x0 real double that Octave cannot tell from them, are
%! % unset; every other empty array is an array.
%! c = cell(1, 3);
%! c{2} = 5;
%! assert(varnok_compat_probe('unset', c), [true false true]);
%! c = {[], zeros(0, 0), zeros(1, 0), zeros(0, 3), zeros(0, 0, 2), '', {}, struct([]), ...
%!      int8([]), single([]), false(0, 0), complex([], []), sparse(0, 0), 0};
%! assert(varnok_compat_probe('unset', c), [true true false(1, 12)]);

%!test
%! % As in MATLAB, a failing mexCallMATLAB ends the caller with the callee's error; a good one
%! % returns 0 and its output. The trapped call reports the failure and leaves no output.
%! assert(varnok_compat_probe('call', 'sqrt', 16), {0, 4});
%! assert(varnok_compat_probe('trap', 'sqrt', 9), {false, 3});
%! assert(varnok_compat_probe('trap', 'error', 'Some failure'), {true, []});
%! assert(varnok_compat_probe('trap', 'varnok_no_such_function', 1), {true, []});
%! assert(varnok_compat_probe('trap', 'sqrt', 4), {false, 2});

%!error <Some failure> varnok_compat_probe('call', 'error', 'Some failure')
%!error <varnok_no_such_function> varnok_compat_probe('call', 'varnok_no_such_function', 1)
%!error <trapped 1> varnok_compat_probe('callfail', 'error', 'Some failure')
%!error id=Probe:After varnok_compat_probe('callfail', 'error', 'Some failure')
%!error <trapped 0> varnok_compat_probe('callfail', 'sqrt', 4)

%!test
%! % A shared-data copy has the contents of the original.
%! for x = {magic(4), single(1:3) + 2i, 'text', {1, 'a', {}}, struct('a', {1, 2}), int16([]), ...
%!          true(2, 3)}
%!   assert(varnok_compat_probe('shared', x{1}), x{1});
%! end

%!test
%! % No Octave value is opaque; the class numbers are MATLAB's.
%! for x = {1, 'a', {}, struct(), @sin, containers.Map(), int8(1), true, sparse(1)}
%!   assert(varnok_compat_probe('opaque', x{1}), false);
%! end
%! assert(varnok_compat_probe('classes'), [17 18]);
