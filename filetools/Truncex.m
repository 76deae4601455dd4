% -- Truncex (FILENAME, BYTES)
% -- Truncex (FILENAME, BYTES, MODE)
% -- [STATUS, TEXT] = Truncex (...)
%     Set the length of an existing file.
%
%     Cuts or grows the file FILENAME: to BYTES bytes, or by moving its end by
%     BYTES bytes. The bytes before the new end stay as they were; a file that
%     grows is filled with zeros.
%
%     FILENAME is the name of an existing file (a non-empty string), used as
%     given.
%
%     BYTES is a numeric scalar, truncated toward zero (10.9 is 10). NaN is no
%     length and fails with status -4; values beyond the 64-bit range count as
%     the nearest 64-bit value.
%
%     MODE is judged by its first character, in either case: 'set' (the default;
%     also '') makes BYTES the new length, 'move' moves the end by BYTES, so -10
%     cuts off the last 10 bytes.
%
%     STATUS is 0 when done, otherwise:
%       -1  the name is a folder;
%       -2  the file does not exist;
%       -3  the length cannot be set (no space on the device, longer than the
%           file system allows);
%       -4  the new length would be negative (or cannot be reached);
%       -5  the file cannot be opened for writing (write protected, in use, no
%           permission).
%     TEXT is '' or the reason: 'Given path is a directory, or file is
%     read-only.', 'File not found.', 'No space on device.', 'File length must
%     be positive.', 'File is write protected or in use.'
%
%     With at least one output nothing is raised, whatever the status. Without
%     outputs a failure raises Varnok:Truncex:Failed, with the text and the file
%     name. The file is left as it was whenever the status is not 0.
%
%     On Windows the file is opened exclusively, so a file that another program
%     holds open gives -5. On Linux and macOS it is opened for writing and cut
%     or grown with the system's ftruncate: a missing file is -2, a folder -1, a
%     name that is no regular file (a FIFO, a device; never opened) or cannot
%     be opened for writing otherwise -5; no permission, an immutable or
%     append-only file and a read-only file system -5; no space, a length
%     beyond what the file system allows or a length that the file does not
%     take -3. POSIX has no exclusive open: a file held open elsewhere is
%     resized all the same.
%
%     Examples:
%       Truncex ('log.txt', 0)                       % empty the file
%       [s, t] = Truncex ('data.bin', -16, 'move')   % cut off the last 16 bytes
%
%     Errors (identifier Varnok:Truncex:REASON, all raised before the file is
%     touched but Failed):
%       BadNInput            not 2 or 3 inputs
%       BadNOutput           more than 2 outputs
%       BadTypeInput1        FILENAME is not a non-empty string
%       BadTypeInput2        BYTES is not a numeric scalar
%       BadTypeInput3        MODE is not a string
%       UnknownStringInput3  MODE is not 'set' or 'move'
%       NoMemory             no memory for the name
%       Failed               without outputs: the file could not be resized
%
%     See also: fopen, fwrite, stat.

