## -*- texinfo -*-
## @deftypefn  {} {[@var{n}, @var{bad}] =} golden_check ()
## @deftypefnx {} {[@var{n}, @var{bad}] =} golden_check (@var{name})
## Check the golden table in Octave.
##
## Reads @file{golden.txt} beside this file: one call per line, tab-separated
## fields @code{Name nlhs}, the inputs as MATLAB expressions, @code{->} and the
## expected outputs as @code{class:dims:hex} (each element's bits, most
## significant digit first, then @code{:hex} of an imaginary part) or
## @code{error:identifier}.  Every input is evaluated with @code{eval}, the
## function is called with @code{nlhs} outputs and the results are compared
## with the expected text: class, size and exact bits.  Char data are compared
## as 16-bit units, so the table holds one text for Octave's 8-bit chars and
## the 16-bit chars of the other hosts.  Besides Octave's own functions an input
## may call @code{golden_file (@var{name})}, the full name of a fixture file
## beside the table.
##
## With @var{name}, only the rows of that function are checked; rows run in
## the order of the file, as calls that share state (a seed, for one) need.
## @var{n} is the number of rows checked and @var{bad} a cell of one text per
## row that differs; with no output requested, a difference, or a function
## without rows, is an error.
##
## @code{golden_check ("names")} returns the sorted names of the functions
## that the table calls.
## @end deftypefn

function [n, bad] = golden_check (name)
  table = fullfile (fileparts (mfilename ("fullpath")), "golden.txt");
  lines = strsplit (fileread (table), "\n");
  if (nargin == 1 && strcmp (name, "names"))
    names = {};
    for k = 1:numel (lines)
      if (isempty (lines{k}) || lines{k}(1) == "#")
        continue;
      endif
      names{end+1} = strtok (lines{k});
    endfor
    n = unique (names);
    bad = {};
    return;
  endif
  n = 0;
  bad = {};
  for k = 1:numel (lines)
    line = lines{k};
    if (isempty (line) || line(1) == "#")
      continue;
    endif
    f = strsplit (line, "\t");
    [fn, rest] = strtok (f{1});
    if (nargin == 1 && ! strcmp (fn, name))
      continue;
    endif
    nlhs = str2double (rest);
    arrow = find (strcmp (f, "->"), 1);
    if (isempty (arrow))
      bad{end+1} = sprintf ("line %d: no ->", k);
      continue;
    endif
    args = cell (1, arrow - 2);
    for j = 2:arrow-1
      args{j-1} = eval (f{j});
    endfor
    expected = f(arrow+1:end);
    actual = call (fn, nlhs, args);
    n += 1;
    if (! isequal (actual, expected))
      bad{end+1} = sprintf ("line %d: %s\n  expected: %s\n  actual:   %s", k, line,
                            strjoin (expected, " "), strjoin (actual, " "));
    endif
  endfor
  if (nargout == 0 && ! isempty (bad))
    error ("golden_check: %d of %d rows differ:\n%s", numel (bad), n, strjoin (bad, "\n"));
  elseif (nargout == 0 && n == 0)
    error ("golden_check: no rows to check");
  endif
endfunction

## The full name of a fixture file beside the table (inputs of file-reading calls).
function f = golden_file (name)
  f = fullfile (fileparts (mfilename ("fullpath")), name);
endfunction

## The call's outputs as texts, or its error identifier alone.
## Warnings are not part of the table.
function actual = call (fn, nlhs, args)
  out = cell (1, nlhs);
  state = warning ();
  warning ("off", "all");
  unwind_protect
    try
      if (nlhs == 0)
        feval (fn, args{:});
      else
        [out{:}] = feval (fn, args{:});
      endif
    catch err
      actual = {["error:" err.identifier]};
      return;
    end_try_catch
  unwind_protect_cleanup
    warning (state);
  end_unwind_protect
  actual = cellfun (@show, out, "UniformOutput", false);
endfunction

function s = show (x)
  d = sprintf ("%dx", size (x));
  s = [class(x) ":" d(1:end-1) ":"];
  if (ischar (x))
    s = [s sprintf("%04x", double (x(:)))];
  elseif (islogical (x))
    s = [s sprintf("%02x", double (x(:)))];
  elseif (isnumeric (x))
    s = [s bits(real (x(:)))];
    if (iscomplex (x))
      s = [s ":" bits(imag (x(:)))];
    endif
  else
    s = [s "?"];
  endif
endfunction

## Each element's bytes, most significant first (the machine is little-endian).
function h = bits (v)
  if (isempty (v))
    h = "";
    return;
  endif
  b = reshape (typecast (v.', "uint8"), [], numel (v));
  h = sprintf ("%02x", flipud (b));
endfunction

%!test
%! names = golden_check ("names");
%! known = {"Accumex", "Digestor", "Flatcat", "Kalendo", "Limitscan", "Repcode", "Seekval", ...
%!          "Shuffle", "Slopewise", "Warpframe"};
%! assert (setdiff (names, known), cell (1, 0));
%!test golden_check ("Accumex");
%!test golden_check ("Digestor");
%!test golden_check ("Flatcat");
%!test golden_check ("Kalendo");
%!test golden_check ("Limitscan");
%!test golden_check ("Repcode");
%!test golden_check ("Seekval");
%!test golden_check ("Shuffle");
%!test golden_check ("Slopewise");
%!test golden_check ("Warpframe");
