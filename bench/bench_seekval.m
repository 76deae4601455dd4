function rows = bench_seekval ()
  % Seekval against any(ismember(x, y)) for a scalar and a 4-element y that x does not hold, so
  % that ours scans all of x once per element of y. The scalar search is also timed against all(x),
  % which reads the same bytes once.
  rows = struct ('fn', {}, 'case', {}, 'n', {}, 'builtin', {}, 'ours', {}, 'limit', {}, 'check', {});
  for n = [1e3 1e5 1e7]
    x = rand (n, 1);
    y1 = -1;
    y4 = [-1 -2 2 3];
    rows(end+1) = struct ('fn', 'Seekval', 'case', 'scalar y', 'n', n, ...
                          'builtin', @() any (ismember (x, y1)), 'ours', @() Seekval (x, y1), ...
                          'limit', @() all (x), 'check', true);
    rows(end+1) = struct ('fn', 'Seekval', 'case', '4-element y', 'n', n, ...
                          'builtin', @() any (ismember (x, y4)), 'ours', @() Seekval (x, y4), ...
                          'limit', [], 'check', true);
  end
end
