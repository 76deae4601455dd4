function built = varnok_build(outdir)
%VARNOK_BUILD  Compile every portable varnok function with this host's mex command.
%   VARNOK_BUILD compiles each function of the toolbox in the folders beside this file and puts
%   its MEX file, its help file and the helpers the functions use into one folder:
%   build/matlab in MATLAB, build/octave in GNU Octave (below the folder of this file). Add that
%   folder to the path and every function is ready, with its help text.
%
%   VARNOK_BUILD(OUTDIR) builds into OUTDIR instead (created when missing).
%
%   BUILT = VARNOK_BUILD(...) returns the names of the functions built, as a cell row.
%
%   A function <Name> lives in one of the subsystem folders (accumex, shuffle, digestor,
%   predicates, repcode, kalendo, slopewise, warpframe, flatcat, filetools, vitrine, energate)
%   when <folder>/<Name>.m exists; its sources are <folder>/<name>*.cpp except the *_test.cpp
%   and *_bench.cpp files.
%
%   Functions that call the Windows API link its system libraries on Windows, with MSVC and
%   with MinGW-w64 alike (mex -l<library>):
%     Vitrine     user32 gdi32 kernel32
%     Energate    kernel32 user32 advapi32 powrprof
%     Stampread, Canonloc, Truncex    kernel32
%   The desktop tools Vitrine and Energate exist on Windows only: elsewhere each is skipped with
%   one line saying so. The file tools build everywhere.
%
%   The compiler gets exact IEEE arithmetic (no fused multiply-add) where it is GCC or Clang;
%   GCC on Linux also gets -fno-gnu-unique, so that clearing a function resets its static state.
%
%   Example:
%     varnok_build;
%     addpath(fullfile(fileparts(which('varnok_build')), 'build', 'matlab'));
%     Accumex([1e16 1 -1e16])
%
%   Errors: a function whose compilation fails raises "Varnok:build:Failed" naming it, after
%   the functions before it were built.

  root = fileparts(mfilename('fullpath'));
  in_octave = exist('OCTAVE_VERSION', 'builtin') ~= 0;
  if nargin < 1
    if in_octave
      outdir = fullfile(root, 'build', 'octave');
    else
      outdir = fullfile(root, 'build', 'matlab');
    end
  end
  if ~exist(outdir, 'dir')
    mkdir(outdir);
  end

  folders = {'accumex', 'shuffle', 'digestor', 'predicates', 'repcode', 'kalendo', ...
             'slopewise', 'warpframe', 'flatcat', 'filetools', 'vitrine', 'energate'};
  % The Windows system libraries of each function that calls the Windows API.
  windows_libraries = { ...
    'Vitrine',   {'user32', 'gdi32', 'kernel32'}; ...
    'Energate',  {'kernel32', 'user32', 'advapi32', 'powrprof'}; ...
    'Stampread', {'kernel32'}; ...
    'Canonloc',  {'kernel32'}; ...
    'Truncex',   {'kernel32'}};
  desktop = {'Vitrine', 'Energate'};
  built = {};
  for f = 1:numel(folders)
    folder = fullfile(root, folders{f});
    helps = dir(fullfile(folder, '*.m'));
    for h = 1:numel(helps)
      [~, name] = fileparts(helps(h).name);
      sources = function_sources(folder, name);
      if isempty(sources)
        continue;
      end
      if ~ispc && any(strcmp(name, desktop))
        fprintf('varnok_build: %s skipped: it controls the Windows desktop and builds on Windows only.\n', name);
        continue;
      end
      libraries = {};
      row = find(strcmp(name, windows_libraries(:, 1)));
      if ispc && ~isempty(row)
        libraries = strcat('-l', windows_libraries{row, 2});
      end
      compile(name, sources, {fullfile(root, 'host'), fullfile(root, 'winapi')}, libraries, outdir, in_octave);
      copyfile(fullfile(folder, helps(h).name), outdir);
      built{end + 1} = name; %#ok<AGROW>
    end
  end
  helpers = {'Digestor_helper.m', 'varnok_demo_compare.m'};
  for k = 1:numel(helpers)
    helper = fullfile(root, 'octave', helpers{k});
    if exist(helper, 'file')
      copyfile(helper, outdir);
    end
  end
  fprintf('varnok_build: %d functions in %s\n', numel(built), outdir);
