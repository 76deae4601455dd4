% Warpframe against Octave's linear interp1 at the same frames: a vector and a matrix of 8
% columns at given frames, and the equally spaced series against interp1 at linspace frames.
% Results agree to rounding only (interp1 forms each value differently). The limit is one pass
% on all cores that reads X and writes a new result of the result's size.
function rows = bench_warpframe ()
  rows = struct ("fn", {}, "case", {}, "n", {}, "builtin", {}, "ours", {}, "limit", {}, "check", {});
  for n = [1e3 1e5 1e7]
    x = randn (n, 1);
    T = sort (1 + (n - 1) * rand (n, 1));
    rows(end+1) = row ("vector, frames T", n, @() interp1 (x, T), @() Warpframe (x, T), @() bench_pass (x, 8 * numel (T)));
    X = randn (n / 8, 8);
    T8 = sort (1 + (n / 8 - 1) * rand (n / 8, 1));
    rows(end+1) = row ("8 columns, frames T", n, @() interp1 (X, T8), @() Warpframe (X, T8), @() bench_pass (X, 8 * numel (T8) * 8));
    L = linspace (1, n, round (1.1 * n)).';
    rows(end+1) = row ("vector, series 1:n, 1.1n frames", n, @() interp1 (x, L),
                       @() Warpframe (x, 1, n, numel (L)), @() bench_pass (x, 8 * numel (L)));
  endfor
endfunction

function r = row (name, n, builtin, ours, limit)
  r = struct ("fn", "Warpframe", "case", name, "n", n, "builtin", builtin, "ours", ours,
              "limit", limit, "check", false);
endfunction
