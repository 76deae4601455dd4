function rows = bench_repcode ()
  % Repcode side by side with the vectorised run-length coding a user would write: diff and find
  % to encode, repelem to decode. Data: runs of 1 to 19 equal doubles (mean 10), and random
  % doubles where every element is a run of its own (the outputs are as long as the input).
  rows = struct ("fn", {}, "case", {}, "n", {}, "builtin", {}, "ours", {}, "limit", {}, ...
                 "check", {});
  for n = [1e3 1e5 1e7]
    x = runs_of (n);
    rows(end+1) = row ("encode [B, N], runs of 1-19", n, @() rle_diff_find (x), @() rle_ours (x));
    [b, c] = Repcode (x);
    rows(end+1) = row ("decode, runs of 1-19", n, @() repelem (b, c), @() Repcode (b, c));
    y = rand (1, n);
    rows(end+1) = row ("encode [B, N], no runs", n, @() rle_diff_find (y), @() rle_ours (y));
  endfor
endfunction

function r = row (name, n, builtin, ours)
  r = struct ("fn", "Repcode", "case", name, "n", n, "builtin", builtin, "ours", ours, ...
              "limit", [], "check", true);
endfunction

function x = runs_of (n)
  x = repelem (rand (1, n), randi (19, 1, n));
  x = x(1:n);
endfunction

function r = rle_diff_find (x)
  starts = find ([true, diff(x) != 0]);
  r = {x(starts), diff([starts, numel(x) + 1])};
endfunction

function r = rle_ours (x)
  [b, n] = Repcode (x);
  r = {b, n};
endfunction
