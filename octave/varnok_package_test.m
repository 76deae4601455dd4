% Tests of the varnok package that "bash scripts/octave.sh package" makes: its contents, and that
% pkg installs it into a private prefix, loads it with every function and its help, unloads and
% uninstalls it. The runner names the tarball in the environment variable VARNOK_TARBALL.

%!function [top, tree, functions] = unpack_package()
%! top = tempname();
%! untar(getenv('VARNOK_TARBALL'), top);
%! tree = fullfile(top, 'varnok');
%! functions = {};
%! for f = dir(fullfile(tree, 'inst', '*.mex'))'
%!   [~, functions{end + 1}] = fileparts(f.name);
%! end
%!endfunction

%!function remove_folder(folder)
%! confirm_recursive_rmdir(false, 'local');
%! rmdir(folder, 's');
%!endfunction

%!test
%! % Every function that was built, the metadata files, and beside every MEX file its
%! % help-and-test file.
%! [top, tree, functions] = unpack_package();
%! unwind_protect
%!   staged = {};
%!   for f = dir(fullfile(getenv('VARNOK_ROOT'), 'build', 'octave', '*.mex'))'
%!     [~, staged{end + 1}] = fileparts(f.name);
%!   end
%!   assert(sort(functions), sort(staged));
%!   desc = fileread(fullfile(tree, 'DESCRIPTION'));
%!   assert(! isempty(regexp(desc, '^Name: varnok$', 'lineanchors', 'once')));
%!   assert(! isempty(regexp(desc, '^License: BSD-2-Clause$', 'lineanchors', 'once')));
%!   assert(! isempty(strfind(fileread(fullfile(tree, 'COPYING')), 'BSD 2-Clause License')));
%!   for k = 1:numel(functions)
%!     assert(exist(fullfile(tree, 'inst', [functions{k} '.m']), 'file'), 2);
%!   end
%!   assert(exist(fullfile(tree, 'inst', 'varnok_demo_compare.m'), 'file'), 2);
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

%!test
%! % pkg install into a private prefix, load, help, unload, uninstall.
%! [top, ~, functions] = unpack_package();
%! remove_folder(top);
%! tarball = getenv('VARNOK_TARBALL');
%! prefix = tempname();
%! mkdir(prefix);
%! pkg('prefix', prefix, prefix);
%! pkg('local_list', fullfile(prefix, 'local_packages'));
%! pkg('global_list', fullfile(prefix, 'global_packages'));
%! unwind_protect
%!   pkg('install', '-local', tarball);
%!   list = pkg('list', 'varnok');
%!   assert(numel(list), 1);
%!   installed = list{1}.dir;
%!   assert(strncmp(installed, prefix, numel(prefix)));
%!   pkg('load', 'varnok');
%!   for k = 1:numel(functions)
%!     name = functions{k};
%!     assert(strncmp(which(name), installed, numel(installed)), which(name));
%!     assert(exist(name), 3);
%!     text = evalc(['help ' name]);
%!     assert(! isempty(strfind(text, name)), name);
%!     assert(isempty(strfind(text, 'is not documented')), name);
%!   end
%!   pkg('unload', 'varnok');
%!   for k = 1:numel(functions)
%!     assert(exist(functions{k}), 0);
%!   end
%!   pkg('uninstall', '-local', 'varnok');
%!   assert(isempty(pkg('list', 'varnok')));
%!   assert(! exist(installed, 'dir'));
%! unwind_protect_cleanup
%!   remove_folder(prefix);
%! end_unwind_protect
