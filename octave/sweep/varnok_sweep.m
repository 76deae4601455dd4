% VARNOK_SWEEP  Calls every compiled function in a folder with odd values in every input position.
%
%   varnok_sweep(FOLDER, LOG, FIRST)
%
% Each function found as FOLDER/<Name>.mex or FOLDER/<Name>.oct is called with no inputs, and then, for each of its
% ordinary call forms and each input position, with each of a wide set of odd values there
% (function handles, objects, structs and cells of every shape, sparse, complex, integer limits,
% ranges, empty arrays of every class, N-d arrays, huge and NaN numbers, text beyond ASCII) and
% the form's ordinary inputs elsewhere, the call once cut after that position and once whole;
% then with each odd value in every position at once; every call with 0 to 3 outputs requested.
% A call must end with a result or with the function's own error (its identifier starts with
% "Varnok:<Name>:"), Octave's or MATLAB's error for an output the function does not set, or Octave's
% out-of-memory error.
%
% The calls are numbered in a fixed order; the sweep starts at call FIRST and writes to the file
% LOG "call K NAME DESCRIPTION" before call K, "fail K NAME DESCRIPTION" after a call that failed
% and "end N" when all N calls are done. A call that ends the Octave process leaves its "call"
% line last, so a driver can report it and start again after it. Run it in an empty working
% folder: the file tools then meet no file of their own names.

function varnok_sweep(folder, logfile, first)
  names = {};
  for f = [dir(fullfile(folder, '*.mex')); dir(fullfile(folder, '*.oct'))]'
    [~, names{end + 1}] = fileparts(f.name);
  end
  names = sort(names);
  [values, labels] = odd_values();
  log = fopen(logfile, 'a');
  k = 0;
  for n = 1:numel(names)
    name = names{n};
    calls = {{}};
    what = {'no inputs'};
    forms = ordinary_inputs(name);
    for f = 1:numel(forms)
      base = forms{f};
      for p = 1:min(numel(base) + 1, 4)
        for v = 1:numel(values)
          args = base;
          args{p} = values{v};
          calls{end + 1} = args(1:p);
          what{end + 1} = sprintf('form %d, input %d %s, %d inputs', f, p, labels{v}, p);
          if numel(args) > p
            calls{end + 1} = args;
            what{end + 1} = sprintf('form %d, input %d %s, %d inputs', f, p, labels{v}, numel(args));
          end
        end
      end
    end
    % The same value in every position, as a function that compares two inputs of one class
    % meets it.
    for v = 1:numel(values)
      calls{end + 1} = repmat(values(v), 1, max(numel(forms{1}), 2));
      what{end + 1} = sprintf('%s in every input', labels{v});
    end
    for c = 1:numel(calls)
      for nout = 0:3
        k = k + 1;
        if k < first
          continue;
        end
        fprintf(log, 'call %d %s %s, %d outputs\n', k, name, what{c}, nout);
        fflush(log);
        problem = one_call(name, calls{c}, nout);
        if ! isempty(problem)
          fprintf(log, 'fail %d %s %s, %d outputs: %s\n', k, name, what{c}, nout, problem);
          fflush(log);
        end
      end
    end
  end
  fprintf(log, 'end %d\n', k);
  fclose(log);
end

% What is wrong with the call: empty when it returned or ended as it may.
function problem = one_call(name, args, nout)
  problem = '';
  fn = str2func(name);
  try
    switch nout
      case 0
        fn(args{:});
      case 1
        a = fn(args{:});
      case 2
        [a, b] = fn(args{:});
      otherwise
        [a, b, c] = fn(args{:});
    end
  catch err
    if ! acceptable(name, err, nout)
      problem = sprintf('%s: %s', err.identifier, strrep(err.message, "\n", ' '));
    end
  end
end

function ok = acceptable(name, err, nout)
  id = err.identifier;
  msg = err.message;
  ok = strncmp(id, ['Varnok:' name ':'], numel(name) + 8) || strncmp(id, 'Varnok:MachineDep:', 18);
  % Octave's errors for an output the function left unset.
  ok = ok || (nout > 0 && any(strcmp(id, {'', 'Octave:undefined-function', 'Octave:invalid-fun-call'})) && ...
              ! isempty(regexp(msg, ['undefined in return list|right hand side of assignment is undefined|' ...
                                     'called with too many outputs'], 'once')));
  % MATLAB's error for the same, which the native build raises as MATLAB does.
  ok = ok || (nout > 0 && strcmp(id, 'MATLAB:unassignedOutputs'));
  % Octave's out-of-memory errors (its mxMalloc raises one instead of returning null), and MATLAB's,
  % which the native build raises.
  ok = ok || any(strcmp(id, {'Octave:bad-alloc', 'MATLAB:nomem'})) || ...
       ! isempty(regexp(msg, 'failed to allocate|out of memory', 'once'));
end

