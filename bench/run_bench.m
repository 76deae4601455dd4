function run_bench(only, builds)
%RUN_BENCH  The side-by-side table: each varnok function against the built-in it replaces.
%   RUN_BENCH runs every bench_<name>.m in the folder of this file. Each is a function returning
%   a struct array of rows with the fields fn (function name), case (short text), n (size),
%   builtin and ours (function handles, each returning one value), limit (a function handle that
%   times the limit, a time in seconds, or []) and check (true when the two must return equal
%   results); a row may also have the field memory (true: show the peak memory of one call). For
%   every row it times the medians of repeated runs of the built-in, of ours on one thread and on
%   all, and of the limit, in this one Octave process, and prints one table: function, case,
%   size, the times and the ratio of the built-in's time to ours on all threads (above 1: ours is
%   faster). The header states the cores this process may use.
%
%   One thread: ours is timed again with the environment variable OMP_NUM_THREADS set to 1 (the
%   way a user limits the threads of our functions), restored after each call.
%
%   Large rows (size 1e6 or more) are followed by a line "first call": the time of the first call
%   of each side in this process (a fresh output's page faults are part of what a user waits
%   for), the function loaded beforehand. Rows with memory set are followed by a line "peak
%   memory": the resident memory one call adds at its peak (Linux only).
%
%   The limit of a large row is one pass over its data on all cores, timed with bench_pass (a
%   helper MEX file beside this file, built on first use into build/bench-octave/).
%
%   RUN_BENCH(ONLY) runs bench_ONLY.m alone (for example RUN_BENCH('accumex')); ONLY = '' runs
%   them all.
%
%   RUN_BENCH(ONLY, BUILDS) times each of several builds of the functions side by side: BUILDS
%   is an N-by-2 cell of labels and folders (for example {'mex', 'build/octave'; 'native',
%   'build/octave-native'}); each row then shows, for each build in turn, its times and ratio,
%   with only that build's folder on the path. Without BUILDS the functions on the path are
%   timed, as "ours".
%
%   Rows of a function that is not on the path are left out with a note. Where check is true
%   and the answers differ, the row is marked DIFFERS and RUN_BENCH ends with an error after
%   the table.
%
%   Example:
%     addpath build/octave bench
%     run_bench accumex

  page_screen_output(false, 'local');
  here = fileparts(mfilename('fullpath'));
  files = dir(fullfile(here, 'bench_*.m'));
  if nargin < 2 || isempty(builds)
    builds = {'ours', ''};
  end
  if nargin > 0 && ~isempty(only)
    files = files(strcmp({files.name}, ['bench_' only '.m']));
    if isempty(files)
      error('Varnok:bench:NoRows', 'run_bench: there is no bench_%s.m', only);
    end
  end
  addpath(here);
  addpath(build_pass_helper(here));

  printf('GNU Octave %s on %s, %d cores for this process; times are medians of repeated runs\n', ...
         OCTAVE_VERSION, cpu_name(), nproc());
  printf(['ratio = built-in time / our time on all cores (above 1: ours is faster); "1 thread": ' ...
          'ours with OMP_NUM_THREADS=1\nlimit = one pass over the data on all %d cores (MD5: ' ...
          'OpenSSL''s one-core rate)\n\n'], nproc());
  header = {'function', 'case', 'size', 'built-in'};
  widths = [10 44 6 10];
  for b = 1:size(builds, 1)
    header = [header, {[builds{b, 1} ' 1 thread'], builds{b, 1}, 'ratio'}]; %#ok<AGROW>
    widths = [widths max(10, numel(builds{b, 1}) + 9) 10 7]; %#ok<AGROW>
  end
  header = [header, {'limit', ''}];
  widths = [widths 10 0];
  print_row(header, widths);
  print_row(cellfun(@(h) repmat('-', 1, numel(h)), header, 'UniformOutput', false), widths);

  differ = {};
  % The rows are made, and the limits timed, with the first build on the path.
  on_path = switch_build('', builds{1, 2}, '');
  for k = 1:numel(files)
    [~, bench] = fileparts(files(k).name);
    rows = feval(bench);
    missing = {};
    for r = 1:numel(rows)
      row = rows(r);
      large = row.n >= 1e6;
      memory = isfield(row, 'memory') && row.memory;
      builtin_first = [];
      cells = {row.fn, row.case, size_text(row.n), ''};
      first = {'', '  first call', '', ''};
      peak = {'', '  peak memory', '', ''};
      mark = '';
      for b = 1:size(builds, 1)
        on_path = switch_build(on_path, builds{b, 2}, row.fn);
        if exist(row.fn) ~= 3
          missing{end + 1} = sprintf('%s (%s)', row.fn, builds{b, 1}); %#ok<AGROW>
          cells = [cells, {'-', '-', '-'}]; %#ok<AGROW>
          first = [first, {'', '-', ''}]; %#ok<AGROW>
          peak = [peak, {'', '-', ''}]; %#ok<AGROW>
          continue;
        end
        load_function(row.fn);
        if isempty(builtin_first)
          [builtin_first, y_builtin] = first_time(row.builtin);
          t_builtin = median_time(row.builtin);
          if memory
            peak{4} = mb_text(peak_memory(row.builtin));
          end
        end
        [ours_first, y_ours] = first_time(row.ours);
        if row.check && ~isequaln(y_ours, y_builtin)
          mark = 'DIFFERS';
          differ{end + 1} = sprintf('%s (%s, %s, %s)', row.fn, row.case, size_text(row.n), ...
                                    builds{b, 1}); %#ok<AGROW>
        end
        clear y_ours;
        t_ours = median_time(row.ours);
        t_one = one_thread(@() median_time(row.ours));
        cells = [cells, {time_text(t_one), time_text(t_ours), ...
                         sprintf('%.2f', t_builtin / t_ours)}]; %#ok<AGROW>
        first = [first, {'', time_text(ours_first), sprintf('%.2f', builtin_first / ours_first)}]; %#ok<AGROW>
        if memory
          peak = [peak, {'', mb_text(peak_memory(row.ours)), ''}]; %#ok<AGROW>
        end
      end
      clear y_builtin;
      on_path = switch_build(on_path, builds{1, 2}, row.fn);
      if isempty(builtin_first)
        continue;
      end
      cells{4} = time_text(t_builtin);
      first{4} = time_text(builtin_first);
      limit = '';
      limit_first = '';
      if isnumeric(row.limit) && ~isempty(row.limit)
        limit = time_text(row.limit);
      elseif ~isempty(row.limit)
        limit_first = time_text(first_time(row.limit));
        limit = time_text(median_time(row.limit));
      end
      print_row([cells, {limit, mark}], widths);
      if large
        print_row([first, {limit_first, ''}], widths);
      end
      if memory
        print_row([peak, {'', ''}], widths);
      end
    end
    for name = unique(missing)
      printf('(%s: not built, its rows are left out)\n', name{1});
    end
  end
  switch_build(on_path, '', '');
  if ~isempty(differ)
    error('Varnok:bench:Differs', 'run_bench: results differ from the built-in for %s', ...
          strjoin(differ, '; '));
  end
