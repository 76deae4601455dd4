function rows = bench_stampread ()
  % Stampread side by side with Octave's stat and dir over 1e2 and 1e3 files, one call per file:
  % the write time as a UTC date vector (stat and datevec give the same answer), the write time
  % in local time (dir's datenum; ours a date vector), and the raw times (stat's struct of
  % seconds; ours the Native struct of file times). The files carry whole-second times, set by
  % one touch, so that the first row's answers agree exactly.
  rows = struct ("fn", {}, "case", {}, "n", {}, "builtin", {}, "ours", {}, "limit", {}, ...
                 "check", {});
  % The rows run after this returns, so the files stay; each run starts the folder afresh.
  folder = fullfile (tempdir (), "varnok_bench_stampread");
  if (exist (folder, "dir"))
    confirm_recursive_rmdir (false, "local");
    rmdir (folder, "s");
  endif
  mkdir (folder);
  for n = [1e2 1e3]
    files = cell (1, n);
    for k = 1:n
      files{k} = fullfile (folder, sprintf ("f%d_%05d.txt", n, k));
      fid = fopen (files{k}, "w");
      fclose (fid);
    endfor
    system (sprintf ("touch -d '2020-07-15 12:34:56 UTC' '%s'/f%d_*", folder, n));
    rows(end+1) = row ("write time, UTC date vector", n, @() utc_stat (files), ...
                       @() cellfun (@(f) Stampread (f, "u", "w"), files, "UniformOutput", false));
    rows(end+1) = row ("write time, local (dir's datenum)", n, ...
                       @() cellfun (@(f) dir (f).datenum, files), ...
                       @() cellfun (@(f) Stampread (f, "l", "w"), files, "UniformOutput", false));
    rows(end).check = false; % a serial date number against a date vector of the same time
    ## Both sides through an anonymous function, as ours needs one for its option: a direct
    ## handle would spare the built-in alone the cost of that call (about 2.5 us here).
    rows(end+1) = row ("three times, raw (stat / Native struct)", n, ...
                       @() cellfun (@(f) stat (f), files), @() cellfun (@(f) Stampread (f, "n"), files));
    rows(end).check = false; % seconds since 1970 in stat's struct, file times in ours
  endfor
endfunction

function r = row (name, n, builtin, ours)
  r = struct ("fn", "Stampread", "case", name, "n", n, "builtin", builtin, "ours", ours, ...
              "limit", [], "check", true);
endfunction

function v = utc_stat (files)
  v = cellfun (@(f) datevec (stat (f).mtime / 86400 + datenum (1970, 1, 1)), files, ...
               "UniformOutput", false);
endfunction
