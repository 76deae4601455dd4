% -- P = Canonloc (FILENAME)
% -- P = Canonloc (FILENAME, STYLE)
%     Turn file or folder names into absolute names, with the long-path prefix
%     where Windows needs it.
%
%     Turns a file or folder name, relative or absolute, into the full absolute
%     name: the current folder in front of a relative name, "." and ".."
%     segments resolved, repeated separators made one. The name need not exist
%     and links are not resolved: the work is done on the text alone.
%
%     FILENAME is a string, or a cell array of strings (any shape; an empty or
%     unset element counts as ''). An empty name stands for the current folder.
%     At most 8191 characters. A char matrix is read column by column, all its
%     characters in storage order as one name: Canonloc (['ab'; 'cd']) is the
%     full name of 'acbd'. A name that holds a NUL character is refused
%     (BadFileName).
%
%     STYLE is an optional string, judged by its first letter (case ignored):
%       'A'  (the default, also for '') the long-path prefix "\\?\" only for
%            results of 260 or more characters;
%       'F'  always the prefix;
%       'L'  never the prefix.
%     A network path gets "\\?\UNC\" in place of its leading "\\"; a device
%     name ("\\.\COM1", and "nul", which is "\\.\nul") gets no prefix.
%
%     P is a char row for a string, or a cell array of the size of FILENAME for
%     a cell.
%
%     On Windows the system's full-path function does the resolving (current
%     drive and folder, "C:x" against that drive's folder, forward slashes made
%     backslashes). A long-path prefix on the input is stripped first, so that
%     '\\?\UNC\srv\share\f' under style A or L gives '\\srv\share\f'.
%
%     On Linux and macOS the name is made absolute by the same rules on the
%     text, with "/" as separator; a trailing "/" is kept. There are no
%     long-path prefixes: STYLE is checked but changes nothing, and no prefix is
%     stripped. In Octave the length limit counts the bytes of the UTF-8 name.
%
%     Examples:
%       Canonloc ('C:\Temp\..\Data\x.txt')        % 'C:\Data\x.txt' on Windows
%       Canonloc ('C:\Temp\..\Data\x.txt', 'F')   % '\\?\C:\Data\x.txt'
%       Canonloc ({'a.txt', '../b'})              % below the current folder
%
%     Errors (identifier, message):
%       Varnok:Canonloc:BadNInput
%         *** Canonloc[mex]: 2 inputs allowed, 1 output allowed.
%       Varnok:Canonloc:BadType
%         *** Canonloc[mex]: 2nd input [Style] must be a string.
%       Varnok:Canonloc:BadStyle
%         *** Canonloc[mex]: Unknown Style.
%       Varnok:Canonloc:BadInputType
%         *** Canonloc[mex]: [FileName] must be a string or cell string.
%       Varnok:Canonloc:BadInputSize
%         *** Canonloc[mex]: FileName is too long: 8191 characters
%       Varnok:Canonloc:BadFileName
%         *** Canonloc[mex]: FileName holds a NUL character: <name>
%       Varnok:Canonloc:BadEncoding
%         *** Canonloc[mex]: The full name is no valid UTF-8 and cannot be
%         returned as a string. (MATLAB on Linux and macOS, whose strings are
%         UTF-16)
%       Varnok:Canonloc:NoMemory
%         *** Canonloc[mex]: No memory for FileName. (and others)
%       Varnok:Canonloc:API_failed_static
%         *** Canonloc[mex]: WindowsAPI:CanonlocName failed. (also when the
%         current folder has no name)
%       Varnok:Canonloc:API_failed_dynamic
%         *** Canonloc[mex]: Win:CanonlocName failed (long name).
%
%     See also: make_absolute_filename, fullfile, Relabel.

%!function check_error (f, id, msg)
%!  try
%!    f ();
%!  catch e
%!    assert (e.identifier, id);
%!    assert (regexprep (e.message, '^Canonloc: ', ''), msg);
%!    return;
%!  end_try_catch
%!  error ("no error raised; expected %s", id);
%!endfunction

%!function d = in_scratch ()
%!  d = tempname ();
%!  mkdir (d);
%!  cd (d);
%!  d = pwd ();
%!endfunction

%!test
%! old = pwd ();
%! d = in_scratch ();
%! unwind_protect
%!   assert (Canonloc (''), d);
%!   assert (Canonloc ('.'), d);
%!   assert (Canonloc ('x.txt'), fullfile (d, 'x.txt'));
%!   assert (Canonloc ('a/./b/../c'), fullfile (d, 'a', 'c'));
%!   assert (Canonloc ('..'), fileparts (d));
%!   assert (Canonloc ('x', 'F'), fullfile (d, 'x'));
%!   assert (Canonloc ('x', 'Lx'), fullfile (d, 'x'));
%!   assert (Canonloc ('x', ''), fullfile (d, 'x'));
%!   assert (Canonloc ('/tmp/../data//x.txt'), '/data/x.txt');
%!   assert (Canonloc ('/'), '/');
%!   assert (Canonloc ('a/'), [fullfile(d, 'a') '/']);
%!   ## letters beyond ASCII come back as they went in
%!   assert (Canonloc ("d\xC3\xA4t\xF0\x9F\x98\x80"), fullfile (d, "d\xC3\xA4t\xF0\x9F\x98\x80"));
%!   ## the next call sees a change of the current folder
%!   mkdir ('sub');
%!   cd ('sub');
%!   assert (Canonloc ('y'), fullfile (d, 'sub', 'y'));
%!   ## Octave's strings are bytes: a folder whose name is no UTF-8 (Latin-1) is named exactly
%!   mkdir ("K\xE4se");
%!   cd ("K\xE4se");
%!   assert (Canonloc ('y'), [d "/sub/K\xE4se/y"]);
%!   cd (d);
%!   ## against Octave's own absolute names
%!   for n = {'plain', 'a/b/c', 'a/../b', './c', 'x/./y'}
%!     assert (Canonloc (n{1}), make_absolute_filename (n{1}));
%!   endfor
%! unwind_protect_cleanup
%!   cd (old);
%!   confirm_recursive_rmdir (false, 'local');
%!   rmdir (d, 's');
%! end_unwind_protect