end

% The sources of one function: <folder>/<name>*.cpp without the test and benchmark sources.
function sources = function_sources(folder, name)
  files = dir(fullfile(folder, [lower(name) '*.cpp']));
  sources = {};
  for k = 1:numel(files)
    file = files(k).name;
    if isempty(regexp(file, '_(test|bench)\.cpp$', 'once'))
      sources{end + 1} = fullfile(folder, file); %#ok<AGROW>
    end
  end
end

function compile(name, sources, includes, libraries, outdir, in_octave)
  exact = '-ffp-contract=off -fno-fast-math';
  includes = strcat('-I', includes);
  if in_octave
    % Octave's mex is mkoctfile --mex, which takes its flags from the environment.
    args = [includes, {'-o', fullfile(outdir, [name '.mex'])}];
    old = getenv('CXXFLAGS');
    setenv('CXXFLAGS', [mkoctfile('-p', 'CXXFLAGS') ' -O3 -DNDEBUG ' exact ' -fno-gnu-unique']);
  else
    % MATLAB: the separate-complex API with 64-bit sizes, which the sources are written for.
    args = [{'-R2017b'}, includes, {'-outdir', outdir, '-output', name}];
    compiler = mex.getCompilerConfigurations('C++', 'Selected');
    if ~isempty(compiler)
      short = lower(compiler(1).ShortName);
      if ~isempty(strfind(short, 'g++')) && ~ispc
        args{end + 1} = ['CXXFLAGS=$CXXFLAGS ' exact ' -fno-gnu-unique'];
      elseif ~isempty(strfind(short, 'g++'))
        args{end + 1} = ['CXXFLAGS=$CXXFLAGS ' exact];
      elseif ~isempty(strfind(short, 'clang'))
        args{end + 1} = ['CXXFLAGS=$CXXFLAGS ' exact];
      end
    end
  end
  failed = false;
  try
    mex(args{:}, sources{:}, libraries{:});
  catch
    failed = true;
  end
  if in_octave
    setenv('CXXFLAGS', old);
  end
  if failed
    error('Varnok:build:Failed', 'varnok_build: compiling %s failed.', name);
  end
end

%!test
%! % Every function found in the subsystem folders is built, with its help file and the helpers,
%! % and answers a call from the new folder; nothing is left behind in the source folders.
%! root = getenv('VARNOK_ROOT');
%! out = tempname();
%! before = dir(fullfile(root, '*', '*'));
%! unwind_protect
%!   evalc('built = varnok_build(out);');
%!   after = dir(fullfile(root, '*', '*'));
%!   assert(sort({after.name}), sort({before.name}));
%!   want = {};
%!   for folder = {'accumex', 'shuffle', 'digestor', 'predicates', 'repcode', 'kalendo', ...
%!                 'slopewise', 'warpframe', 'flatcat', 'filetools', 'vitrine', 'energate'}
%!     for f = dir(fullfile(root, folder{1}, '*.m'))'
%!       [~, name] = fileparts(f.name);
%!       desktop = any(strcmp(name, {'Vitrine', 'Energate'}));
%!       if ! isempty(dir(fullfile(root, folder{1}, [lower(name) '*.cpp']))) && (ispc || ! desktop)
%!         want{end + 1} = name;
%!       end
%!     end
%!   end
%!   assert(exist(fullfile(root, 'varnok_build.m'), 'file'), 2);
%!   assert(sort(built), sort(want));
%!   addpath(out);
%!   unwind_protect
%!     for k = 1:numel(built)
%!       name = built{k};
%!       assert(exist(fullfile(out, [name '.mex']), 'file'), 3);
%!       assert(exist(fullfile(out, [name '.m']), 'file'), 2);
%!       assert(which(name), fullfile(out, [name '.mex']));
%!       assert(! isempty(get_help_text(name)));
%!       % Called without inputs, each prints a banner or raises its own input-count error.
%!       try
%!         evalc([name '();']);
%!       catch err
%!         assert(strncmp(err.identifier, ['Varnok:' name ':'], numel(name) + 8), err.identifier);
%!       end
%!       clear(name);
%!     end
%!     assert(exist(fullfile(out, 'varnok_demo_compare.m'), 'file'), 2);
%!   unwind_protect_cleanup
%!     rmpath(out);
%!   end_unwind_protect
%! unwind_protect_cleanup
%!   confirm_recursive_rmdir(false, 'local');
%!   if exist(out, 'dir')
%!     rmdir(out, 's');
%!   end
%! end_unwind_protect

