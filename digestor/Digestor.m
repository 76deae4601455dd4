% -- H = Digestor (DATA)
% -- H = Digestor (DATA, METHOD)
% -- H = Digestor (DATA, METHOD, OUTPUTTYPE)
%     MD5 digest of an array's bytes, a string, a whole array or a file.
%
%     DATA is the array to digest, or in file mode the name of the file.
%
%     METHOD is a string; its first character selects what is digested (the rest
%     is ignored):
%       omitted, '' or []
%                 as '8' for a char DATA, else as 'b'.
%       '8'       the characters of DATA, each narrowed to its low 8 bits (a
%                 character above 255 keeps only its low byte). A DATA that is
%                 not char gives the warning Varnok:Digestor:NoASCII and is
%                 digested as with 'b'.
%       'b', 'B'  the bytes of DATA as stored, column-major: numeric, char or
%                 logical data, real and full. Char counts as 16-bit
%                 little-endian units, logical as one byte per element.
%       'a', 'A'  the whole array: class name, dimensions and contents, through
%                 nested cells and structs (field order does not matter, an
%                 unset element counts as []). Sparse arrays, function handles
%                 and objects are converted by Digestor_helper first. Nesting
%                 depth is limited only by memory.
%       'f', 'F'  the contents of the file whose name is DATA; files beyond 4
%                 GiB work. The name is taken as UTF-8 (UTF-16 on Windows), so
%                 names beyond ASCII work in every release; a name with a NUL
%                 character names no file.
%
%     OUTPUTTYPE is a string; its first character selects the form of H:
%       'h'       (the default, also for '' and []) 1x32 char, lowercase
%                 hexadecimal.
%       'H'       1x32 char, uppercase hexadecimal.
%       'b', 'B'  1x22 char, base64 without '=' padding.
%       'u', 'U'  1x16 uint8, the digest bytes.
%       'd', 'D'  1x16 double, the digest bytes as 0 to 255.
%
%     H is the MD5 digest (RFC 1321) in the chosen form.
%
%     In Octave, char data are UTF-8 bytes: mode '8' digests those bytes, and
%     modes 'b' and 'a' widen each byte to a 16-bit unit, so a digest of ASCII
%     text equals MATLAB's.
%
%     Examples:
%       Digestor ('abc')                  % '900150983cd24fb0d6963f7d28e17f72'
%       Digestor ('abc', '8', 'base64')   % 'kAFQmDzST7DWlj99KOF/cg'
%       Digestor ({1, 'a'; int8(2), []}, 'array')
%       Digestor ('data.bin', 'file', 'uint8')
%
%     Errors (identifier Varnok:Digestor:REASON):
%       BadNInput      not 1 to 3 inputs.
%       BadNOutput     more than 1 output.
%       BadTypeInput2  a non-empty METHOD that is not a string.
%       BadInput2      an unknown METHOD character.
%       BadTypeInput3  a non-empty OUTPUTTYPE that is not a string.
%       BadDataType    binary mode with complex, sparse, cell, struct or other
%                      non-numeric DATA.
%       StringFail     file mode with a DATA that is not a string.
%       MissFile       the file cannot be opened, or its name holds a NUL
%                      character.
%       ReadFail       the file cannot be read to its end (a folder's name, for
%                      one).
%       DeepRecursion  array mode needed more than 500 calls of Digestor_helper
%                      (an object that contains itself, for one); try Digestor
%                      (getByteStreamFromArray (DATA)).
%       HelperFailed   Digestor_helper failed or is not on the path.
%       NoMemory       memory for the array walk could not be had.
%       BadOutputType  an unknown OUTPUTTYPE character (tested after the digest
%                      is computed).
%
%     See also: Digestor_helper, hash.

