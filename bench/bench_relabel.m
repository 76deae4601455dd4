function rows = bench_relabel ()
  % Relabel against movefile: n renames in a scratch folder, half of the files renamed and then
  % renamed back, so that every timed run starts from the same files. Both count their successes.
  % The files stay in one folder of the temporary folder until the next run of the table, which
  % makes it afresh.
  rows = struct ('fn', {}, 'case', {}, 'n', {}, 'builtin', {}, 'ours', {}, 'limit', {}, 'check', {});
  folder = fullfile (tempdir (), 'varnok_bench_relabel');
  if exist (folder, 'dir')
    confirm_recursive_rmdir (false, 'local');
    rmdir (folder, 's');
  end
  mkdir (folder);
  for n = [1e2 1e3]
    d = fullfile (folder, sprintf ('n%d', n));
    mkdir (d);
    from = arrayfun (@(k) fullfile (d, sprintf ('f%d.dat', k)), 1:n / 2, 'UniformOutput', false);
    to = arrayfun (@(k) fullfile (d, sprintf ('g%d.dat', k)), 1:n / 2, 'UniformOutput', false);
    for k = 1:numel (from)
      fclose (fopen (from{k}, 'w'));
    end
    rows(end+1) = struct ('fn', 'Relabel', 'case', 'renames there and back', 'n', n, ...
                          'builtin', @() there_and_back (@(a, b) double (movefile (a, b)), from, to), ...
                          'ours', @() there_and_back (@Relabel, from, to), 'limit', [], 'check', true);
  end
end

function count = there_and_back (rename, from, to)
  count = 0;
  for k = 1:numel (from)
    count += rename (from{k}, to{k});
  end
  for k = 1:numel (from)
    count += rename (to{k}, from{k});
  end
end
