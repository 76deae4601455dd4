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
%   varnok_compat_probe('fail', ID, TEXT)          after making an array and a block, the error
%                                                  ID with the text "TEXT (7)"
%   varnok_compat_probe('warn', ID, TEXT)          the warning ID with TEXT
%   varnok_compat_probe('print')                   prints "printed|42" and a newline
%   C = varnok_compat_probe('describe', X)         {class id, element size, dims, complex, sparse}
%   C = varnok_compat_probe('duplicate', X)        {deep copy of X with its first data byte
%                                                  (in a cell or struct: its first element's)
%                                                  flipped, plain deep copy of X}
%   C = varnok_compat_probe('adopt', N)            {int16(1:N) handed over as mxMalloc data,
%                                                  int16(1:N-1)' the same cut by the shape}
%   Z = varnok_compat_probe('complex', X)          complex(real(X), imag(X)) made part by part
%   varnok_compat_probe('lock'), ('unlock')        mexLock, mexUnlock
%   S = varnok_compat_probe('state')               [calls since the module was loaded, locked]
%   varnok_compat_probe('atexit')                  registers an exit function that prints
%                                                  "exit function ran after N calls"
%   C = varnok_compat_probe('adoptcall', NAME, N)  {NAME(X), X} for X = int16(1:N) handed over
%                                                  as mxMalloc data
%   Z = varnok_compat_probe('zeros', C, D)       a new array of class id C and dimensions D
%                                                  (at most 8), made where blocks of its size
%                                                  full of 0xA5 were just freed
%   B = varnok_compat_probe('hugealloc')           asks mxMalloc for half the address space;
%                                                  true when it returned null
%   Y = varnok_compat_probe('filled', FORM, N, C)  after reading the elements of C and making
%                                                  N doubles left to the call's end: FORM 'cell'
%                                                  or 'struct' gives {'a', 2} or a struct with
%                                                  those fields a and b, 'replace' {'b', 2},
%                                                  'destroy' N after destroying the cell, 'fail'
%                                                  the error "Probe:Filled"
%   N = varnok_compat_probe('create', CLS, MN, CPLX, NF)  the number of elements of an array
%                                                  of class number CLS and size MN (uint64 [M N]),
%                                                  complex if CPLX, with NF fields if a struct
%   C = varnok_compat_probe('reshape', FORM, STEPS, SET)  {{'a', 2} (FORM 'cell') or a struct
%                                                  with f 'a' and 2 ('struct') after mxSetM
%                                                  ([M]), mxSetN ([NaN N]) or mxSetDimensions
%                                                  for each step, its last element then 'z' if
%                                                  SET; the elements found set}
%   C = varnok_compat_probe('elements', X, ORDER)  {deep copies of the elements of the cell or
%                                                  struct X at the places ORDER (a struct's
%                                                  element i of field k at (i-1)*NF+k), unset
%                                                  where unset; true where the place, asked for
%                                                  again after all others, gives the same array}
%   C = varnok_compat_probe('scalar', X)           {a 1-by-1 array of X's class holding X(1),
%                                                  the same made 1-by-1 and handed X's elements
%                                                  as mxMalloc data, shape 1-by-numel(X)}
%   S = varnok_compat_probe('record', NAMES, VALUES)  a 1-by-1 struct with the fields NAMES,
%                                                  field k VALUES{k} (left unset where [])
%   [Y1, ...] = varnok_compat_probe('spread', X1, ...)  Yk a deep copy of Xk, or k where there
%                                                  is no Xk
%   varnok_compat_probe('nooutput')                assigns no output
%
%   The same tests run against the MEX build and the native (.oct) build. The expected answers
%   are MATLAB's documented ones; where Octave's MEX layer differs in a way the deliverables do
%   not see (the "name: " prefix of its error texts), the test accepts either.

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

%!function native = is_native()
%! [~, ~, ext] = fileparts(which('varnok_compat_probe'));
%! native = strcmp(ext, '.oct');
%!endfunction

%!test
%! % An error ends the call with the identifier and the formatted text: exactly MATLAB's text in
%! % the native build, behind Octave's "name: " prefix in the MEX build. The array and block made
%! % before it are the host's to free; the next call works.
%! for k = 1:3
%!   try
%!     varnok_compat_probe('fail', 'Probe:Some:Reason', 'went wrong');
%!     error('no error');
%!   catch err
%!     assert(err.identifier, 'Probe:Some:Reason');
%!     if is_native()
%!       assert(err.message, 'went wrong (7)');
%!     else
%!       assert(err.message, 'varnok_compat_probe: went wrong (7)');
%!     end
%!   end
%! end
%! assert(varnok_compat_probe('getstring', 'abc', 6), {'abc', 0});

%!test
%! % A warning carries its identifier, and can be turned off by it; printing reaches the output.
%! lastwarn('');
%! warning('off', 'Probe:Quiet', 'local');
%! varnok_compat_probe('warn', 'Probe:Quiet', 'hush');
%! assert(lastwarn(), '');
%! warning('on', 'Probe:Loud', 'local');
%! out = evalc("varnok_compat_probe('warn', 'Probe:Loud', 'said it')");
%! [msg, id] = lastwarn();
%! assert(id, 'Probe:Loud');
%! assert(regexprep(msg, '^varnok_compat_probe: ', ''), 'said it');
%! assert(evalc("varnok_compat_probe('print')"), "printed|42\n");

%!test
%! % Class numbers, element sizes (char is Octave's byte), dimensions with trailing ones dropped
%! % beyond the second, complexity and sparsity, for values stored in all of Octave's ways.
%! cases = {1,               6, 8, [1 1],   false, false;
%!          1:5,             6, 8, [1 5],   false, false;
%!          zeros(2, 3, 4),  6, 8, [2 3 4], false, false;
%!          ones(2, 1, 1, 1), 6, 8, [2 1],  false, false;
%!          eye(3),          6, 8, [3 3],   false, false;
%!          single(2i),      7, 4, [1 1],   true,  false;
%!          int8([1 2]),     8, 1, [1 2],   false, false;
%!          uint8(7),        9, 1, [1 1],   false, false;
%!          int16(1),       10, 2, [1 1],   false, false;
%!          uint16(1),      11, 2, [1 1],   false, false;
%!          int32(1),       12, 4, [1 1],   false, false;
%!          uint32(1),      13, 4, [1 1],   false, false;
%!          int64(1),       14, 8, [1 1],   false, false;
%!          uint64([1;2]),  15, 8, [2 1],   false, false;
%!          true(2),         3, 1, [2 2],   false, false;
%!          'text',          4, 1, [1 4],   false, false;
%!          "dq",            4, 1, [1 2],   false, false;
%!          {1, 2},          1, [], [1 2],  false, false;
%!          struct('a', {1, 2, 3}), 2, [], [1 3], false, false;
%!          sparse([1 0 2]), 6, 8, [1 3],   false, true;
%!          sparse(true),    3, 1, [1 1],   false, true;
%!          1 + 2i,          6, 8, [1 1],   true,  false;
%!          @sin,           16, [], [1 1],  false, false};
%! for k = 1:rows(cases)
%!   got = varnok_compat_probe('describe', cases{k, 1});
%!   want = cases(k, 2:end);
%!   if isempty(want{2})
%!     got{2} = [];
%!   end
%!   assert(isequal(got, want), 'case %d', k);
%! end

%!test
%! % A deep copy is the caller's own: changing it, or an element of it, leaves the input and
%! % its shared copies alone; ranges, scalars, diagonal matrices, complex and sparse data, and
%! % the elements of cells and structs, nested ones too, all copy.
%! for x = {1:4, 5, eye(2), int32([3 4 5]), 'abc', true(1, 3), single([1 2]) + 1i, [1 2] + 3i, ...
%!          zeros(2, 0), sparse([1 0 2]), sparse([0 true]), sparse([0 1i 2]), {1, 'a'}, ...
%!          {{[1 2], 3}}, {}, cell(1, 2), struct('f', {[1 2], 'x'}, 'g', {{4}, []}), ...
%!          struct('s', struct('t', 7)), struct('f', {})}
%!   keep = x{1};
%!   shared = x{1};
%!   got = varnok_compat_probe('duplicate', x{1});
%!   assert(isequal(x{1}, keep) && isequal(shared, keep));
%!   assert(got{2}, keep);
%!   assert(class(got{1}), class(keep));
%!   assert(size(got{1}), size(keep));
%!   if ! isempty(keep) && ! (iscell(keep) && isempty(keep{1}))
%!     assert(! isequal(got{1}, keep));
%!   end
%! end

%!test
%! % mxMalloc data handed to an array become its elements, in the shape set afterwards, also
%! % when the shape holds fewer elements than the block.
%! for n = [1 2 1000]
%!   got = varnok_compat_probe('adopt', n);
%!   assert(got{1}, int16(1:n));
%!   assert(got{2}, int16(1:n - 1)');
%! end

%!test
%! % Complex data read and written as separate real and imaginary parts (Octave narrows a
%! % complex result without imaginary parts to real).
%! for x = {[1 2; 3 4] + [5 6; 7 8] * 1i, [1 2 3], single(2 - 1i), zeros(0, 3)}
%!   assert(varnok_compat_probe('complex', double(x{1})), double(x{1}));
%! end

%!test
%! % A locked module survives a clear with its state; unlocked, a clear starts it afresh.
%! clear varnok_compat_probe
%! varnok_compat_probe('lock');
%! s = varnok_compat_probe('state');
%! assert(s, [2 1]);
%! clear varnok_compat_probe
%! assert(varnok_compat_probe('state'), [3 1]);
%! varnok_compat_probe('unlock');
%! assert(varnok_compat_probe('state'), [5 0]);
%! clear varnok_compat_probe
%! assert(varnok_compat_probe('state'), [1 0]);

%!test
%! % A requested output that the function does not assign is an error; none requested is none.
%! varnok_compat_probe('nooutput');
%! fail("x = varnok_compat_probe('nooutput');");

%!test
%! % In the native build a failed allocation ends the call with MATLAB's out-of-memory error, as
%! % MATLAB does, instead of returning null; Octave's MEX layer has its own answer.
%! if is_native()
%!   try
%!     varnok_compat_probe('hugealloc');
%!     error('no error');
%!   catch err
%!     assert(err.identifier, 'MATLAB:nomem');
%!     assert(err.message, 'Out of memory.');
%!   end
%! end

%!test
%! % The exit function runs when the module is cleared, once, and a fresh module has none.
%! clear varnok_compat_probe
%! varnok_compat_probe('atexit');
%! varnok_compat_probe('state');
%! assert(evalc('clear varnok_compat_probe'), "exit function ran after 2 calls\n");
%! varnok_compat_probe('state');
%! assert(evalc('clear varnok_compat_probe'), '');

%!test
%! % Handed-over data stay the array's after the array was given to a callee.
%! for n = [1 5 30000]
%!   got = varnok_compat_probe('adoptcall', 'fliplr', n);
%!   assert(got, {int16(n:-1:1), int16(1:n)});
%! end

%!test
%! % Elements of a large cell or struct read in any order, across the places where the layer's
%! % storage of element arrays is cut, are what Octave holds (class, complexity, sparsity,
%! % values), unset where Octave's 0x0 [] is, and the same array each time a place is asked for.
%! base = {'text', 2.5, complex(1, -2), sparse([0 3]), sparse([true false]), int8([1 2]), ...
%!         single(1+2i), 1:3, {}, struct('a', 1), [], zeros(2, 0), true, ones(2, 2, 2), {'in'}};
%! C = base(mod(0:1299, numel(base)) + 1);
%! S = struct('a', C(1:650), 'b', C(651:1300));
%! orders = {1:1300, 1300:-1:1, [513 1 512 511 1024 1025 1300 2 600 1023]};
%! for o = orders
%!   order = o{1};
%!   for x = {C, S}
%!     x = x{1};
%!     got = varnok_compat_probe('elements', x, order);
%!     [copies, same] = got{:};
%!     assert(all(same));
%!     for j = 1:numel(order)
%!       if iscell(x)
%!         want = x{order(j)};
%!       else
%!         f = fieldnames(x){mod(order(j) - 1, 2) + 1};
%!         want = x(floor((order(j) - 1) / 2) + 1).(f);
%!       end
%!       got = copies{j};
%!       assert({class(got), iscomplex(got), issparse(got)}, ...
%!              {class(want), iscomplex(want), issparse(want)});
%!       assert(isequal(got, want), 'place %d', order(j));
%!     end
%!   end
%! end

%!function kb = resident_kb()
%! status = fileread('/proc/self/status');
%! kb = str2double(regexp(status, 'VmRSS:\s*(\d+)', 'tokens', 'once'){1});
%!endfunction

%!test
%! % What a call made is freed when it ends, also when it returns, destroys or fails after
%! % filling a cell or struct: over many calls that each leave 8 MB to the host, resident
%! % memory stays put instead of growing by 8 MB a call.
%! if exist('/proc/self/status', 'file')
%!   n = 1e6;
%!   input = {1:10, 'abc', {2}};
%!   calls = {@() varnok_compat_probe('filled', 'cell', n, input), {'a', 2};
%!            @() varnok_compat_probe('filled', 'struct', n, input), struct('a', 'a', 'b', 2);
%!            @() varnok_compat_probe('filled', 'replace', n, input), {'b', 2};
%!            @() varnok_compat_probe('filled', 'destroy', n, input), n;
%!            @() varnok_compat_probe('filled', 'fail', n, input), []};
%!   for k = 1:rows(calls)
%!     [f, want] = calls{k, :};
%!     for warm = 1:3
%!       try
%!         assert(f(), want);
%!       catch err
%!         assert(err.identifier, 'Probe:Filled');
%!       end
%!     end
%!     before = resident_kb();
%!     for j = 1:25
%!       try
%!         f();
%!       catch err
%!         assert(err.identifier, 'Probe:Filled');
%!       end
%!     end
%!     grown = resident_kb() - before;
%!     assert(grown < 40000, 'case %d: resident memory grew by %d kB', k, grown);
%!   end
%! end

%!test
%! % Elements that needed more than a plain read (complex parts taken apart, more than two
%! % dimensions) are freed with their cell at the call's end: resident memory stays put over
%! % many calls that each take apart 10 MB of complex elements.
%! if exist('/proc/self/status', 'file')
%!   C = repmat({complex(ones(1, 1000), 1), ones(2, 2, 2)}, 1, 600);
%!   order = 1:numel(C);
%!   for warm = 1:3
%!     varnok_compat_probe('elements', C, order);
%!   end
%!   before = resident_kb();
%!   for j = 1:25
%!     varnok_compat_probe('elements', C, order);
%!   end
%!   grown = resident_kb() - before;
%!   assert(grown < 40000, 'resident memory grew by %d kB', grown);
%! end

%!test
%! % In the native build, sizes whose bytes no size holds end the call with MATLAB's
%! % out-of-memory error before anything is allocated: complex data, dimensions whose product
%! % overflows or passes Octave's index range, a struct's elements times its fields. Sound sizes
%! % make their arrays.
%! if is_native()
%!   big = intmax('uint64');
%!   cases = {6,  [big / 8 + 2, 1],         true,  0,    0;
%!            6,  [big / 8 + 2, 1],         false, 0,    0;
%!            10, [2, big / 2],             true,  0,    0;
%!            9,  [2^32, 2^32],             false, 0,    0;
%!            9,  [2^40, 2^23],             false, 0,    0;
%!            7,  [big / 16 + 1, 2],        true,  0,    0;
%!            6,  [big, 1],                 false, 0,    0;
%!            1,  [big / 4, 1],             false, 0,    0;
%!            2,  [2^26, 2^26],             false, 4096, 0;
%!            6,  [2, 3],                   true,  0,    6;
%!            1,  [3, 1],                   false, 0,    3;
%!            2,  [2, 2],                   false, 3,    4};
%!   for k = 1:rows(cases)
%!     [cls, mn, cplx, nf, want] = cases{k, :};
%!     if want == 0
%!       id = '';
%!       try
%!         varnok_compat_probe('create', cls, uint64(mn), cplx, nf);
%!       catch err
%!         id = err.identifier;
%!       end
%!       assert(strcmp(id, 'MATLAB:nomem'), 'case %d: "%s" instead of out of memory', k, id);
%!     else
%!       assert(varnok_compat_probe('create', cls, uint64(mn), cplx, nf), want);
%!     end
%!   end
%! end

%!test
%! % In the native build a filled cell or struct whose shape changes keeps its elements, as
%! % MATLAB keeps the data: the elements the new shape holds stay in place, places beyond the
%! % old elements are unset until set, elements beyond the new shape come back when it grows
%! % back, and nothing is read or written past the elements.
%! if is_native()
%!   nan = NaN;
%!   cases = {{[2 1]},          true,  {'a'; 'z'},             2;
%!            {[1 3]},          true,  {'a', 2, 'z'},          3;
%!            {[1 3]},          false, {'a', 2, []},           2;
%!            {[1 1]},          true,  {'z'},                  1;
%!            {2},              true,  {'a', []; 2, 'z'},      3;
%!            {[nan 4]},        true,  {'a', 2, [], 'z'},      3;
%!            {[1 2 2]},        false, cat(3, {'a', 2}, {[], []}), 2;
%!            {[0 0]},          true,  cell(0, 0),             0;
%!            {[1 1], [1 2]},   false, {'a', 2},               2;
%!            {[0 5], [3 1]},   true,  {'a'; 2; 'z'},          3;
%!            {[1 1], [1 1e4]}, false, [{'a', 2}, cell(1, 1e4 - 2)], 2};
%!   for k = 1:rows(cases)
%!     [steps, set, want, found] = cases{k, :};
%!     assert(varnok_compat_probe('reshape', 'cell', steps, set), {want, found});
%!     got = varnok_compat_probe('reshape', 'struct', steps, set);
%!     assert(size(got{1}), size(want));
%!     assert(reshape({got{1}.f}, size(want)), want);
%!     assert(got{2}, found);
%!   end
%! end

%!test
%! % A new numeric, logical or char array is all zeros, also where its memory held other bytes
%! % just before: small ones and large ones (which the native build zeroes on several threads),
%! % with the same class and size in both builds.
%! classes = {6, 'double'; 7, 'single'; 3, 'logical'; 4, 'char'; 8, 'int8'; 9, 'uint8';
%!            10, 'int16'; 11, 'uint16'; 12, 'int32'; 13, 'uint32'; 14, 'int64'; 15, 'uint64'};
%! for dims = {[3 5], [1100 2000], [300 70 111], [2^21+3 1]}
%!   for k = 1:rows(classes)
%!     z = varnok_compat_probe('zeros', classes{k, 1}, dims{1});
%!     what = sprintf('%s %s', classes{k, 2}, mat2str(dims{1}));
%!     assert(strcmp(class(z), classes{k, 2}) && isequal(size(z), dims{1}), what);
%!     assert(! any(typecast(double(z(:)), 'uint64')), what);
%!     if isfloat(z)
%!       assert(! any(typecast(z(:), ['uint' num2str(8 * sizeof(z(1)))])), what);
%!     end
%!   end
%! end

%!test
%! % A made 1-by-1 array of each numeric class and logical holds what is written through its
%! % data, extreme values too, and reaches Octave as the scalar value Octave makes of such a
%! % value itself; made 1-by-1 and then given a block and a shape, it is that shape's array.
%! cases = {int8(-128), int8([127 -1 5]), uint8(255), int16(-32768), uint16(65535), ...
%!          int32(intmin('int32')), uint32(intmax('uint32')), int64(intmin('int64')), ...
%!          uint64(intmax('uint64')), uint64([2^53 + 1, 7]), single(-0.5), single([1e-40 2]), ...
%!          pi, -0, [NaN Inf], true, [false true]};
%! for k = 1:numel(cases)
%!   x = cases{k};
%!   got = varnok_compat_probe('scalar', x);
%!   assert(strcmp(class(got{1}), class(x)), 'case %d', k);
%!   assert(strcmp(typeinfo(got{1}), typeinfo(x(1))), 'case %d', k);
%!   assert(isequal(typecast(got{1}, 'uint8'), typecast(x(1), 'uint8')), 'case %d', k);
%!   assert(strcmp(class(got{2}), class(x)), 'case %d', k);
%!   assert(isequaln(got{2}, x(:)'), 'case %d', k);
%! end

%!test
%! % A made 1-by-1 struct: its fields in the order given, an unset field [], a struct or cell in
%! % a field kept whole, a name given twice one field with the value set last; it is Octave's
%! % own 1-by-1 struct value.
%! cases = {{'z', 'a', 'm'},   {1, 'text', int8(3)},        struct('z', 1, 'a', 'text', 'm', int8(3));
%!          {'only'},          {[]},                        struct('only', []);
%!          {'a', 'b', 'a'},   {1, 2, 3},                   struct('a', 3, 'b', 2);
%!          {'s', 'c'},        {struct('t', {1, 2}), {{}}}, struct('s', {struct('t', {1, 2})}, 'c', {{{}}});
%!          {},                {},                          struct()};
%! for k = 1:rows(cases)
%!   [names, values, want] = cases{k, :};
%!   got = varnok_compat_probe('record', names, values);
%!   assert(isequal(fieldnames(got), fieldnames(want)), 'case %d', k);
%!   assert(isequal(got, want), 'case %d', k);
%!   assert(strcmp(typeinfo(got), 'scalar struct'), 'case %d', k);
%! end

%!test
%! % More inputs and outputs than a call usually has, and more arrays than its first records
%! % hold: each output is its own input.
%! for n = [1 8 9 30]
%!   in = arrayfun(@(k) {int16(k) * [1 2], sprintf('x%d', k), {k}}{mod(k, 3) + 1}, 1:n, ...
%!                 'UniformOutput', false);
%!   out = cell(1, n + 2);
%!   [out{:}] = varnok_compat_probe('spread', in{:});
%!   assert(isequal(out, [in, {n + 1, n + 2}]), 'n = %d', n);
%! end