%!shared d, data
%! d = tempname ();
%! mkdir (d);
%! data = uint8 (mod (0:99, 23) + 65);
%!function f = file_of (d, data)
%!  f = fullfile (d, "f.bin");
%!  fid = fopen (f, "w"); fwrite (fid, data); fclose (fid);
%!endfunction
%!function b = bytes_of (f)
%!  fid = fopen (f, "r"); b = fread (fid, Inf, "uint8=>uint8")'; fclose (fid);
%!endfunction
%!test
%! f = file_of (d, data);
%! [s, t] = Truncex (f, 10);
%! assert ({s, t}, {0, ""});
%! assert (bytes_of (f), data(1:10));
%!test
%! f = file_of (d, data);
%! assert (Truncex (f, 200), 0);
%! assert (bytes_of (f), [data, zeros(1, 100, "uint8")]);
%! assert (stat (f).size, 200);
%!test
%! for mode = {"move", "MOVE", "m", "Mx"}
%!   f = file_of (d, data);
%!   assert (Truncex (f, -10, mode{1}), 0);
%!   assert (bytes_of (f), data(1:90));
%! endfor
%! for mode = {"set", "", "S"}
%!   f = file_of (d, data);
%!   assert (Truncex (f, 10.9, mode{1}), 0);
%!   assert (bytes_of (f), data(1:10));
%! endfor
%!test
%! ## Impossible lengths: status -4, and the file keeps every byte.
%! f = file_of (d, data);
%! [s, t] = Truncex (f, -1);
%! assert ({s, t}, {-4, "File length must be positive."});
%! assert (Truncex (f, -101, "move"), -4);
%! assert (Truncex (f, NaN), -4);
%! assert (bytes_of (f), data);
%!test
%! [s, t] = Truncex (fullfile (d, "missing.bin"), 1);
%! assert ({s, t}, {-2, "File not found."});
%! [s, t] = Truncex (d, 1);
%! assert ({s, t}, {-1, "Given path is a directory, or file is read-only."});
%! assert (Truncex (fullfile (d, "missing.bin"), 1), -2);
%!test
%! ## A name beyond ASCII.
%! f = fullfile (d, "d\xc3\xa4t\xc3\xa9 \xe2\x82\xac.bin");
%! fid = fopen (f, "w"); fwrite (fid, data); fclose (fid);
%! assert (Truncex (f, 3), 0);
%! assert (bytes_of (f), data(1:3));
%!error <Cannot resize file: File not found\.\n    File: .*missing\.bin$> Truncex (fullfile (tempdir (), "missing.bin"), 1)
%!## A NUL names no file; the message shows the name as given, the NUL as \0.
%!error <Cannot resize file: File not found\.\n    File: .*missing\.bin\\0junk$> Truncex (fullfile (tempdir (), "missing.bin\0junk"), 1)
%!error id=Varnok:Truncex:BadNInput Truncex ("a")
%!error id=Varnok:Truncex:BadNOutput [a, b, c] = Truncex ("a", 1)
%!error <File name must be a non-empty string> Truncex ("", 1)
%!error id=Varnok:Truncex:BadTypeInput2 Truncex ("a", [1 2])
%!error id=Varnok:Truncex:BadTypeInput2 Truncex ("a", "a")
%!error id=Varnok:Truncex:BadTypeInput3 Truncex ("a", 1, 5)
%!error <Input \[Mode\] must be 'set' or 'move'> Truncex ("a", 1, "x")
%!test
%! ## Only a regular file is opened: a FIFO (here with a reader and writer of our own, which
%! ## never blocks) and a device give -5; a file that keeps its length gives -3.
%! if (isunix ())
%!   p = fullfile (d, "fifo");
%!   assert (mkfifo (p, 600), 0);  # Octave reads the mode as octal digits
%!   fid = fopen (p, "r+");
%!   unwind_protect
%!     [s, t] = Truncex (p, 0);
%!     assert ({s, t}, {-5, "File is write protected or in use."});
%!   unwind_protect_cleanup
%!     fclose (fid);
%!   end_unwind_protect
%!   assert (Truncex ("/dev/null", 0), -5);
%!   if (exist ("/proc/self/comm", "file"))
%!     [s, t] = Truncex ("/proc/self/comm", 100);
%!     assert ({s, t}, {-3, "No space on device."});
%!   endif
%! endif
%!## The mode counts by the whole code of its first character: U+0153 is no 'S'.
%!error id=Varnok:Truncex:UnknownStringInput3 Truncex ("a", 1, "\xc5\x93")
%!## U+1004D counts by its first UTF-16 unit, the high surrogate U+D800: no 'M'.
%!error id=Varnok:Truncex:UnknownStringInput3 Truncex ("a", 1, "\xF0\x90\x81\x8D")
%!test
%! confirm_recursive_rmdir (false, "local");
%! rmdir (d, "s");

%!demo
%! f = [tempname() ".txt"];
%! fid = fopen (f, "w"); fputs (fid, "Hello, world!"); fclose (fid);
%! [status, text] = Truncex (f, 5)
%! fileread (f)
%! [status, text] = Truncex (f, -10, "move")
%! [status, text] = Truncex ([f ".missing"], 0)
%! delete (f);
