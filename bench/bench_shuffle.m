## rows = bench_shuffle ()
## Shuffle side by side with randperm. Random results never agree, so no row is checked. The
## limit of a large row is one pass on all cores over its data: reading the input and writing
## an output of the same size for an array permutation, writing the 1-by-n uint32 vector for a
## full index vector or derangement. A short index vector of n has no such limit: it touches
## about 10 entries, and its peak memory is shown beside randperm's, at n = 1e7 and at 2e9.
## Permuting every row on its own takes a sort of random keys with the built-ins.
function rows = bench_shuffle ()
  rows = struct ("fn", {}, "case", {}, "n", {}, "builtin", {}, "ours", {}, "limit", {}, ...
                 "check", {}, "memory", {});
  for n = [1e3 1e5 1e7]
    x = rand (1, n);
    rows(end+1) = row ("x(randperm(n)) double", n, @() x(randperm (n)), @() Shuffle (x), ...
                       pass (n, x, 8 * n));
    u = randi (255, 1, n, "uint8");
    rows(end+1) = row ("x(randperm(n)) uint8", n, @() u(randperm (n)), @() Shuffle (u), ...
                       pass (n, u, n));
    m = rand (100, n / 100);
    rows(end+1) = row ("each row of 100 x n/100", n, @() rows_by_sort (m), @() Shuffle (m, 2), ...
                       pass (n, m, 8 * n));
    rows(end+1) = row ("randperm(n)", n, @() randperm (n), @() Shuffle (n, "index"), ...
                       pass (n, [], 4 * n));
    rows(end+1) = row ("randperm(n, 10)", n, @() randperm (n, 10), ...
                       @() Shuffle (n, "index", 10), []);
    rows(end).memory = n >= 1e7;
    ## No built-in makes derangements; randperm is the nearest.
    rows(end+1) = row ("derangement of n", n, @() randperm (n), @() Shuffle (n, "derange"), ...
                       pass (n, [], 4 * n));
  endfor
  rows(end+1) = row ("randperm(n, 10)", 2e9, @() randperm (2e9, 10), ...
                     @() Shuffle (2e9, "index", 10), []);
  rows(end).memory = true;
endfunction

function r = row (label, n, builtin, ours, limit)
  r = struct ("fn", "Shuffle", "case", label, "n", n, "builtin", builtin, "ours", ours, ...
              "limit", limit, "check", false, "memory", false);
endfunction

## One pass on all cores for a large row: read x, write bytes.
function f = pass (n, x, bytes)
  f = [];
  if (n >= 1e6)
    f = @() bench_pass (x, bytes);
  endif
endfunction

function y = rows_by_sort (m)
  [~, p] = sort (rand (size (m)), 2);
  y = m((p - 1) * rows (m) + (1:rows (m))');
endfunction