%!test
%! % A compilation that fails names the function and stops the build.
%! root = tempname();
%! mkdir(root);
%! unwind_protect
%!   copyfile(which('varnok_build'), root);
%!   mkdir(fullfile(root, 'host'));
%!   mkdir(fullfile(root, 'flatcat'));
%!   fid = fopen(fullfile(root, 'flatcat', 'Flatcat.m'), 'w');
%!   fclose(fid);
%!   fid = fopen(fullfile(root, 'flatcat', 'flatcat.cpp'), 'w');
%!   fprintf(fid, 'this is not C++\n');
%!   fclose(fid);
%!   addpath(root);
%!   unwind_protect
%!     try
%!       evalc('varnok_build(fullfile(root, ''out''));');
%!       error('no error');
%!     catch err
%!       assert(err.identifier, 'Varnok:build:Failed');
%!       assert(err.message, 'varnok_build: compiling Flatcat failed.');
%!     end
%!   unwind_protect_cleanup
%!     rmpath(root);
%!   end_unwind_protect
%! unwind_protect_cleanup
%!   confirm_recursive_rmdir(false, 'local');
%!   rmdir(root, 's');
%! end_unwind_protect

%!test
%! % Off Windows the desktop tools are skipped, one line each, without compiling them; the other
%! % functions are built as before.
%! if ! ispc
%!   root = tempname();
%!   mkdir(root);
%!   unwind_protect
%!     copyfile(which('varnok_build'), root);
%!     mkdir(fullfile(root, 'host'));
%!     for tool = {'vitrine', 'energate'}
%!       mkdir(fullfile(root, tool{1}));
%!       name = [upper(tool{1}(1)) tool{1}(2:end)];
%!       fclose(fopen(fullfile(root, tool{1}, [name '.m']), 'w'));
%!       fid = fopen(fullfile(root, tool{1}, [tool{1} '.cpp']), 'w');
%!       fprintf(fid, 'this is not C++ and is never compiled here\n');
%!       fclose(fid);
%!     end
%!     addpath(root);
%!     unwind_protect
%!       out = evalc('built = varnok_build(fullfile(root, ''out''));');
%!       assert(isempty(built));
%!       assert(strsplit(strtrim(out), "\n"), ...
%!              {'varnok_build: Vitrine skipped: it controls the Windows desktop and builds on Windows only.', ...
%!               'varnok_build: Energate skipped: it controls the Windows desktop and builds on Windows only.', ...
%!               ['varnok_build: 0 functions in ' fullfile(root, 'out')]});
%!     unwind_protect_cleanup
%!       rmpath(root);
%!     end_unwind_protect
%!   unwind_protect_cleanup
%!     confirm_recursive_rmdir(false, 'local');
%!     rmdir(root, 's');
%!   end_unwind_protect
%! end
