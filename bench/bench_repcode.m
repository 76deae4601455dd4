function rows = bench_repcode ()
  % Repcode side by side with the vectorised run-length coding a user would write: diff and find
  % to encode, repelem to decode. Data: runs of 1 to 19 equal doubles (mean 10), runs of 1 to 199
  % (mean 100), and random doubles where every element is a run of its own, so that the outputs
  % are as long as the input. The limit of a large row is one pass on all cores that reads the
  % input and writes the output's bytes where the output is as large as the input or larger.
  rows = struct ("fn", {}, "case", {}, "n", {}, "builtin", {}, "ours", {}, "limit", {}, ...
                 "check", {});
  for n = [1e3 1e5 1e7]
    for longest = [19 199]
      x = runs_of (n, longest);
      label = sprintf ("runs of 1-%d", longest);
      rows(end+1) = row (["encode [B, N], " label], n, @() rle_diff_find (x), @() rle_ours (x), ...
                         pass (n, x, 0));
      [b, c] = Repcode (x);
      rows(end+1) = row (["decode, " label], n, @() repelem (b, c), @() Repcode (b, c), ...
                         pass (n, {b, c}, 8 * n));
    endfor
    y = rand (1, n);
    rows(end+1) = row ("encode [B, N], no runs", n, @() rle_diff_find (y), @() rle_ours (y), ...
                       pass (n, y, 16 * n));
  endfor
endfunction

function r = row (name, n, builtin, ours, limit)
  r = struct ("fn", "Repcode", "case", name, "n", n, "builtin", builtin, "ours", ours, ...
              "limit", limit, "check", true);
endfunction

## One pass on all cores for a large row: read x, write bytes (none for 0).
function f = pass (n, x, bytes)
  f = [];
  if (n >= 1e6 && bytes > 0)
    f = @() bench_pass (x, bytes);
  elseif (n >= 1e6)
    f = @() bench_pass (x);
  endif
endfunction

% About twice as many runs as n elements need, cut to n.
function x = runs_of (n, longest)
  k = ceil (4 * n / (longest + 1)) + 10;
  x = repelem (rand (1, k), randi (longest, 1, k));
  x = x(1:n);
endfunction

% Both sides return {B, N} through one function call, so the call costs the same on each side.
function r = rle_diff_find (x)
  starts = find ([true, diff(x) != 0]);
  r = {x(starts), diff([starts, numel(x) + 1])};
endfunction

function r = rle_ours (x)
  [b, n] = Repcode (x);
  r = {b, n};
endfunction
