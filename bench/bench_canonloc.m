function rows = bench_canonloc ()
  % Canonloc against cellfun (@make_absolute_filename, ...) on cells of relative names, which
  % both resolve alike (a ".." segment, a "." segment, a plain name).
  rows = struct ('fn', {}, 'case', {}, 'n', {}, 'builtin', {}, 'ours', {}, 'limit', {}, 'check', {});
  for n = [1e3 1e4 1e5]
    names = arrayfun (@(k) sprintf ('data/../results/./run%d.mat', k), 1:n, 'UniformOutput', false);
    rows(end+1) = struct ('fn', 'Canonloc', 'case', 'cell of relative names', 'n', n, ...
                          'builtin', @() cellfun (@make_absolute_filename, names, 'UniformOutput', false), ...
                          'ours', @() Canonloc (names), 'limit', [], 'check', true);
  end
end
