function rows = bench_kalendo ()
  ## Kalendo against datenum with the same layout, on cells of random date strings.
  layouts = {0, 'dd-mmm-yyyy HH:MM:SS'; 31, 'yyyy-mm-dd HH:MM:SS'; 1000, 'dd-mmm-yyyy HH:MM:SS.FFF'};
  rows = struct ('fn', {}, 'case', {}, 'n', {}, 'builtin', {}, 'ours', {}, 'limit', {}, 'check', {});
  for n = [1e3 1e5]
    for k = 1:size (layouts, 1)
      [format, pattern] = layouts{k,:};
      S = date_strings (format, n);
      rows(end+1) = struct ('fn', 'Kalendo', 'case', sprintf ('%d: %s', format, pattern), 'n', n, ...
                            'builtin', @() datenum (S, pattern), 'ours', @() Kalendo (S, format), ...
                            'limit', [], 'check', true);
    endfor
  endfor
endfunction

## n random valid dates and times in the layout, as an n-by-1 cell of strings.
function S = date_strings (format, n)
  names = ['Jan'; 'Feb'; 'Mar'; 'Apr'; 'May'; 'Jun'; 'Jul'; 'Aug'; 'Sep'; 'Oct'; 'Nov'; 'Dec'];
  y = randi ([1900 2100], n, 1);
  mo = randi (12, n, 1);
  d = ceil (rand (n, 1) .* eomday (y, mo));
  h = randi ([0 23], n, 1);
  mi = randi ([0 59], n, 1);
  s = randi ([0 59], n, 1);
  ms = randi ([0 999], n, 1);
  digits = @(v, w) reshape (sprintf (sprintf ('%%0%dd', w), v), w, [])';
  sep = @(ch) repmat (ch, n, 1);
  switch format
    case 0
      C = [digits(d, 2) sep('-') names(mo,:) sep('-') digits(y, 4) sep(' ') ...
           digits(h, 2) sep(':') digits(mi, 2) sep(':') digits(s, 2)];
    case 31
      C = [digits(y, 4) sep('-') digits(mo, 2) sep('-') digits(d, 2) sep(' ') ...
           digits(h, 2) sep(':') digits(mi, 2) sep(':') digits(s, 2)];
    case 1000
      C = [digits(d, 2) sep('-') names(mo,:) sep('-') digits(y, 4) sep(' ') ...
           digits(h, 2) sep(':') digits(mi, 2) sep(':') digits(s, 2) sep('.') digits(ms, 3)];
  endswitch
  S = cellstr (C);
endfunction
