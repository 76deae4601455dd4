% -- [STATUS, TEXT] = Relabel (SOURCE, DEST)
% -- [STATUS, TEXT] = Relabel (SOURCE, DEST, MODE)
%     Rename or move a file or folder, replacing the destination only when
%     asked.
%
%     Renames or moves SOURCE to DEST. An existing DEST is kept unless MODE asks
%     to replace it; a replace is one step of the system, so DEST names the old
%     or the new file at every moment, and a replace that fails leaves both
%     files as they were. A DEST that is another name (hard link) of the
%     SOURCE file counts as existing: forced, the SOURCE name goes and the file
%     stays under DEST.
%
%     SOURCE and DEST are strings; empty names are allowed and fail.
%
%     MODE is an optional string, judged by its first character: 'F' or 'f'
%     ('force') replaces an existing DEST; anything else, '' and no mode keep
%     it.
%
%     STATUS is 1 on success, or a negative code (double):
%       -1  "Source is not existing."
%       -2  "Destination is existing already." (not forced)
%       -3  "Destination is write protected or a folder." (forced; nothing was
%           replaced)
%       -4  "Unknown problem." (for instance a destination in a missing folder,
%           a forced replace that the system refused, or a forced replace across
%           drives or file systems, which cannot be made in one step)
%     TEXT is the text of the status ('' on success).
%
%     With at least one output nothing is raised, whatever the status. Without
%     an output a failure raises Varnok:Relabel:Failed with the text and both
%     names.
%
%     On Windows: the C runtime's rename (which never replaces, and moves a file
%     to another drive by copying it) and, forced, the system's replacing move
%     on the same drive. A read-only file or a folder as destination gives -3; a
%     source or destination held open by a program that shares no deletion gives
%     -4.
%
%     On Linux and macOS: without force an atomic rename that refuses an
%     existing destination (the kernel's no-replace rename, or a hard link and
%     the removal of the old name where the file system lacks it: there a folder
%     cannot be moved without force); forced, an atomic rename, refused (-3) for
%     a destination that is a folder or that the caller may not write. Neither
%     moves across file systems (-4).
%
%     Example:
%       fclose (fopen ('a.txt', 'w'));
%       [status, text] = Relabel ('a.txt', 'b.txt')   % 1, ''
%
%     Errors (identifier, message):
%       Varnok:Relabel:BadNInput
%         *** Relabel[mex]: 2 or 3 inputs required.
%       Varnok:Relabel:BadNOutput
%         *** Relabel[mex]: 2 outputs allowed.
%       Varnok:Relabel:BadInputType
%         *** Relabel[mex]: Inputs must be strings.
%       Varnok:Relabel:BadTypeInput3
%         *** Relabel[mex]: 3rd input [Mode] must be a string.
%       Varnok:Relabel:NoMemory
%         *** Relabel[mex]: Cannot get memory for wchar string.
%       Varnok:Relabel:Failed
%         *** Relabel[mex]: Cannot rename file: TEXT
%         Source: SOURCE
%         Dest:   DEST
%
%     See also: movefile, rename, Canonloc.

%!function check_error (f, id, msg)
%!  try
%!    f ();
%!  catch e
%!    assert (e.identifier, id);
%!    assert (regexprep (e.message, '^Relabel: ', ''), msg);
%!    return;
%!  end_try_catch
%!  error ("no error raised; expected %s", id);
%!endfunction

%!function write_file (name, text)
%!  f = fopen (name, 'w');
%!  fwrite (f, text);
%!  fclose (f);
%!endfunction