end

% Builds bench_pass from its source beside this file into build/bench-octave/ unless it is newer
% than the source; returns that folder.
function folder = build_pass_helper(here)
  folder = fullfile(fileparts(here), 'build', 'bench-octave');
  src = fullfile(here, 'bench_pass.cpp');
  out = fullfile(folder, ['bench_pass.' mexext()]);
  if exist(out, 'file')
    s = dir(src);
    o = dir(out);
    if o.datenum >= s.datenum
      return;
    end
  end
  if ~exist(folder, 'dir')
    mkdir(folder);
  end
  [text, status] = mkoctfile('--mex', '-O2', '-o', out, src);
  if status ~= 0
    error('Varnok:bench:Helper', 'run_bench: building bench_pass failed:\n%s', text);
  end
end

% Loads fn (a call without inputs prints a banner or fails its input count), so that a first
% call does not include loading the module.
function load_function(fn)
  try
    evalc(sprintf('%s();', fn));
  catch
  end
end

% The time and the result of one call.
function [t, y] = first_time(f)
  t0 = tic;
  y = f();
  t = max(toc(t0), 1e-7);
end

% f() with OMP_NUM_THREADS set to 1, restored afterwards (unset when it was unset or empty).
% The variable is read at each call of our functions, so f may time many calls.
function y = one_thread(f)
  old = getenv('OMP_NUM_THREADS');
  setenv('OMP_NUM_THREADS', '1');
  unwind_protect
    y = f();
  unwind_protect_cleanup
    if isempty(old)
      unsetenv('OMP_NUM_THREADS');
    else
      setenv('OMP_NUM_THREADS', old);
    end
  end_unwind_protect