% Call forms with inputs that pass a function's first checks, so that the odd value meets the
% later ones (a command word after it, for one).
function forms = ordinary_inputs(name)
  switch name
    case 'Accumex'
      forms = {{magic(3), 2, 'Kahan'}};
    case 'Shuffle'
      forms = {{5, 'index', 3}, {1:5, 2}, {0, 'seed'}, {5, 'derange', 2}, {1, 'lock'}};
    case 'Digestor'
      forms = {{'abc', 'a', 'h'}, {'varnok_sweep_no_such_file', 'f', 'h'}, {uint8(1:3), 'b', 'u'}};
    case 'Repcode'
      forms = {{[1 1 2 3 3], 'a'}, {[1 2 3], [2 1 3]}};
    case 'Limitscan'
      forms = {{[1 2 3], 0, 5, 'e'}, {int8([1 2 3]), int8(0), int8(5)}};
    case 'Seekval'
      forms = {{[1 2 3], 2}};
    case 'Kalendo'
      forms = {{'2019-05-11', 29}, {{'2019-05-11'}, 29}};
    case 'Slopewise'
      forms = {{magic(4), 1, 1, '2'}, {magic(4), [1 2 4 8], 2, '1'}};
    case 'Warpframe'
      forms = {{magic(4), 1, 3, 5}, {magic(4), [1 2.5 4]}};
    case 'Flatcat'
      forms = {{{1, [2 3]}}};
    otherwise
      forms = {{'varnok_sweep_no_such_file', 1, 'a'}};
  end
end

% The odd values and a short label for each.
function [values, labels] = odd_values()
  v = {};
  v(end + 1, :) = {@sin, 'function handle'};
  v(end + 1, :) = {@(x) x + 1, 'anonymous function'};
  v(end + 1, :) = {containers.Map(), 'containers.Map'};
  v(end + 1, :) = {containers.Map({'a'}, {1}), 'containers.Map with a key'};
  v(end + 1, :) = {VarnokSweepObject(), 'classdef object'};
  v(end + 1, :) = {VarnokSweepOld(), 'old-style object'};
  v(end + 1, :) = {inputParser(), 'inputParser'};
  v(end + 1, :) = {struct('a', {1, 2}), '1x2 struct'};
  v(end + 1, :) = {struct(), 'struct without fields'};
  v(end + 1, :) = {struct([]), '0x0 struct'};
  v(end + 1, :) = {struct('a', {}), '0x0 struct with a field'};
  v(end + 1, :) = {{}, '{}'};
  v(end + 1, :) = {cell(2, 0), 'cell(2, 0)'};
  v(end + 1, :) = {{{}}, '{{}}'};
  v(end + 1, :) = {{1, {2, {}}, 'a'}, 'nested cell'};
  v(end + 1, :) = {{[], 'a'; int8(1), {}}, '2x2 cell'};
  v(end + 1, :) = {sparse([1 0; 0 2]), 'sparse double'};
  v(end + 1, :) = {sparse(0, 0), 'empty sparse'};
  v(end + 1, :) = {sparse(3, 4), 'all-zero sparse'};
  v(end + 1, :) = {sparse(logical([1 0 1])), 'sparse logical'};
  v(end + 1, :) = {sparse([1i 0 2]), 'sparse complex'};
  v(end + 1, :) = {1 + 2i, 'complex double'};
  v(end + 1, :) = {single([1 2] + 3i), 'complex single'};
  v(end + 1, :) = {complex(1, 0), 'complex with zero imaginary part'};
  v(end + 1, :) = {complex([], []), 'empty complex'};
  for cls = {'int8', 'uint8', 'int16', 'uint16', 'int32', 'uint32', 'int64', 'uint64'}
    v(end + 1, :) = {[intmin(cls{1}) intmax(cls{1})], [cls{1} ' limits']};
    v(end + 1, :) = {intmax(cls{1}), [cls{1} ' maximum']};
  end
  v(end + 1, :) = {1:5, 'range'};
  v(end + 1, :) = {1:0, 'empty range'};
  v(end + 1, :) = {0:0.25:1, 'fractional range'};
  for cls = {'double', 'single', 'int8', 'uint16', 'int32', 'uint64'}
    v(end + 1, :) = {zeros(0, 0, cls{1}), ['0x0 ' cls{1}]};
    v(end + 1, :) = {zeros(1, 0, cls{1}), ['1x0 ' cls{1}]};
    v(end + 1, :) = {zeros(0, 3, 2, cls{1}), ['0x3x2 ' cls{1}]};
  end
  v(end + 1, :) = {false(0, 1), '0x1 logical'};
  v(end + 1, :) = {'', 'empty char'};
  v(end + 1, :) = {char(zeros(3, 0)), '3x0 char'};
  v(end + 1, :) = {rand(2, 3, 2), '2x3x2 double'};
  v(end + 1, :) = {ones(2, 1, 2, 'int16'), '2x1x2 int16'};
  v(end + 1, :) = {true(1, 1, 3), '1x1x3 logical'};
  v(end + 1, :) = {['ab'; 'cd'], 'char matrix'};
  for x = {0, -1, 0.5, 1e10, 2^31, 2^53, realmax, -realmax, Inf, -Inf, NaN, eps(0)}
    v(end + 1, :) = {x{1}, sprintf('%.17g', x{1})};
  end
  v(end + 1, :) = {[NaN 1e10], '[NaN 1e10]'};
  v(end + 1, :) = {[2 NaN 3], '[2 NaN 3]'};
  v(end + 1, :) = {true, 'true'};
  v(end + 1, :) = {[true false], '[true false]'};
  v(end + 1, :) = {"d\xc3\xa4t\xc3\xa9 \xe2\x82\xac", 'text beyond ASCII'};
  v(end + 1, :) = {"\xff\xfe", 'bytes 255 254'};
  v(end + 1, :) = {char([65 0 66]), 'char with a NUL'};
  v(end + 1, :) = {'a', '''a'''};
  v(end + 1, :) = {'seed', '''seed'''};
  v(end + 1, :) = {'lock', '''lock'''};
  values = v(:, 1)';
  labels = v(:, 2)';
end