%!function t = read_file (name)
%!  f = fopen (name, 'r');
%!  t = char (fread (f, Inf)');
%!  fclose (f);
%!endfunction

%!test
%! d = tempname (); mkdir (d);
%! unwind_protect
%!   a = fullfile (d, 'a.txt'); b = fullfile (d, 'b.txt');
%!   write_file (a, 'old a');
%!   [s, t] = Relabel (a, b);
%!   assert ({s, t}, {1, ''});
%!   assert (read_file (b), 'old a');
%!   assert (exist (a, 'file'), 0);
%!   ## an existing destination is kept without force
%!   write_file (a, 'new a');
%!   ## the whole first character counts: U+0146, whose low byte is 'F', is no force, nor is
%!   ## U+10046, whose first UTF-16 unit is the high surrogate U+D800
%!   for mode = {{}, {''}, {'keep'}, {'x'}, {"\xC5\x86orce"}, {"\xF0\x90\x81\x86"}}
%!     [s, t] = Relabel (a, b, mode{1}{:});
%!     assert ({s, t}, {-2, 'Destination is existing already.'});
%!   endfor
%!   assert (read_file (a), 'new a');
%!   assert (read_file (b), 'old a');
%!   ## and replaced with it
%!   [s, t] = Relabel (a, b, 'force');
%!   assert ({s, t}, {1, ''});
%!   assert (read_file (b), 'new a');
%!   write_file (a, 'newer');
%!   assert (Relabel (a, b, 'F'), 1);
%!   assert (read_file (b), 'newer');
%!   ## a missing source, whatever the destination
%!   [s, t] = Relabel (a, b, 'f');
%!   assert ({s, t}, {-1, 'Source is not existing.'});
%!   assert (Relabel (a, fullfile (d, 'c')), -1);
%!   ## a destination in a missing folder
%!   write_file (a, 'x');
%!   [s, t] = Relabel (a, fullfile (d, 'no', 'b'));
%!   assert ({s, t}, {-4, 'Unknown problem.'});
%!   ## a folder as destination is never replaced
%!   mkdir (fullfile (d, 'sub'));
%!   [s, t] = Relabel (a, fullfile (d, 'sub'), 'f');
%!   assert ({s, t}, {-3, 'Destination is write protected or a folder.'});
%!   assert (read_file (a), 'x');
%!   ## a folder onto a file: refused, and both stay
%!   [s, t] = Relabel (fullfile (d, 'sub'), b, 'f');
%!   assert ({s, t}, {-4, 'Unknown problem.'});
%!   assert (read_file (b), 'newer');
%!   assert (exist (fullfile (d, 'sub'), 'dir'), 7);
%!   ## two links to one file: the destination is replaced, the file keeps one name
%!   write_file (a, 'linked');
%!   assert (link (a, fullfile (d, 'h')), 0);
%!   assert (Relabel (a, fullfile (d, 'h')), -2);
%!   [s, t] = Relabel (a, fullfile (d, 'h'), 'f');
%!   assert ({s, t}, {1, ''});
%!   assert (exist (a, 'file'), 0);
%!   assert (read_file (fullfile (d, 'h')), 'linked');
%!   ## folders move, and names beyond ASCII work
%!   assert (Relabel (fullfile (d, 'sub'), fullfile (d, "s\xC3\xBC\xF0\x9F\x98\x80")), 1);
%!   assert (exist (fullfile (d, "s\xC3\xBC\xF0\x9F\x98\x80"), 'dir'), 7);
%! unwind_protect_cleanup
%!   confirm_recursive_rmdir (false, 'local');
%!   rmdir (d, 's');
%! end_unwind_protect

%!test
%! ## without an output a failure raises, showing the text and both names
%! d = tempname (); mkdir (d);
%! unwind_protect
%!   a = fullfile (d, "n\xC3\xA4me"); b = fullfile (d, 'b');
%!   check_error (@() Relabel (a, b), 'Varnok:Relabel:Failed', ...
%!                sprintf ("*** Relabel[mex]: Cannot rename file: Source is not existing.\n    Source: %s\n    Dest:   %s", a, b));
%!   write_file (a, 'x');
%!   ## a NUL names no file: both names shown as given, the NUL as \0
%!   check_error (@() Relabel ([a "\0junk"], b), 'Varnok:Relabel:Failed', ...
%!                sprintf ("*** Relabel[mex]: Cannot rename file: Source is not existing.\n    Source: %s\\0junk\n    Dest:   %s", a, b));
%!   Relabel (a, b);
%!   assert (read_file (b), 'x');
%! unwind_protect_cleanup
%!   confirm_recursive_rmdir (false, 'local');
%!   rmdir (d, 's');
%! end_unwind_protect

%!test check_error (@() Relabel ('a'), 'Varnok:Relabel:BadNInput', '*** Relabel[mex]: 2 or 3 inputs required.')
%!test check_error (@() Relabel ('a', 'b', 'c', 'd'), 'Varnok:Relabel:BadNInput', '*** Relabel[mex]: 2 or 3 inputs required.')
%!function three_outputs ()
%!  [a, b, c] = Relabel ('a', 'b');
%!endfunction
%!test check_error (@three_outputs, 'Varnok:Relabel:BadNOutput', '*** Relabel[mex]: 2 outputs allowed.')
%!test check_error (@() Relabel (1, 'b'), 'Varnok:Relabel:BadInputType', '*** Relabel[mex]: Inputs must be strings.')
%!test check_error (@() Relabel ('a', {'b'}), 'Varnok:Relabel:BadInputType', '*** Relabel[mex]: Inputs must be strings.')
%!test check_error (@() Relabel ('a', 'b', 1), 'Varnok:Relabel:BadTypeInput3', '*** Relabel[mex]: 3rd input [Mode] must be a string.')

%!demo
%! d = tempname (); mkdir (d);
%! fclose (fopen (fullfile (d, 'draft.txt'), 'w'));
%! [status, text] = Relabel (fullfile (d, 'draft.txt'), fullfile (d, 'final.txt'))
%! fclose (fopen (fullfile (d, 'draft.txt'), 'w'));
%! [status, text] = Relabel (fullfile (d, 'draft.txt'), fullfile (d, 'final.txt'))
%! [status, text] = Relabel (fullfile (d, 'draft.txt'), fullfile (d, 'final.txt'), 'force')
%! n = 20;
%! for k = 1:n, fclose (fopen (fullfile (d, sprintf ('f%d', k)), 'w')); end
%! ours = @() arrayfun (@(k) Relabel (fullfile (d, sprintf ('f%d', k)), fullfile (d, sprintf ('g%d', k))) + Relabel (fullfile (d, sprintf ('g%d', k)), fullfile (d, sprintf ('f%d', k))), 1:n);
%! theirs = @() arrayfun (@(k) movefile (fullfile (d, sprintf ('f%d', k)), fullfile (d, sprintf ('g%d', k))) + movefile (fullfile (d, sprintf ('g%d', k)), fullfile (d, sprintf ('f%d', k))), 1:n);
%! varnok_demo_compare (sprintf ('Relabel, %d renames there and back', n), ours, theirs);
%! confirm_recursive_rmdir (false, 'local');
%! rmdir (d, 's');
