function run_bench(only, builds)
%RUN_BENCH  The side-by-side table: each varnok function against the built-in it replaces.
%   RUN_BENCH runs every bench_<name>.m in the folder of this file. Each is a function returning
%   a struct array of rows with the fields fn (function name), case (short text), n (size),
%   builtin and ours (function handles, each returning one value), limit (a function handle that
%   times the limit, or []) and check (true when the two must return equal results). For every
%   row it times the medians of repeated runs of the built-in, of ours and of the limit, in this
%   one Octave process, and prints one table: function, case, size, the three times and the
%   ratio of the built-in's time to ours (above 1: ours is faster).
%
%   RUN_BENCH(ONLY) runs bench_ONLY.m alone (for example RUN_BENCH('accumex')); ONLY = '' runs
%   them all.
%
%   RUN_BENCH(ONLY, BUILDS) times each of several builds of the functions side by side: BUILDS
%   is an N-by-2 cell of labels and folders (for example {'mex', 'build/octave'; 'native',
%   'build/octave-native'}); each row then shows, for each build in turn, its time and ratio,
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

  printf('GNU Octave %s on %s; times are medians of repeated runs\n', OCTAVE_VERSION, cpu_name());
  printf('ratio = built-in time / our time (above 1: ours is faster)\n\n');
  header = {'function', 'case', 'size', 'built-in'};
  widths = [10 44 6 10];
  for b = 1:size(builds, 1)
    header = [header, builds(b, 1), {'ratio'}]; %#ok<AGROW>
    widths = [widths 10 7]; %#ok<AGROW>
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
      t_builtin = [];
      cells = {row.fn, row.case, size_text(row.n), ''};
      mark = '';
      for b = 1:size(builds, 1)
        on_path = switch_build(on_path, builds{b, 2}, row.fn);
        if exist(row.fn) ~= 3
          missing{end + 1} = sprintf('%s (%s)', row.fn, builds{b, 1}); %#ok<AGROW>
          cells = [cells, {'-', '-'}]; %#ok<AGROW>
          continue;
        end
        if row.check && ~isequaln(row.ours(), row.builtin())
          mark = 'DIFFERS';
          differ{end + 1} = sprintf('%s (%s, %s, %s)', row.fn, row.case, size_text(row.n), ...
                                    builds{b, 1}); %#ok<AGROW>
        end
        if isempty(t_builtin)
          t_builtin = median_time(row.builtin);
        end
        t_ours = median_time(row.ours);
        cells = [cells, {time_text(t_ours), sprintf('%.2f', t_builtin / t_ours)}]; %#ok<AGROW>
      end
      on_path = switch_build(on_path, builds{1, 2}, row.fn);
      if isempty(t_builtin)
        continue;
      end
      cells{4} = time_text(t_builtin);
      limit = '';
      if ~isempty(row.limit)
        limit = time_text(median_time(row.limit));
      end
      print_row([cells, {limit, mark}], widths);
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
function t = median_time(f)
  t0 = tic;
  y = f(); %#ok<NASGU>
  first = max(toc(t0), 1e-7);
  if first >= 1
    times = [first; zeros(2, 1)];
    for s = 2:3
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

% 1000 -> 1e3; sizes that are no power of ten as they are.
function s = size_text(n)
  e = round(log10(n));
  if n >= 1000 && n == 10 ^ e
    s = sprintf('1e%d', e);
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
