% -- T = Stampread (FILENAME)
% -- T = Stampread (FILENAME, TIMETYPE)
% -- T = Stampread (FILENAME, TIMETYPE, OUTPUTTYPE)
%     Read the creation, last-access and last-write times of a file or folder.
%
%     Reads the three times of the file or folder FILENAME and returns them as
%     date vectors [year, month, day, hour, minute, second] (seconds with their
%     milliseconds) or as file times.
%
%     FILENAME is the name of an existing file or folder, absolute or relative
%     to the current folder, used as given (no prefix or other change is
%     applied).
%
%     TIMETYPE says how times are given, by its first character in either case
%     (default 'Local'; [] or '' also mean the default):
%       'Local'    local time with the daylight-saving rule of the time's own
%                  date
%       'Windows'  UTC shifted by the zone's offset in force now, whatever the
%                  date
%       'UTC'      UTC
%       'Native'   a uint64 scalar: the Windows file time, 100-nanosecond units
%                  since 1 January 1601 UTC (the same number on every platform)
%
%     OUTPUTTYPE says which times, by its first character in either case
%     (default 'struct'):
%       'struct'   a struct with the fields Creation, Access, Write
%       'creation', 'access', 'write'   that time alone
%
%     T is a 1x6 double date vector or a uint64 scalar, or a 1x1 struct of three
%     of them.
%
%     On Windows the times are those the file system keeps. On Linux and macOS
%     the access and write times come from stat; the creation time is the birth
%     time where the file system records one (statx on Linux, st_birthtime on
%     macOS). Where it records none, the Creation field of the struct is empty
%     ([] or an empty uint64) and asking for the creation time alone is an
%     error. A time that no Windows file time can hold (before 1601 or after the
%     year 30828, which some POSIX file systems keep) reads as the file time
%     2^63 with 'Native' and converts to no date.
%
%     Examples:
%       T = Stampread ('data.bin')              % struct of local date vectors
%       d = Stampread ('data.bin', 'UTC', 'w')  % last write in UTC, such as
%                                               % [2026 12 25 9 41 7.25]
%       n = Stampread (pwd, 'n', 'a')   % last access of the current folder,
%                                       % as a file time
%
%     Errors (identifier Varnok:Stampread:REASON):
%       BadNInput        not 1 to 3 inputs
%       BadTimeType      TIMETYPE is not a string, or not l, w, u or n
%       BadFieldType     OUTPUTTYPE is not a string
%       BadOutputType    OUTPUTTYPE is not s, c, a or w
%       BadNOutput       more than one output (all these are checked before the
%                        file is touched)
%       BadFileName      FILENAME is not a string
%       NoMemory         no memory for the name
%       MissFile         the file or folder cannot be opened (missing, or no
%                        access); names it
%       CreateFileFailed its times cannot be read
%       NoCreationTime   the creation time alone was asked for where the file
%                        system keeps none
%       BadToSystemTimeLOCAL, BadToTzSystemTime, BadUTC2Local,
%       BadToSystemTimeWIN, BadToSystemTimeUTC
%                        a time cannot be converted (before 1601 or after the
%                        year 30828)
%
%     See also: dir, stat, datevec.

