% Tests of the varnok source package that "bash scripts/octave.sh package" makes: its contents,
% and that pkg install compiles it into a private prefix (native .oct files, or MEX files when
% asked), loads it with every function and its help, unloads and uninstalls it. The runner names
% the tarball in the environment variable VARNOK_TARBALL and the source tree in VARNOK_ROOT.

%!function [top, tree, functions] = unpack_package()
%! % The functions are those FUNCTIONS lists for every platform (the Windows tools are built on
%! % Windows only).
%! top = tempname();
%! untar(getenv('VARNOK_TARBALL'), top);
%! tree = fullfile(top, 'varnok');
%! functions = {};
%! lines = strsplit(strtrim(fileread(fullfile(tree, 'src', 'FUNCTIONS'))), "\n");
%! for k = 1:numel(lines)
%!   words = strsplit(lines{k});
%!   if strcmp(words{2}, 'all')
%!     functions{end + 1} = words{1};
%!   end
%! end
%!endfunction

%!function remove_folder(folder)
%! confirm_recursive_rmdir(false, 'local');
%! rmdir(folder, 's');
%!endfunction

%!function files = all_files(folder)
%! files = {};
%! for f = dir(folder)'
%!   if any(strcmp(f.name, {'.', '..'}))
%!     continue;
%!   end
%!   path = fullfile(folder, f.name);
%!   if f.isdir
%!     files = [files, all_files(path)];
%!   else
%!     files{end + 1} = path;
%!   end
%! end
%!endfunction

%!function with_prefix(body)
%! % Runs body(prefix) with pkg working in a private, empty prefix.
%! prefix = tempname();
%! mkdir(prefix);
%! pkg('prefix', prefix, prefix);
%! pkg('local_list', fullfile(prefix, 'local_packages'));
%! pkg('global_list', fullfile(prefix, 'global_packages'));
%! unwind_protect
%!   body(prefix);
%! unwind_protect_cleanup
%!   remove_folder(prefix);
%! end_unwind_protect
%!endfunction

%!test
%! % A source package: every function found in the subsystem folders, with its help-and-test
%! % file in inst/ and its sources in src/, the metadata files and the build step; nothing
%! % compiled anywhere in it.
%! [top, tree, functions] = unpack_package();
%! unwind_protect
%!   root = getenv('VARNOK_ROOT');
%!   want = {};
%!   for folder = {'accumex', 'shuffle', 'digestor', 'predicates', 'repcode', 'kalendo', ...
%!                 'slopewise', 'warpframe', 'flatcat'}
%!     for f = dir(fullfile(root, folder{1}, '*.m'))'
%!       [~, name] = fileparts(f.name);
%!       if ! isempty(dir(fullfile(root, folder{1}, [lower(name) '*.cpp'])))
%!         want{end + 1} = name;
%!       end
%!     end
%!   end
%!   assert(isempty(setdiff(want, functions)), strjoin(setdiff(want, functions), ' '));
%!   desc = fileread(fullfile(tree, 'DESCRIPTION'));
%!   assert(! isempty(regexp(desc, '^Name: varnok$', 'lineanchors', 'once')));
%!   assert(! isempty(regexp(desc, '^License: BSD-2-Clause$', 'lineanchors', 'once')));
%!   assert(fileread(fullfile(tree, 'COPYING')), fileread(fullfile(root, 'LICENSE')));
%!   assert(! isempty(strfind(fileread(fullfile(tree, 'COPYING')), 'BSD 2-Clause License')));
%!   for f = {'NEWS', 'CITATION'}
%!     assert(fileread(fullfile(tree, f{1})), fileread(fullfile(root, 'octave', f{1})));
%!   end
%!   assert(exist(fullfile(tree, 'src', 'Makefile'), 'file'), 2);
%!   lines = strsplit(strtrim(fileread(fullfile(tree, 'src', 'FUNCTIONS'))), "\n");
%!   for k = 1:numel(lines)
%!     words = strsplit(lines{k});
%!     assert(exist(fullfile(tree, 'inst', [words{1} '.m']), 'file'), 2);
%!     assert(any(strcmp(words{2}, {'all', 'windows'})), lines{k});
%!     for s = words(3:end)
%!       assert(exist(fullfile(tree, 'src', s{1}), 'file'), 2, s{1});
%!     end
%!   end
%!   assert(exist(fullfile(tree, 'inst', 'varnok_demo_compare.m'), 'file'), 2);
%!   compiled = regexp(all_files(tree), '\.(o|a|so|dll|dylib|oct|mex\w*)$', 'once', 'match');
%!   assert(all(cellfun(@isempty, compiled)), 'a compiled file is in the package');
%! unwind_protect_cleanup
%!   remove_folder(top);
%! end_unwind_protect