end

% The resident memory that one call of f adds at its peak, in bytes (NaN where the process's
% peak cannot be reset).
function bytes = peak_memory(f)
  bytes = NaN;
  fid = fopen('/proc/self/clear_refs', 'w');
  if fid < 0
    return;
  end
  fprintf(fid, '5');
  fclose(fid);
  before = status_kb('VmRSS');
  y = f(); %#ok<NASGU>
  bytes = (status_kb('VmHWM') - before) * 1024;
end

function kb = status_kb(field)
  text = fileread('/proc/self/status');
  kb = str2double(regexp(text, [field ':\s*(\d+)'], 'tokens', 'once'){1});
end

function s = mb_text(bytes)
  if isnan(bytes)
    s = '-';
  elseif bytes >= 1e6
    s = sprintf('%.3g MB', bytes / 1e6);
  else
    s = sprintf('%.0f kB', bytes / 1e3);
  end
end

% Replaces the build folder old on the path with folder ('' for none: the path as it was) and
% clears the function fn, so that its next call loads the build now on the path.
function folder = switch_build(old, folder, fn)
  if strcmp(old, folder)
    return;
  end
  if ~isempty(old)
    rmpath(old);
  end
  if ~isempty(folder)
    addpath(folder);
  end
  if ~isempty(fn)
    clear(fn);
  end
end

% The median time of one call. Each sample repeats the call until it lasts about 2 ms, so that
% the clock's resolution does not count; there are 3 to 11 samples, as many as fit in about a
% second. A call of a second or more is not warmed up: its first run is one of three samples.
% Where a sample is a single call, the previous result is freed before the clock starts: freeing
% a large result is a cost of the call that made it, not of the next one.
function t = median_time(f)
  t0 = tic;
  y = f(); %#ok<NASGU>
  first = max(toc(t0), 1e-7);
  if first >= 1
    times = [first; zeros(2, 1)];
    for s = 2:3
      clear y;
      t0 = tic;
      y = f(); %#ok<NASGU>
      times(s) = toc(t0);
    end
    t = median(times);
    return;
  end
  inner = max(1, ceil(2e-3 / first));
  samples = min(11, max(3, floor(1 / (first * inner))));
  times = zeros(samples, 1);
  for s = 1:samples
    if inner == 1
      clear y;
    end
    t0 = tic;
    for i = 1:inner
      y = f(); %#ok<NASGU>
    end
    times(s) = toc(t0) / inner;
  end
  t = median(times);
end

function s = time_text(t)
  if t >= 1
    s = sprintf('%.2f s', t);
  elseif t >= 1e-3
    s = sprintf('%.3g ms', t * 1e3);
  else
    s = sprintf('%.3g us', t * 1e6);
  end
end

% 1000 -> 1e3, 2e9 -> 2e9; other sizes as they are.
function s = size_text(n)
  e = floor(log10(n));
  m = n / 10 ^ e;
  if n >= 1000 && m == round(m)
    s = sprintf('%de%d', m, e);
  else
    s = sprintf('%d', n);
  end
end

function print_row(cells, widths)
  line = '';
  for k = 1:numel(cells)
    text = cells{k};
    if k == 2 || k == 1
      line = [line sprintf('%-*s ', widths(k), text)]; %#ok<AGROW>
    else
      line = [line sprintf('%*s ', widths(k), text)]; %#ok<AGROW>
    end
  end
  printf('%s\n', deblank(line));
end

function name = cpu_name()
  name = 'this machine';
  [status, text] = system('sed -n "s/^model name[^:]*: *//p" /proc/cpuinfo | head -n 1');
  if status == 0 && ~isempty(strtrim(text))
    name = strtrim(text);
  end
end