%!shared f, d
%! d = tempname ();
%! mkdir (d);
%! f = fullfile (d, "f.txt");
%! fid = fopen (f, "w"); fputs (fid, "x"); fclose (fid);
%! ## Times written by touch, an independent writer: access in winter, write in summer.
%! assert (system (sprintf ("touch -a -d '2020-01-15 12:00:00.25 UTC' '%s'", f)), 0);
%! assert (system (sprintf ("touch -m -d '2020-07-15 12:00:00.25 UTC' '%s'", f)), 0);
%!assert (Stampread (f, "UTC", "write"), [2020 7 15 12 0 0.25])
%!assert (Stampread (f, "u", "a"), [2020 1 15 12 0 0.25])
%!assert (Stampread (f, "universal", "Wx"), [2020 7 15 12 0 0.25])
%!## U+0155 and U+0177 count by the low bytes of their codes, 'U' and 'w', as in MATLAB.
%!assert (Stampread (f, "\xc5\x95", "\xc5\xb7"), [2020 7 15 12 0 0.25])
%!error <\[TimeType\] string not recognized> Stampread (f, "\xc5\xb6")
%!## U+1F475 and U+1F477 count by their first UTF-16 unit, the high surrogate U+D83D, as in MATLAB.
%!error <\[TimeType\] string not recognized> Stampread (f, "\xF0\x9F\x91\xB5")
%!error <\[OutputType\] string not recognized> Stampread (f, "u", "\xF0\x9F\x91\xB7")
%!assert (Stampread (f, "native", "w"), uint64 (132392880002500000))
%!## A NUL names no file; the message shows the name as given, the NUL as \0.
%!error <File or folder is not existing: .*f\.txt\\0junk$> Stampread ([f "\0junk"])
%!test
%! ## Native and UTC agree with Octave's own stat and datevec.
%! s = stat (f);
%! n = Stampread (f, "n", "w");
%! assert (class (n), "uint64");
%! assert (double (idivide (n - uint64 (116444736000000000), uint64 (1e7), "floor")), s.mtime);
%! assert (Stampread (f, "u", "w")(1:5), datevec (s.mtime / 86400 + datenum (1970, 1, 1))(1:5));
%!test
%! t = Stampread (f, "u");
%! assert (fieldnames (t), {"Creation"; "Access"; "Write"});
%! assert (t.Access, [2020 1 15 12 0 0.25]);
%! assert (t.Write, [2020 7 15 12 0 0.25]);
%! assert (isempty (t.Creation) || isequal (size (t.Creation), [1 6]));
%!test
%! ## Local follows the zone's rule of the date, Windows the offset of today.
%! old = getenv ("TZ");
%! setenv ("TZ", "Europe/Berlin");
%! unwind_protect
%!   assert (Stampread (f, "Local", "w"), [2020 7 15 14 0 0.25]);
%!   assert (Stampread (f, "l", "a"), [2020 1 15 13 0 0.25]);
%!   now_offset = 12 + (localtime (time ()).gmtoff / 3600);
%!   assert (Stampread (f, "Windows", "w"), [2020 7 15 now_offset 0 0.25]);
%!   assert (Stampread (f, "w", "a"), [2020 1 15 now_offset 0 0.25]);
%!   assert (Stampread (f), Stampread (f, "", ""));
%!   assert (Stampread (f, [], []), Stampread (f, "local", "struct"));
%! unwind_protect_cleanup
%!   setenv ("TZ", old);
%! end_unwind_protect
%!test
%! ## A folder opens too; its write time is what stat says.
%! s = stat (d);
%! n = Stampread (d, "n", "w");
%! assert (double (idivide (n - uint64 (116444736000000000), uint64 (1e7), "floor")), s.mtime);
%!test
%! ## A name beyond ASCII.
%! g = fullfile (d, "d\xc3\xa4t\xc3\xa9 \xe2\x82\xac.txt");
%! fid = fopen (g, "w"); fclose (fid);
%! assert (system (sprintf ("touch -m -d '2021-03-04 05:06:07 UTC' '%s'", g)), 0);
%! assert (Stampread (g, "u", "w"), [2021 3 4 5 6 7]);
%!test
%! ## The creation time alone, where the file system keeps one, lies around the file's making.
%! g = fullfile (d, "new.txt");
%! t0 = time ();
%! fid = fopen (g, "w"); fclose (fid);
%! try
%!   c = Stampread (g, "n", "c");
%!   secs = double (c) / 1e7 - 11644473600;
%!   assert (secs >= floor (t0) - 1 && secs <= time () + 1);
%! catch err
%!   assert (err.identifier, "Varnok:Stampread:NoCreationTime");
%! end_try_catch
%!test
%! ## /proc on Linux keeps no birth times.
%! if (exist ("/proc/self/stat", "file"))
%!   t = Stampread ("/proc", "n");
%!   assert (t.Creation, zeros (0, 0, "uint64"));
%!   assert (size (t.Write), [1 1]);
%!   assert (isempty (Stampread ("/proc", "u").Creation));
%!   try
%!     Stampread ("/proc/self/stat", "u", "c");
%!     error ("no error");
%!   catch err
%!     assert (err.identifier, "Varnok:Stampread:NoCreationTime");
%!   end_try_catch
%! endif
%!error <1 to 3 inputs required> Stampread ()
%!error id=Varnok:Stampread:BadNInput Stampread ("a", "u", "s", "x")
%!error <2nd input \[TimeType\] must be a string> Stampread (f, 5)
%!error <\[TimeType\] string not recognized> Stampread (f, "x")
%!error id=Varnok:Stampread:BadFieldType Stampread (f, "u", 7)
%!error id=Varnok:Stampread:BadOutputType Stampread (f, "u", "q")
%!error <1 output allowed> [a, b] = Stampread (fullfile (tempdir (), "varnok no such file"))
%!error <1st input must be the file name> Stampread (3)
%!error <File or folder is not existing: .*varnok no such file$> Stampread (fullfile (tempdir (), "varnok no such file"))
%!test
%! confirm_recursive_rmdir (false, "local");
%! rmdir (d, "s");

%!demo
%! f = [tempname() ".txt"];
%! fid = fopen (f, "w"); fputs (fid, "hello"); fclose (fid);
%! system (sprintf ("touch -m -d '2020-07-15 12:00:00.25 UTC' '%s'", f));
%! utc = mat2str (Stampread (f, "UTC", "write"))
%! local = datestr (Stampread (f, "Local", "write"), "yyyy-mm-dd HH:MM:SS.FFF")
%! native = Stampread (f, "Native", "write")
%! T = Stampread (f);
%! fieldnames (T)'
%! files = arrayfun (@(k) sprintf ("%s_%d", f, k), 1:200, "UniformOutput", false);
%! for k = 1:200
%!   fid = fopen (files{k}, "w"); fclose (fid);
%! endfor
%! system (sprintf ("touch -d '2020-07-15 12:34:56 UTC' '%s'_*", f));
%! varnok_demo_compare ("UTC write times of 200 files", ...
%!   @() cellfun (@(g) Stampread (g, "u", "w"), files, "UniformOutput", false), ...
%!   @() cellfun (@(g) datevec (stat (g).mtime / 86400 + datenum (1970, 1, 1)), files, ...
%!                "UniformOutput", false));
%! delete (f, files{:});
