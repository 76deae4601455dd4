function rows = bench_limitscan ()
  % Limitscan against the mask a user would otherwise build, when nothing lies outside (a full
  % scan; the limit is one read of the same bytes on all cores) and when the first element lies
  % outside (ours stops there, so no pass over the data bounds it).
  rows = struct ('fn', {}, 'case', {}, 'n', {}, 'builtin', {}, 'ours', {}, 'limit', {}, 'check', {});
  for n = [1e3 1e5 1e7]
    x = rand (n, 1);
    lo = 0;
    hi = 1;
    rows(end+1) = struct ('fn', 'Limitscan', 'case', 'none outside', 'n', n, ...
                          'builtin', @() any (x < lo | x > hi), 'ours', @() Limitscan (x, lo, hi), ...
                          'limit', @() bench_pass (x), 'check', true);
    y = x;
    y(1) = 2;
    rows(end+1) = struct ('fn', 'Limitscan', 'case', 'first outside', 'n', n, ...
                          'builtin', @() any (y < lo | y > hi), 'ours', @() Limitscan (y, lo, hi), ...
                          'limit', [], 'check', true);
  end
end
