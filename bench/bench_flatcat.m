function rows = bench_flatcat ()
  % Flatcat side by side with [c{:}] over many small cells: scalars, and 1x3 rows (for rows both
  % give the same result). The limit of a large row is one pass on all cores that reads the cells'
  % data bytes (laid end to end beforehand: the MEX interface alone takes longer to hand over a
  % cell of a million arrays) and writes the result's bytes.
  rows = struct ("fn", {}, "case", {}, "n", {}, "builtin", {}, "ours", {}, "limit", {}, ...
                 "check", {});
  for n = [1e5 1e6]
    s = num2cell (rand (1, n));
    rows(end+1) = row ("1x1 double cells", n, @() [s{:}], @() Flatcat (s), pass (n, [s{:}]));
    t = num2cell (rand (3, n), 1);
    t = cellfun (@transpose, t, "UniformOutput", false);
    rows(end+1) = row ("1x3 double cells", n, @() [t{:}], @() Flatcat (t), pass (n, [t{:}]));
    u = cellfun (@int16, t, "UniformOutput", false);
    rows(end+1) = row ("1x3 int16 cells", n, @() [u{:}], @() Flatcat (u), pass (n, [u{:}]));
  endfor
  ## A few large rows, where the copy itself is the work.
  v = num2cell (rand (4, 2.5e6), 2)';
  rows(end+1) = row ("4 large double rows", 1e7, @() [v{:}], @() Flatcat (v), pass (1e7, [v{:}]));
endfunction

function r = row (name, n, builtin, ours, limit)
  r = struct ("fn", "Flatcat", "case", name, "n", n, "builtin", builtin, "ours", ours, ...
              "limit", limit, "check", true);
endfunction

function f = pass (n, flat)
  f = [];
  if (n >= 1e6)
    f = @() bench_pass (flat, numel (flat) * sizeof (flat(1)));
  endif
endfunction
