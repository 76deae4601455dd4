function B = Digestor_helper(A)
% -- B = Digestor_helper (A)
%     Data that identifies an array Digestor cannot serialise itself.
%
%     Digestor calls this function in array mode for every array whose class it
%     does not serialise on its own. Digestor has already fed A's class name and
%     dimensions; it then feeds B's own serialisation (class, dimensions and
%     contents) in A's place, so equal inputs give equal digests and different
%     ones differ. A uint8 result would be fed as raw bytes; this function
%     returns none. The conversions:
%       sparse array (double or logical, real or complex)
%           {'sparse', I, J, V} with [I, J, V] = find (A) as column vectors: the
%           stored non-zero values and their 1-based positions in column-major
%           order. Explicitly stored zeros do not count, so a sparse array gives
%           the same digest however it was built.
%       function handle
%           {'function_handle', func2str (A), W}: the handle's text (the
%           function's name, or the whole expression of an anonymous function)
%           and W, the values it captured (the 'workspace' field of functions
%           (A), a cell; {} when there is none). The file in which a function
%           lives is left out, so the digest does not depend on where a package
%           is installed. Captured objects or handles are converted in turn.
%       containers.Map
%           {'containers.Map', KeyType, ValueType, keys (A), values (A)}: keys
%           in the map's sorted order with their values.
%       any other object (classdef or old-style class)
%           {class (A), struct (A)}: the class name and every property, public
%           or not. Handle objects that refer to themselves never end; Digestor
%           stops them after 500 calls of this function with the error
%           "Varnok:Digestor:DeepRecursion".
%
%     Any other class fails with "Varnok:Digestor_helper:BadClass", which
%     Digestor reports as "Varnok:Digestor:HelperFailed".
%
%     Example:
%       Digestor_helper (sparse ([0 5; 7 0]))
%       % {'sparse', [2; 1], [1; 2], [7; 5]}
%
%     See also: Digestor.

  if issparse(A)
    [I, J, V] = find(A);
    B = {'sparse', I(:), J(:), V(:)};
  elseif isa(A, 'function_handle')
    s = functions(A);
    W = {};
    if isfield(s, 'workspace')
      W = s.workspace;
    end
    B = {'function_handle', func2str(A), W};
  elseif isa(A, 'containers.Map')
    B = {'containers.Map', A.KeyType, A.ValueType, keys(A), values(A)};
  elseif isobject(A)
    % struct() warns that it reveals non-public properties: that is what is wanted here.
    ids = {'MATLAB:structOnObject', 'Octave:classdef-to-struct'};
    old = cellfun(@(id) warning('query', id), ids);
    restore = onCleanup(@() warning(old));
    warning('off', ids{1});
    warning('off', ids{2});
    B = {class(A), struct(A)};
  else
    error('Varnok:Digestor_helper:BadClass', ...
          'Digestor_helper: cannot convert an array of class %s.', class(A));
  end
end

%!test
%! B = Digestor_helper(sparse([0 5; 7 0]));
%! assert(B, {'sparse', [2; 1], [1; 2], [7; 5]});

%!test
%! % A row vector still gives column vectors; logical and complex values keep their class.
%! B = Digestor_helper(sparse([false true true]));
%! assert(B, {'sparse', [1; 1], [2; 3], [true; true]});
%! B = Digestor_helper(sparse([0 1i]));
%! assert(B, {'sparse', 1, 2, 1i});

%!test
%! % Stored zeros do not count.
%! S = sparse([1 2], [1 1], [0 3], 2, 2);
%! assert(Digestor_helper(S), Digestor_helper(sparse([0 0; 3 0])));

%!test
%! assert(Digestor_helper(@sin), {'function_handle', 'sin', {}});

%!test
%! a = 2;
%! f = @(x) x + a;
%! B = Digestor_helper(f);
%! assert(B{1}, 'function_handle');
%! assert(B{2}, func2str(f));
%! assert(B{3}, {struct('a', 2)});

%!test
%! m = containers.Map({'b', 'a'}, {1, 'x'});
%! assert(Digestor_helper(m), {'containers.Map', 'char', 'any', {'a', 'b'}, {'x', 1}});

%!test
%! % Objects of an old-style class and of a classdef class give their class name and all
%! % properties, without a warning; Digestor tells objects apart by them.
%! d = tempname();
%! mkdir(d);
%! mkdir(fullfile(d, '@dgh_point'));
%! fid = fopen(fullfile(d, '@dgh_point', 'dgh_point.m'), 'w');
%! fprintf(fid, 'function p = dgh_point(x)\n  p = class(struct(''x'', x), ''dgh_point'');\nend\n');
%! fclose(fid);
%! fid = fopen(fullfile(d, 'dgh_props.m'), 'w');
%! fprintf(fid, 'classdef dgh_props\n  properties\n    a = 1;\n  end\n');
%! fprintf(fid, '  properties (Access = private)\n    b = ''z'';\n  end\nend\n');
%! fclose(fid);
%! addpath(d);
%! unwind_protect
%!   lastwarn('');
%!   assert(Digestor_helper(dgh_point(3)), {'dgh_point', struct('x', 3)});
%!   assert(Digestor_helper(dgh_props()), {'dgh_props', struct('a', 1, 'b', 'z')});
%!   assert(lastwarn(), '');
%!   o = dgh_props();
%!   p = dgh_props();
%!   assert(Digestor(o, 'a'), Digestor(p, 'a'));
%!   p.a = 2;
%!   assert(! strcmp(Digestor(o, 'a'), Digestor(p, 'a')));
%!   assert(! strcmp(Digestor(dgh_point(3), 'a'), Digestor(dgh_point(4), 'a')));
%! unwind_protect_cleanup
%!   rmpath(d);
%!   confirm_recursive_rmdir(false, 'local');
%!   rmdir(d, 's');
%! end_unwind_protect

%!error <cannot convert an array of class double> Digestor_helper(1)
%!error id=Varnok:Digestor_helper:BadClass Digestor_helper({})
