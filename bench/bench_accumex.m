function rows = bench_accumex ()
  ## Accumex by each method against sum along the same dimension, for column and row vectors
  ## (dimensions 1 and 2) and near-square matrices (dimension 1: contiguous columns; dimension 2:
  ## the strided walk). The results differ from sum's in the last bits, so they are not compared.
  ## The limit of a large row is one read of X on all cores.
  methods = {'Double', 'Kahan', 'Knuth', 'Knuth2'};
  rows = struct ('fn', {}, 'case', {}, 'n', {}, 'builtin', {}, 'ours', {}, 'limit', {}, 'check', {});
  for n = [1e3 1e5 1e7]
    m = round (sqrt (n));
    shapes = {'column, dim 1', rand(n, 1), 1;
              'row, dim 2',    rand(1, n), 2;
              'matrix, dim 1', rand(m, round (n / m)), 1;
              'matrix, dim 2', rand(m, round (n / m)), 2};
    for s = 1:size (shapes, 1)
      [label, X, dim] = shapes{s, :};
      for k = 1:numel (methods)
        method = methods{k};
        rows(end+1) = struct ('fn', 'Accumex', 'case', sprintf ('%s, %s', method, label), 'n', numel (X), ...
                              'builtin', @() sum (X, dim), 'ours', @() Accumex (X, dim, method), ...
                              'limit', read_pass (X), 'check', false);
      endfor
    endfor
  endfor
endfunction

## One read of X on all cores for a large X, else no limit.
function f = read_pass (X)
  f = [];
  if (numel (X) >= 1e6)
    f = @() bench_pass (X);
  endif
endfunction
