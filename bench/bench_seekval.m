function rows = bench_seekval ()
  % Seekval against any(ismember(L, S)) for L = 1:n (doubles) and S of 1, 4, 100 and 10,000
  % values: none in L (both read all of L; the limit is one read of L on all cores), one matching
  % the 10th element of L (ours stops there), and one matching the last element of L. The
  % matching value is S's first, so that a search that seeks S's values one after another in
  % each part of L would also find it first.
  rows = struct ('fn', {}, 'case', {}, 'n', {}, 'builtin', {}, 'ours', {}, 'limit', {}, 'check', {});
  for n = [1e6 1e7]
    L = (1:n)';
    for ns = [1 4 100 10000]
      absent = -(1:ns);
      cases = {'no match', absent, @() bench_pass (L); ...
               'match near the start', [10, absent(2:end)], []; ...
               'match at the end', [n, absent(2:end)], []};
      for c = 1:size (cases, 1)
        S = cases{c, 2};
        rows(end+1) = struct ('fn', 'Seekval', 'case', sprintf ('S of %d, %s', ns, cases{c, 1}), 'n', n, ...
                              'builtin', @() any (ismember (L, S)), 'ours', @() Seekval (L, S), ...
                              'limit', cases{c, 3}, 'check', true);
      end
    end
  end
end
