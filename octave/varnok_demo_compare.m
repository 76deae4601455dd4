function [agree_out, speedup_out] = varnok_demo_compare(label, ours, builtin)
% -- varnok_demo_compare (LABEL, OURS, BUILTIN)
% -- [AGREE, SPEEDUP] = varnok_demo_compare (LABEL, OURS, BUILTIN)
%     Print one line comparing a varnok function with the built-in it replaces.
%
%     Calls the function handles OURS and BUILTIN (no inputs, one output each)
%     and prints one line: LABEL, whether the two answers agree, and how many
%     times faster or slower OURS is, from the medians of three to five timed
%     runs of each, interleaved (three when a call takes longer than about half
%     a second).
%
%     AGREE tells whether the answers agree and SPEEDUP is the ratio of the
%     built-in's median time to ours (above 1 when OURS is faster); called
%     without outputs, varnok_demo_compare returns nothing.
%
%     Answers agree when they are equal (isequaln: NaNs in the same places count
%     as equal). Where they are floating-point arrays of the same size that are
%     not equal, the line gives the largest difference relative to the largest
%     magnitude of the built-in's answer, so that a compensated sum can be told
%     apart from a wrong one.
%
%     Example:
%       x = rand (1, 1e6);
%       varnok_demo_compare ('sum of 1e6', @() Accumex (x), @() sum (x))
%       % prints for instance:
%       % sum of 1e6: answers differ by 4.4e-14 relative; 1.3x slower
%       %   (794.9 us vs 618.9 us, medians of 5 runs)
%       % (Accumex is slower than sum here, and the answers differ by the
%       % rounding errors of sum, which Accumex compensates.)
%
%     See also: demo, tic, toc.

  a = ours();
  b = builtin();
  agree = isequaln(a, b);
  if agree
    verdict = 'same answer';
  elseif isfloat(a) && isfloat(b) && isequal(size(a), size(b))
    scale = max(abs(double(b(:))));
    diff = max(abs(double(a(:)) - double(b(:))));
    if isempty(scale) || scale == 0 || ~isfinite(scale)
      verdict = sprintf('answers differ by %.2g', diff);
    else
      verdict = sprintf('answers differ by %.2g relative', diff / scale);
    end
  else
    verdict = 'ANSWERS DIFFER';
  end

  [t_ours, t_builtin, runs] = median_times(ours, builtin);
  speedup = t_builtin / t_ours;
  if speedup >= 1
    pace = sprintf('%.1fx faster', speedup);
  else
    pace = sprintf('%.1fx slower', 1 / speedup);
  end
  fprintf('%s: %s; %s (%s vs %s, medians of %d runs)\n', label, verdict, pace, ...
          show_time(t_ours), show_time(t_builtin), runs);
  % Set only when asked for, so that a call without a semicolon prints nothing more.
  if nargout > 0
    agree_out = agree;
    speedup_out = speedup;
  end
end

% Medians of interleaved runs after one untimed call of each: five runs, three when a pair of
% calls takes more than half a second.
function [t_ours, t_builtin, runs] = median_times(ours, builtin)
  t0 = tic;
  ours();
  builtin();
  first = toc(t0);
  runs = max(3, min(5, floor(2.5 / max(first, eps))));
  times = zeros(runs, 2);
  for k = 1:runs
    t0 = tic;
    ours();
    times(k, 1) = toc(t0);
    t0 = tic;
    builtin();
    times(k, 2) = toc(t0);
  end
  t_ours = max(median(times(:, 1)), 1e-9);
  t_builtin = max(median(times(:, 2)), 1e-9);
end

function s = show_time(t)
  if t >= 1
    s = sprintf('%.2f s', t);
  elseif t >= 1e-3
    s = sprintf('%.2f ms', t * 1e3);
  else
    s = sprintf('%.1f us', t * 1e6);
  end
end

%!test
%! % Called without outputs it prints the line alone.
%! out = evalc("varnok_demo_compare('quiet', @() 1, @() 1)");
%! assert(numel(strfind(out, "\n")), 1);

%!test
%! % Equal answers, NaNs included; the line names the label.
%! out = evalc("[agree, speedup] = varnok_demo_compare('eq', @() [1 NaN], @() [1 NaN]);");
%! assert(agree);
%! assert(speedup > 0);
%! pattern = '^eq: same answer; [0-9.]+x (faster|slower) \(.* medians of [3-5] runs\)\n$';
%! assert(! isempty(regexp(out, pattern, 'once')));

%!test
%! % Floating-point answers that differ give the relative difference; others say so plainly.
%! out = evalc("agree = varnok_demo_compare('near', @() [1 2+4*eps], @() [1 2]);");
%! assert(! agree);
%! assert(! isempty(strfind(out, 'near: answers differ by 4.4e-16 relative;')));
%! out = evalc("agree = varnok_demo_compare('text', @() 'abc', @() 'abd');");
%! assert(! agree);
%! assert(! isempty(strfind(out, 'text: ANSWERS DIFFER;')));
%! out = evalc("varnok_demo_compare('size', @() [1 2], @() [1 2 3]);");
%! assert(! isempty(strfind(out, 'size: ANSWERS DIFFER;')));
%! out = evalc("varnok_demo_compare('zero', @() 1e-3, @() 0);");
%! assert(! isempty(strfind(out, 'zero: answers differ by 0.001;')));
