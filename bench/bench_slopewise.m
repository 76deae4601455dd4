% Slopewise against Octave's gradient: uniform spacing on vectors and on matrices along
% dimension 2 (gradient's first output, all that it computes when one output is asked for, so
% both do the same work), and coordinates on vectors. The limit is one pass on all cores that
% reads X and writes a new result of the same size.
function rows = bench_slopewise ()
  rows = struct ("fn", {}, "case", {}, "n", {}, "builtin", {}, "ours", {}, "limit", {}, "check", {});
  for n = [1e3 1e5 1e7]
    x = randn (n, 1);
    rows(end+1) = row ("vector, spacing 1", n, @() gradient (x), @() Slopewise (x), copy_pass (x), true);
    rows(end+1) = row ("vector, spacing 0.1", n, @() gradient (x, 0.1), @() Slopewise (x, 0.1), copy_pass (x), false);
    s = cumsum (0.5 + rand (n, 1));
    rows(end+1) = row ("vector, coordinates", n, @() gradient (x, s), @() Slopewise (x, s), copy_pass (x), false);
    m = round (sqrt (n));
    A = randn (m, round (n / m));
    rows(end+1) = row ("matrix along dim 2", numel (A), @() gradient (A), @() Slopewise (A, 1, 2), copy_pass (A), true);
  endfor
endfunction

function r = row (name, n, builtin, ours, limit, check)
  r = struct ("fn", "Slopewise", "case", name, "n", n, "builtin", builtin, "ours", ours,
              "limit", limit, "check", check);
endfunction

function f = copy_pass (x)
  f = @() bench_pass (x, 8 * numel (x));
endfunction