%!test
%! ## cells keep their shape; '' and [] (Octave's unset element) give the current folder
%! c = Canonloc ({'/a', ''; [], '/b/../c'; '/d/', '/e'});
%! assert (size (c), [3 2]);
%! assert (c([1 3 4 5 6]), {'/a', '/d/', pwd(), '/c', '/e'});
%! assert (c{2}, pwd ());
%! assert (size (Canonloc (cell (0, 3))), [0 3]);
%! ## long names in a cell, beside short ones
%! long = ['/' repmat('q', 1, 300)];
%! assert (Canonloc ({long, '/s'}), {long, '/s'});
%! assert (Canonloc (['/' repmat('a', 1, 8190)]), ['/' repmat('a', 1, 8190)]);
%! ## a char matrix is one name, read column by column, alone or in a cell
%! assert (Canonloc (['/a'; 'bc']), '/bac');
%! assert (Canonloc ({['/a'; 'bc'], ['/'; 'x']}), {'/bac', '/x'});

%!test
%! ## the result goes to ans when no output is requested
%! Canonloc ('/x/..');
%! assert (ans, '/');

%!test check_error (@() Canonloc (), 'Varnok:Canonloc:BadNInput', '*** Canonloc[mex]: 2 inputs allowed, 1 output allowed.')
%!test check_error (@() Canonloc ('a', 'a', 'a'), 'Varnok:Canonloc:BadNInput', '*** Canonloc[mex]: 2 inputs allowed, 1 output allowed.')
%!function two_outputs ()
%!  [a, b] = Canonloc ('a');
%!endfunction
%!test check_error (@two_outputs, 'Varnok:Canonloc:BadNInput', '*** Canonloc[mex]: 2 inputs allowed, 1 output allowed.')
%!test check_error (@() Canonloc ('a', 7), 'Varnok:Canonloc:BadType', '*** Canonloc[mex]: 2nd input [Style] must be a string.')
%!test check_error (@() Canonloc ('a', 'x'), 'Varnok:Canonloc:BadStyle', '*** Canonloc[mex]: Unknown Style.')
%!## a style counts by the low byte of its first character: U+0141 as 'A', U+0158 as 'X'
%!assert (Canonloc ('/x', "\xC5\x81"), '/x')
%!test check_error (@() Canonloc ('a', "\xC5\x98"), 'Varnok:Canonloc:BadStyle', '*** Canonloc[mex]: Unknown Style.')
%!## U+1F446 counts by its first UTF-16 unit, the high surrogate U+D83D, not by its low byte 'F'
%!test check_error (@() Canonloc ('a', "\xF0\x9F\x91\x86"), 'Varnok:Canonloc:BadStyle', '*** Canonloc[mex]: Unknown Style.')
%!test check_error (@() Canonloc (1, 'x'), 'Varnok:Canonloc:BadStyle', '*** Canonloc[mex]: Unknown Style.')
%!test check_error (@() Canonloc (1), 'Varnok:Canonloc:BadInputType', '*** Canonloc[mex]: [FileName] must be a string or cell string.')
%!test check_error (@() Canonloc ({'a', 1}), 'Varnok:Canonloc:BadInputType', '*** Canonloc[mex]: [FileName] must be a string or cell string.')
%!## a NUL names no file: refused, the name shown with \0
%!test check_error (@() Canonloc ("a\0b"), 'Varnok:Canonloc:BadFileName', '*** Canonloc[mex]: FileName holds a NUL character: a\0b')
%!test check_error (@() Canonloc ("\0"), 'Varnok:Canonloc:BadFileName', '*** Canonloc[mex]: FileName holds a NUL character: \0')
%!test check_error (@() Canonloc ({'a', "b\0"}), 'Varnok:Canonloc:BadFileName', '*** Canonloc[mex]: FileName holds a NUL character: b\0')
%!test check_error (@() Canonloc (repmat ('a', 1, 8192)), 'Varnok:Canonloc:BadInputSize', '*** Canonloc[mex]: FileName is too long: 8191 characters')

%!demo
%! names = {'data/../results/run1.mat', './notes.txt', ''};
%! full = Canonloc (names)
%! many = repmat ({'data/../results/run1.mat'}, 1, 1e4);
%! varnok_demo_compare ('Canonloc of 1e4 names', @() Canonloc (many), @() cellfun (@make_absolute_filename, many, 'UniformOutput', false));
