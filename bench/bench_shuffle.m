## rows = bench_shuffle ()
## Shuffle side by side with randperm. Random results never agree, so no row is checked; the
## limit of an array permutation is the same call without draws (Shuffle copies a row vector
## along dimension 1 unchanged), that of a short index vector the creation of the full one.
## Permuting every row on its own takes a sort of random keys with the built-ins.
function rows = bench_shuffle ()
  rows = struct ("fn", {}, "case", {}, "n", {}, "builtin", {}, "ours", {}, "limit", {}, ...
                 "check", {});
  for n = [1e3 1e5 1e7]
    x = rand (1, n);
    rows(end+1) = row ("x(randperm(n)) double", n, @() x(randperm (n)), @() Shuffle (x), ...
                       @() Shuffle (x, 1));
    u = randi (255, 1, n, "uint8");
    rows(end+1) = row ("x(randperm(n)) uint8", n, @() u(randperm (n)), @() Shuffle (u), ...
                       @() Shuffle (u, 1));
    m = rand (100, n / 100);
    mr = reshape (m, 1, []);
    rows(end+1) = row ("each row of 100 x n/100", n, @() rows_by_sort (m), @() Shuffle (m, 2), ...
                       @() Shuffle (mr, 1));
    rows(end+1) = row ("randperm(n)", n, @() randperm (n), @() Shuffle (n, "index"), []);
    rows(end+1) = row ("randperm(n, 10)", n, @() randperm (n, 10), ...
                       @() Shuffle (n, "index", 10), @() zeros (1, n, "uint32"));
    ## No built-in makes derangements; randperm is the nearest.
    rows(end+1) = row ("derangement of n", n, @() randperm (n), @() Shuffle (n, "derange"), []);
  endfor
endfunction

function r = row (label, n, builtin, ours, limit)
  r = struct ("fn", "Shuffle", "case", label, "n", n, "builtin", builtin, "ours", ours, ...
              "limit", limit, "check", false);
endfunction

function y = rows_by_sort (m)
  [~, p] = sort (rand (size (m)), 2);
  y = m((p - 1) * rows (m) + (1:rows (m))');
endfunction