%!shared bytes_of, md5, layout
%! md5 = @(u8) hash('md5', char(u8));
%! % Array-mode header: class name, dimension count and lengths as int64 little-endian.
%! layout = @(cls, dims) [uint8(cls), typecast(int64([numel(dims), dims]), 'uint8')];
%! bytes_of = @(x) typecast(x(:).', 'uint8');

%!test
%! % RFC 1321's test suite.
%! suite = {'', 'd41d8cd98f00b204e9800998ecf8427e'; ...
%!          'a', '0cc175b9c0f1b6a831c399e269772661'; ...
%!          'abc', '900150983cd24fb0d6963f7d28e17f72'; ...
%!          'message digest', 'f96b697d7cb7938d525a2f31aaf161d0'; ...
%!          'abcdefghijklmnopqrstuvwxyz', 'c3fcd3d76192e4007dfb496cca67e13b'; ...
%!          ['ABCDEFGHIJKLMNOPQRSTUVWXYZ' 'abcdefghijklmnopqrstuvwxyz0123456789'], ...
%!          'd174ab98d277d9f5a5611c2c9f419d9f'; ...
%!          repmat('1234567890', 1, 8), '57edf4a22be3c955ac49da2e2107b67a'};
%! for k = 1:rows(suite)
%!   assert(Digestor(suite{k, 1}), suite{k, 2});
%!   assert(Digestor(uint8(suite{k, 1})), suite{k, 2});
%! end

%!test
%! % Random bytes around the block and buffer sizes, against Octave's own MD5.
%! rand('seed', 5);
%! for n = [0 1 55 56 63 64 65 1023 1024 1025 2e6]
%!   x = uint8(floor(rand(1, n) * 256));
%!   assert(Digestor(x), md5(x));
%!   assert(Digestor(char(x), '8'), md5(x));
%! end

%!test
%! % Files, against Octave's MD5 of the same bytes and against coreutils md5sum.
%! rand('seed', 6);
%! for n = [0 1 1024 1025 300001]
%!   x = uint8(floor(rand(1, n) * 256));
%!   f = [tempname() '.bin'];
%!   fid = fopen(f, 'wb'); fwrite(fid, x, 'uint8'); fclose(fid);
%!   [status, out] = system(['md5sum ' f]);
%!   assert(status, 0);
%!   assert(Digestor(f, 'f'), md5(x));
%!   assert(Digestor(f, 'File', 'H'), upper(out(1:32)));
%!   delete(f);
%! end

%!test
%! % Binary mode: the bytes as stored; char as 16-bit units, so ASCII text gives MATLAB's digest.
%! x = [1 -2.5; 1e300 0];
%! assert(Digestor(x), md5(bytes_of(x)));
%! assert(Digestor(int16([-1 300]), 'b'), md5(bytes_of(int16([-1 300]))));
%! assert(Digestor([true false true]), md5(uint8([1 0 1])));
%! assert(Digestor('abc', 'b'), md5(uint8([97 0 98 0 99 0])));
%! assert(Digestor('abc', 'Binary'), Digestor(uint16('abc')));
%! assert(Digestor(zeros(0, 3, 'single'), 'b'), Digestor(''));

%!test
%! % Default modes, and only the first character of Method and OutputType counts.
%! assert(Digestor('abc', ''), Digestor('abc'));
%! assert(Digestor('abc', []), Digestor('abc', '8'));
%! assert(Digestor(1:3, [], []), Digestor(1:3, 'bin'));
%! assert(Digestor('abc', 'arr'), Digestor('abc', 'A'));
%! assert(Digestor(5, 'b', ''), Digestor(5, 'b', 'h'));

%!test
%! % The five encodings of one digest.
%! d = uint8(sscanf('900150983cd24fb0d6963f7d28e17f72', '%2x')).';
%! assert(Digestor('abc', '8', 'h'), '900150983cd24fb0d6963f7d28e17f72');
%! assert(Digestor('abc', '8', 'Hex'), '900150983CD24FB0D6963F7D28E17F72');
%! assert(Digestor('abc', '8', 'b'), 'kAFQmDzST7DWlj99KOF/cg');
%! assert(Digestor('abc', '8', 'B'), 'kAFQmDzST7DWlj99KOF/cg');
%! assert(Digestor('abc', '8', 'u'), d);
%! assert(Digestor('abc', '8', 'U'), d);
%! assert(Digestor('abc', '8', 'd'), double(d));
%! assert(Digestor('abc', '8', 'Double'), double(d));

%!test
%! % The two worked examples of the array layout, byte for byte.
%! one = [uint8('double'), 2 0 0 0 0 0 0 0, 1 0 0 0 0 0 0 0, 1 0 0 0 0 0 0 0, 0 0 0 0 0 0 240 63];
%! assert(numel(one), 38);
%! assert([layout('double', [1 1]), bytes_of(1)], uint8(one));
%! assert(Digestor(1, 'a'), md5(one));
%! c = [layout('cell', [1 2]), layout('double', [0 0]), layout('char', [1 1]), uint8([97 0])];
%! assert(Digestor({[], 'a'}, 'a'), md5(c));

%!test
%! % Array mode: classes, N-d, complex, nested cells and structs, sorted field names.
%! assert(Digestor(int8([1 -2]), 'a'), md5([layout('int8', [1 2]), bytes_of(int8([1 -2]))]));
%! x = reshape(single(1:24), 2, 3, 4);
%! assert(Digestor(x, 'a'), md5([layout('single', [2 3 4]), bytes_of(x)]));
%! z = [1+2i, 3];
%! assert(Digestor(z, 'a'), md5([layout('double', [1 2]), bytes_of(real(z)), bytes_of(imag(z))]));
%! assert(Digestor(true(2, 1), 'a'), md5([layout('logical', [2 1]), 1 1]));
%! assert(Digestor(['ab'; 'cd'], 'a'), md5([layout('char', [2 2]), 97 0 99 0 98 0 100 0]));
%! s = struct('b', 1, 'a', 'x', 'B', {{}});
%! want = [layout('struct', [1 1]), uint8('B'), layout('cell', [0 0]), ...
%!         uint8('a'), layout('char', [1 1]), 120 0, ...
%!         uint8('b'), layout('double', [1 1]), bytes_of(1)];
%! assert(Digestor(s, 'a'), md5(want));
%! assert(Digestor(struct('a', 'x', 'B', {{}}, 'b', 1), 'a'), md5(want));
%! e = struct('q', {}, 'p', {});
%! assert(Digestor(e, 'a'), md5([layout('struct', [0 0]), uint8('pq')]));
%! c = cell(1, 2);
%! c{2} = uint64(7);
%! assert(Digestor(c, 'a'), ...
%!        md5([layout('cell', [1 2]), layout('double', [0 0]), layout('uint64', [1 1]), 7 0 0 0 0 0 0 0]));

%!test
%! % What binary mode cannot tell apart, array mode can.
%! assert(Digestor(zeros(1, 2)), Digestor(zeros(2, 1)));
%! assert(! strcmp(Digestor(zeros(1, 2), 'a'), Digestor(zeros(2, 1), 'a')));
%! assert(! strcmp(Digestor(int8(1), 'a'), Digestor(uint8(1), 'a')));
%! assert(! strcmp(Digestor('a', 'a'), Digestor(uint16(97), 'a')));
%! assert(! strcmp(Digestor(complex(1, 0), 'a'), Digestor(1, 'a')));

%!test
%! % Sparse arrays and function handles go through Digestor_helper.
%! S = sparse([0 5; 7 0]);
%! want = [layout('double', [2 2]), layout('cell', [1 4]), layout('char', [1 6]), ...
%!         uint8(reshape([uint8('sparse'); zeros(1, 6)], 1, [])), ...
%!         layout('double', [2 1]), bytes_of([2 1]), layout('double', [2 1]), bytes_of([1 2]), ...
%!         layout('double', [2 1]), bytes_of([7 5])];
%! assert(Digestor(S, 'a'), md5(want));
%! assert(! strcmp(Digestor(S, 'a'), Digestor(full(S), 'a')));
%! a = 1; f1 = @(x) x + a;
%! a = 2; f2 = @(x) x + a;
%! assert(! strcmp(Digestor(f1, 'a'), Digestor(f2, 'a')));
%! assert(Digestor({@sin, f1}, 'a'), Digestor({@sin, f1}, 'a'));
%! assert(! strcmp(Digestor(@sin, 'a'), Digestor(@cos, 'a')));

%!test
%! % 500 helper calls are allowed, the 501st fails, whatever the nesting.
%! Digestor(repmat({sparse(1)}, 1, 500), 'a');
%! try
%!   Digestor(repmat({sparse(1)}, 1, 501), 'a');
%!   error('no error');
%! catch err
%!   assert(err.identifier, 'Varnok:Digestor:DeepRecursion');
%!   % The "Digestor: " prefix is Octave's MEX layer's; the native build gives the bare text.
%!   assert(regexprep(err.message, '^Digestor: ', ''), ...
%!          ["*** Digestor[mex]: Cannot serialize recursive data type.\n" ...
%!                        "Try:  Digestor(getByteStreamFromArray(Data))"]);
%! end

%!test
%! % Deep nesting does not exhaust the call stack.
%! c = {};
%! want = layout('cell', [0 0]);
%! for k = 1:5000
%!   c = {c};
%! end
%! want = [repmat(layout('cell', [1 1]), 1, 5000), want];
%! assert(Digestor(c, 'a'), md5(want));

%!test
%! % A failing Digestor_helper (here one that shadows the real one) ends the digest.
%! d = tempname();
%! mkdir(d);
%! fid = fopen(fullfile(d, 'Digestor_helper.m'), 'w');
%! fprintf(fid, 'function B = Digestor_helper(A)\n  error(''Test:helper'', ''no'');\nend\n');
%! fclose(fid);
%! addpath(d);
%! unwind_protect
%!   try
%!     Digestor({1, sparse(1)}, 'a');
%!     error('no error');
%!   catch err
%!     assert(err.identifier, 'Varnok:Digestor:HelperFailed');
%!     assert(regexprep(err.message, '^Digestor: ', ''), ...
%!            '*** Digestor[mex]: Calling Digestor_helper failed.');
%!   end
%! unwind_protect_cleanup
%!   rmpath(d);
%!   confirm_recursive_rmdir(false, 'local');
%!   rmdir(d, 's');
%! end_unwind_protect

%!warning <ASCII Mode ignored: Data is no CHAR> Digestor(1:3, '8');
%!test
%! warning('off', 'Varnok:Digestor:NoASCII', 'local');
%! assert(Digestor(1:3, '8'), Digestor(1:3, 'b'));

%!error id=Varnok:Digestor:BadNInput Digestor()
%!error id=Varnok:Digestor:BadNInput Digestor(1, 'b', 'h', 4)
%!error id=Varnok:Digestor:BadNOutput [a, b] = Digestor(1)
%!error id=Varnok:Digestor:BadTypeInput2 Digestor(1, 5)
%!error id=Varnok:Digestor:BadInput2 Digestor(1, 'x')
%!error id=Varnok:Digestor:BadTypeInput3 Digestor(1, 'b', 7)
%!error id=Varnok:Digestor:BadDataType Digestor({1}, 'b')
%!error id=Varnok:Digestor:BadDataType Digestor(struct('a', 1))
%!error id=Varnok:Digestor:BadDataType Digestor(1i, 'b')
%!error id=Varnok:Digestor:BadDataType Digestor(sparse(1), 'b')
%!error id=Varnok:Digestor:StringFail Digestor(1, 'f')
%!error <Cannot open file: \[/no/such/file\]> Digestor('/no/such/file', 'f')
%!error id=Varnok:Digestor:MissFile Digestor('/no/such/file', 'f', 'z')
%!error id=Varnok:Digestor:ReadFail Digestor(tempdir(), 'f')

%!test
%! % A name with a NUL character is refused, even when the part before the NUL names a file.
%! f = [tempname() '.bin'];
%! fid = fopen(f, 'w');
%! fwrite(fid, 'abc');
%! fclose(fid);
%! unwind_protect
%!   assert(Digestor(f, 'f'), Digestor('abc'));
%!   try
%!     Digestor([f char(0) 'x'], 'f');
%!     error('Test:NoError', 'no error');
%!   catch err
%!     assert(err.identifier, 'Varnok:Digestor:MissFile');
%!     msg = ['*** Digestor[mex]: Cannot open file: [' f ']'];
%!     assert(any(strcmp(err.message, {msg, ['Digestor: ' msg]})));
%!   end
%! unwind_protect_cleanup
%!   delete(f);
%! end_unwind_protect

%!test
%! % A name beyond ASCII is read.
%! f = fullfile(tempdir(), sprintf('varnok d\xc3\xa4t\xc3\xa9 %d.bin', floor(rand() * 1e9)));
%! fid = fopen(f, 'w');
%! fwrite(fid, 'xyz');
%! fclose(fid);
%! unwind_protect
%!   assert(Digestor(f, 'f'), Digestor('xyz'));
%! unwind_protect_cleanup
%!   delete(f);
%! end_unwind_protect
%!error id=Varnok:Digestor:BadOutputType Digestor(1, 'b', 'z')
%!error <Binary mode requires: non-sparse, real, numeric or CHAR data> Digestor({1}, 'b')

%!demo
%! x = uint8(floor(rand(1, 1e6) * 256));
%! printf('MD5 of 1e6 random bytes: %s\n', Digestor(x));
%! printf('base64: %s, array mode of {x, ''x''}: %s\n', Digestor(x, 'b', 'B'), Digestor({x, 'x'}, 'a'));
%! varnok_demo_compare('MD5 of 1e6 bytes', @() Digestor(x), @() hash('md5', char(x)));
