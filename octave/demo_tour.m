function demo_tour()
% -- demo_tour ()
%     A tour of the varnok package: every function's example and how it
%     compares.
%
%     Runs, for every compiled function of the loaded varnok package, its
%     demonstration: the code, its printed result, and one line that compares
%     the function with the Octave built-in it replaces (whether the answers
%     agree, and how much faster or slower it is). The functions that need
%     Windows say so in one line each. A demonstration that fails is reported,
%     and the tour then ends with an error naming it.
%
%     Example:
%       pkg load varnok
%       demo_tour
%
%     See also: demo, varnok_demo_compare.

  page_screen_output(false, 'local');
  list = pkg('list', 'varnok');
  if isempty(list) || ! list{1}.loaded
    error('Varnok:tour:NotLoaded', 'demo_tour: load the varnok package first (pkg load varnok).');
  end
  % The compiled functions: .oct files of the native build or .mex files of the MEX build.
  names = {};
  for f = [dir(fullfile(list{1}.dir, '*.oct')); dir(fullfile(list{1}.dir, '*.mex'))]'
    [~, names{end + 1}] = fileparts(f.name);
  end
  names = sort(names);
  if isempty(names)
    error('Varnok:tour:NoFunctions', 'demo_tour: the package holds no compiled function.');
  end
  printf('varnok %s in GNU Octave %s: %d functions\n', list{1}.version, OCTAVE_VERSION, ...
         numel(names));

  failed = {};
  for k = 1:numel(names)
    name = names{k};
    printf('\n==== %s: %s\n', name, summary(name));
    [code, idx] = test(name, 'grabdemo');
    if numel(idx) < 2
      printf('(no demonstration)\n');
      continue;
    end
    block = code(idx(1):idx(2) - 1);
    % The code as written after the "%!" of each line.
    lines = regexprep(strsplit(block, "\n"), '^ ', '');
    lines = lines(find(! cellfun(@isempty, lines), 1):find(! cellfun(@isempty, lines), 1, 'last'));
    printf('  >> %s\n', lines{:});
    printf('\n');
    try
      run_block(block);
    catch err
      printf('demonstration failed: %s\n', err.message);
      failed{end + 1} = name;
    end
  end

  windows = {'Vitrine', ['on Windows: maximizes, hides, stacks and moves the window behind a figure ' ...
                          'between monitors, cuts it to a rectangle, makes it translucent and confines ' ...
                          'the mouse cursor to it']; ...
             'Energate', 'logs off, shuts down, reboots, sleeps, blocks sleep, locks, switches the monitors, reports the battery'};
  % Those this package did not build (all of them but on Windows).
  windows = windows(! ismember(windows(:, 1), names), :);
  if ! isempty(windows)
    printf('\n==== Windows tools\n');
  end
  for k = 1:rows(windows)
    printf('%s: needs Windows, not built for this host (%s).\n', windows{k, 1}, windows{k, 2});
  end

  if ! isempty(failed)
    error('Varnok:tour:Failed', 'demo_tour: the demonstration of %s failed.', ...
          strjoin(failed, ', '));
  end
  printf('\nTour done: %d functions shown.\n', numel(names));
end

% The summary sentence of a function's help text: the paragraph after its call forms.
function s = summary(name)
  lines = strsplit(get_help_text(name), "\n", "CollapseDelimiters", false);
  lines = lines(! strncmp(lines, ' -- ', 4));
  first = find(! cellfun(@(l) all(isspace(l)), lines), 1);
  last = find(cellfun(@(l) all(isspace(l)), lines(first:end)), 1) + first - 2;
  if isempty(last)
    last = numel(lines);
  end
  s = strjoin(strtrim(lines(first:last)), ' ');
end

% Runs a demonstration as Octave's demo does: in a function of its own, without variables.
function run_block(block)
  eval(["function __varnok_tour_demo__ ()\n" block "\nendfunction"]);
  unwind_protect
    __varnok_tour_demo__();
  unwind_protect_cleanup
    clear('__varnok_tour_demo__');
  end_unwind_protect
end