%!test
%! % INDEX lists exactly what the package holds: the functions and the helpers in inst/.
%! [top, tree] = unpack_package();
%! unwind_protect
%!   lines = strsplit(fileread(fullfile(tree, 'INDEX')), "\n");
%!   listed = strsplit(strtrim(strjoin(lines(strncmp(lines, ' ', 1)), ' ')));
%!   held = {};
%!   for f = dir(fullfile(tree, 'inst', '*.m'))'
%!     [~, held{end + 1}] = fileparts(f.name);
%!   end
%!   assert(sort(listed), sort(held));
%! unwind_protect_cleanup
%!   remove_folder(top);
%! end_unwind_protect

%!function install_and_check(prefix, ext)
%! % pkg install compiles every function into a file with extension ext beside its .m file, and
%! % the installed package loads with every function and its help, unloads and uninstalls.
%! [top, ~, functions] = unpack_package();
%! remove_folder(top);
%! pkg('install', '-local', getenv('VARNOK_TARBALL'));
%! list = pkg('list', 'varnok');
%! assert(numel(list), 1);
%! installed = list{1}.dir;
%! assert(strncmp(installed, prefix, numel(prefix)));
%! % The metadata a user reads: pkg describe lists exactly the functions installed here, the
%! % news and the citation are those of the package.
%! held = {};
%! for f = dir(fullfile(installed, '*.m'))'
%!   [~, held{end + 1}] = fileparts(f.name);
%! end
%! desc = pkg('describe', '-verbose', 'varnok');
%! listed = [desc{1}.provides{:}];
%! assert(sort([listed.functions]), sort(held));
%! assert(! isempty(strfind(evalc('news varnok'), 'varnok 1.0.0')));
%! assert(! isempty(strfind(evalc('citation varnok'), '@Misc{varnok')));
%! pkg('load', 'varnok');
%! for k = 1:numel(functions)
%!   name = functions{k};
%!   assert(which(name), fullfile(installed, [name ext]));
%!   assert(exist(fullfile(installed, [name '.m']), 'file'), 2);
%!   assert(exist(name), 3);
%!   text = evalc(['help ' name]);
%!   assert(! isempty(strfind(text, name)), name);
%!   assert(isempty(strfind(text, 'is not documented')), name);
%!   % Called without inputs, each prints a banner or raises its own input-count error.
%!   try
%!     evalc([name '();']);
%!   catch err
%!     assert(strncmp(err.identifier, ['Varnok:' name ':'], numel(name) + 8), err.identifier);
%!   end
%! end
%! pkg('unload', 'varnok');
%! for k = 1:numel(functions)
%!   assert(exist(functions{k}), 0);
%! end
%! pkg('uninstall', '-local', 'varnok');
%! assert(isempty(pkg('list', 'varnok')));
%! assert(! exist(installed, 'dir'));
%!endfunction

%!test
%! % This Octave compiles the native layer, so the package builds .oct files.
%! with_prefix(@(prefix) install_and_check(prefix, '.oct'));

%!test
%! % Asked for the MEX build, as an Octave without the native layer's needs gets it, the package
%! % builds MEX files.
%! old = getenv('VARNOK_OCTAVE_BUILD');
%! setenv('VARNOK_OCTAVE_BUILD', 'mex');
%! unwind_protect
%!   with_prefix(@(prefix) install_and_check(prefix, '.mex'));
%! unwind_protect_cleanup
%!   setenv('VARNOK_OCTAVE_BUILD', old);
%! end_unwind_protect
