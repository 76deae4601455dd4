% -- D = Kalendo (S)
% -- D = Kalendo (S, FORMAT)
%     Convert date strings in fixed layouts to serial date numbers, fast.
%
%     Converts date strings to serial date numbers, as datenum (S, FORMAT) does
%     for these layouts, but much faster: every field is read at a fixed
%     position and each character is turned into its digit value by arithmetic.
%     Only the length of a string and, where the layout has one, the month name
%     are checked; separators, digits and field ranges are never examined, so a
%     string that is no date gives a number without an error (see below).
%
%     S is a string, or a cell array of strings. A char matrix is not a list of
%     dates: it is read in column-major order as one string, so Kalendo
%     (['2019-05-11'; '2020-01-01'], 29) is one nonsense number; put several
%     dates in a cell, or pass cellstr (S). Characters after the layout's length
%     are ignored.
%
%     FORMAT is a numeric scalar of any numeric class, truncated toward zero;
%     default 0:
%       0     'dd-mmm-yyyy HH:MM:SS'       '11-May-2019 04:21:16'
%       1     'dd-mmm-yyyy'                '11-May-2019'
%       29    'yyyy-mm-dd'                 '2019-05-11'
%       30    'yyyymmddTHHMMSS'            '20190511T042116'
%       31    'yyyy-mm-dd HH:MM:SS'        '2019-05-11 04:21:16'
%       230   'mm/dd/yyyyHH:MM:SS'         '05/11/201904:21:16'
%       231   'mm/dd/yyyy HH:MM:SS'        '05/11/2019 04:21:16'
%       240   'dd/mm/yyyyHH:MM:SS'         '11/05/201904:21:16'
%       241   'dd/mm/yyyy HH:MM:SS'        '11/05/2019 04:21:16'
%       1000  'dd-mmm-yyyy HH:MM:SS.FFF'   '11-May-2019 04:21:16.500'
%       1030  'yyyymmddTHHMMSS.FFF'        '20190511T042116.500'
%     A month name is recognised by its second and third letters in any case;
%     the first letter is not read.
%
%     D holds serial date numbers: day 1 is 1 January of year 0 (proleptic
%     Gregorian calendar), the fraction is the time of day. D is a double scalar
%     for a string, a double array of the cell's size for a cell.
%
%     Fields are not validated: day 30 of February rolls into March, day 0 is
%     the last day of the previous month, month 0 or any month below counts as
%     January, a month above 12 carries into the next years (month 13 is January
%     of the following year), an hour of 25 adds 25/24 of a day, and a non-digit
%     character counts by its code (a space is -16 times its position's weight):
%     Kalendo ('2019-1a-zz', 29) is a number, not an error. Check the strings
%     first where they may be malformed.
%
%     Examples:
%       Kalendo ('2019-05-11 04:21:16', 31)              % 737556.181435185
%       Kalendo ({'11-May-2019'; '01-Jan-2020'}, 1)      % [737556; 737791]
%
%     Errors (identifier Varnok:Kalendo:REASON):
%       BadNInput       not 1 or 2 inputs
%       BadFormatType   FORMAT is not one numeric element
%       BadFormat       FORMAT is not one of the numbers above
%       BadInputType    S is neither a string nor a cell, or a cell element is
%                       no string
%       BadDateString   a string is shorter than its layout, or its month name
%                       is unknown
%
%     Large inputs are split over the CPUs the process may use (its CPU
%     affinity); OMP_NUM_THREADS, or maxNumCompThreads in MATLAB, limits the
%     number of threads. Results are identical for any number of threads.
%
%     See also: datenum, datevec.

%!shared layouts
%! layouts = {0, 'dd-mmm-yyyy HH:MM:SS'; 1, 'dd-mmm-yyyy'; 29, 'yyyy-mm-dd'; ...
%!            30, 'yyyymmddTHHMMSS'; 31, 'yyyy-mm-dd HH:MM:SS'; 230, 'mm/dd/yyyyHH:MM:SS'; ...
%!            231, 'mm/dd/yyyy HH:MM:SS'; 240, 'dd/mm/yyyyHH:MM:SS'; 241, 'dd/mm/yyyy HH:MM:SS'; ...
%!            1000, 'dd-mmm-yyyy HH:MM:SS.FFF'; 1030, 'yyyymmddTHHMMSS.FFF'};

%!function s = render (format, y, mo, d, h, mi, sec, ms, mon)
%!  switch format
%!    case 0,    s = sprintf ('%02d-%s-%04d %02d:%02d:%02d', d, mon, y, h, mi, sec);
%!    case 1,    s = sprintf ('%02d-%s-%04d', d, mon, y);
%!    case 29,   s = sprintf ('%04d-%02d-%02d', y, mo, d);
%!    case 30,   s = sprintf ('%04d%02d%02dT%02d%02d%02d', y, mo, d, h, mi, sec);
%!    case 31,   s = sprintf ('%04d-%02d-%02d %02d:%02d:%02d', y, mo, d, h, mi, sec);
%!    case 230,  s = sprintf ('%02d/%02d/%04d%02d:%02d:%02d', mo, d, y, h, mi, sec);
%!    case 231,  s = sprintf ('%02d/%02d/%04d %02d:%02d:%02d', mo, d, y, h, mi, sec);
%!    case 240,  s = sprintf ('%02d/%02d/%04d%02d:%02d:%02d', d, mo, y, h, mi, sec);
%!    case 241,  s = sprintf ('%02d/%02d/%04d %02d:%02d:%02d', d, mo, y, h, mi, sec);
%!    case 1000, s = sprintf ('%02d-%s-%04d %02d:%02d:%02d.%03d', d, mon, y, h, mi, sec, ms);
%!    case 1030, s = sprintf ('%04d%02d%02dT%02d%02d%02d.%03d', y, mo, d, h, mi, sec, ms);
%!  endswitch
%!endfunction

%!function check_random (format, valid, n)
%!  ## n random strings of one layout against datenum of their fields; valid: real calendar
%!  ## dates and times, otherwise every two-digit field anywhere in 00 to 99.
%!  names = {'Jan','Feb','Mar','Apr','May','Jun','Jul','Aug','Sep','Oct','Nov','Dec'};
%!  has_name = any (format == [0 1 1000]);
%!  has_time = ! any (format == [1 29]);
%!  has_ms = any (format == [1000 1030]);
%!  y = randi ([0 9999], n, 1);
%!  if (valid)
%!    mo = randi (12, n, 1);
%!    last = eomday (y, mo);
%!    d = ceil (rand (n, 1) .* last);
%!    h = randi ([0 23], n, 1); mi = randi ([0 59], n, 1); sec = randi ([0 59], n, 1);
%!  else
%!    if (has_name)
%!      mo = randi (12, n, 1);
%!    else
%!      mo = randi ([0 99], n, 1);
%!    endif
%!    d = randi ([0 99], n, 1);
%!    h = randi ([0 99], n, 1); mi = randi ([0 99], n, 1); sec = randi ([0 99], n, 1);
%!  endif
%!  ms = randi ([0 999], n, 1);
%!  if (! has_time)
%!    h(:) = 0; mi(:) = 0; sec(:) = 0;
%!  endif
%!  if (! has_ms)
%!    ms(:) = 0;
%!  endif
%!  S = cell (n, 1);
%!  for k = 1:n
%!    mon = '';
%!    if (has_name)
%!      mon = names{mo(k)};
%!      if (rand () < 0.5), mon = upper (mon); endif
%!      mon(1) = char (randi ([33 126]));   # never read
%!    endif
%!    S{k} = render (format, y(k), mo(k), d(k), h(k), mi(k), sec(k), ms(k), mon);
%!  endfor
%!  ## datenum takes month 0 as January and carries months above 12 into the year, as Kalendo.
%!  want = datenum (y, mo, d, h, mi, sec + ms / 1000);
%!  got = Kalendo (S, format);
%!  assert (size (got), [n 1]);
%!  assert (got, want, 1e-9);

%!test
%! for k = 1:rows (layouts)
%!   check_random (layouts{k,1}, true, 3000);
%! endfor

%!test
%! for k = 1:rows (layouts)
%!   check_random (layouts{k,1}, false, 3000);
%! endfor

%!test
%! ## datenum parsing the same strings with the layout's own format.
%! S = {'2019-05-11 04:21:16'; '2000-02-29 23:59:59'; '1900-03-01 00:00:00'; '0000-03-01 12:00:00'};
%! assert (Kalendo (S, 31), datenum (S, 'yyyy-mm-dd HH:MM:SS'), 1e-9);
%! S = {'11-May-2019 04:21:16.500'; '29-Feb-2000 23:59:59.999'};
%! assert (Kalendo (S, 1000), datenum (S, 'dd-mmm-yyyy HH:MM:SS.FFF'), 1e-9);
%! S = {'05/11/2019 04:21:16'; '12/31/1999 23:59:59'};
%! assert (Kalendo (S, 231), datenum (S, 'mm/dd/yyyy HH:MM:SS'), 1e-9);

%!assert (Kalendo ('01-Jan-0000 00:00:00'), 1)
%!assert (Kalendo ('0000-03-01', 29), 61)
%!assert (Kalendo ('2000-02-29', 29), 730545)
%!assert (Kalendo ('2000-03-01', 29), 730546)
%!assert (Kalendo ('1900-03-01', 29), 694021)
%!assert (Kalendo ('11-May-2019 04:21:16', 0), 737556 + 15676 / 86400)
%!assert (Kalendo ('11-May-2019 04:21:16.500', 1000), 737556 + 15676500 / 86400000)
%!assert (Kalendo ('20190511T042116', 30), Kalendo ('11-May-2019 04:21:16'))
%!assert (Kalendo ('20190511T042116.500', 1030), 737556 + 15676500 / 86400000)
%!assert (Kalendo ('05/11/201904:21:16', 230), Kalendo ('11/05/201904:21:16', 240))
%!assert (Kalendo ('05/11/2019 04:21:16', 231), Kalendo ('11/05/2019 04:21:16', 241))

%!test
%! ## The leap day is added after the fraction: 4 March of year 0 at 00:00:07.
%! assert (Kalendo ('0000-03-04 00:00:07', 31), (63 + 7 / 86400) + 1)
%! assert (Kalendo ('0000-03-04 00:00:07', 31) != 64 + 7 / 86400)

%!test
%! ## Month names: case folded, first letter not read.
%! assert (Kalendo ({'11-MAY-2019', '11-may-2019', '11-Xay-2019'}, 1), [737556 737556 737556])

%!test
%! ## Fields are never validated.
%! assert (Kalendo ('2019-02-30', 29), 737486)
%! assert (Kalendo ('2019-03-00', 29), datenum (2019, 2, 28))
%! assert (Kalendo ('2019-00-10', 29), Kalendo ('2019-01-10', 29))
%! assert (Kalendo ('2019-05-11 25:00:00', 31), 737556 + 25 / 24)
%! assert (Kalendo ('2019-13-01', 29), datenum (2020, 1, 1))
%! assert (Kalendo ('2019-15-01', 29), datenum (2020, 3, 1))
%! assert (Kalendo ('2019-99-01', 29), datenum (2019, 99, 1))
%! assert (Kalendo ('2019- 5-10', 29), datenum (2019, 1, 10))   # month -155 counts as January
%! assert (Kalendo ('2019-05- 1', 29), datenum (2019, 5, 1) - 160)  # a space is digit -16
%! assert (Kalendo ('2019/05/11', 29), 737556)
%! assert (Kalendo ('2019-05-11 and more', 29), 737556)

%!test
%! ## Codes far from the digits give large but exact values.
%! assert (Kalendo ([char([255 255 255 255]) '-01-01'], 29), datenum (207 * 1111, 1, 1))
%! assert (Kalendo (['2019-05-11 ' char([255 255]) ':00:00'], 31), 737556 + 2277 / 24)

%!test
%! ## A char matrix is one string in column-major order.
%! s = '2019-05-11 04:21:16 xy';
%! assert (Kalendo (reshape (s, 2, 11), 31), Kalendo (s, 31))
%! assert (Kalendo (s', 31), Kalendo (s, 31))

%!test
%! ## Format numbers: truncation toward zero, any numeric class.
%! assert (Kalendo ('2019-05-11', 29.9), 737556)
%! assert (Kalendo ('11-May-2019 04:21:16', -0.5), Kalendo ('11-May-2019 04:21:16'))
%! assert (Kalendo ('2019-05-11', int8 (29)), 737556)
%! assert (Kalendo ('2019-05-11', uint16 (29)), 737556)
%! assert (Kalendo ('20190511T042116', single (30)), Kalendo ('11-May-2019 04:21:16'))
%! assert (Kalendo ('2019-05-11', sparse (29)), 737556)

%!test
%! ## Cells give double arrays of their own shape.
%! c = reshape ({'2019-05-11', '2019-05-12', '2019-05-13', '2019-05-14', '2019-05-15', '2019-05-16'}, 1, 3, 2);
%! assert (Kalendo (c, 29), reshape (737556:737561, 1, 3, 2))
%! assert (Kalendo ({}), zeros (0, 0))
%! assert (Kalendo (cell (1, 0)), zeros (1, 0))
%! assert (Kalendo (cell (0, 3, 2), 29), zeros (0, 3, 2))

%!test
%! ## Every error with its identifier and exact message (Octave puts "Kalendo: " before it).
%! cases = {
%!   @() Kalendo(),                              'BadNInput',      '1 or 2 inputs required.'
%!   @() Kalendo('2019-05-11', 29, 1),           'BadNInput',      '1 or 2 inputs required.'
%!   @() Kalendo('2019-05-11', '29'),            'BadFormatType',  '2nd input [Format] must be a scalar number.'
%!   @() Kalendo('2019-05-11', true),            'BadFormatType',  '2nd input [Format] must be a scalar number.'
%!   @() Kalendo('2019-05-11', [29 30]),         'BadFormatType',  '2nd input [Format] must be a scalar number.'
%!   @() Kalendo('2019-05-11', []),              'BadFormatType',  '2nd input [Format] must be a scalar number.'
%!   @() Kalendo(1, '29'),                       'BadFormatType',  '2nd input [Format] must be a scalar number.'
%!   @() Kalendo('2019-05-11', 2),               'BadFormat',      'Format not supported.'
%!   @() Kalendo('2019-05-11', 32),              'BadFormat',      'Format not supported.'
%!   @() Kalendo('2019-05-11', 1001),            'BadFormat',      'Format not supported.'
%!   @() Kalendo('2019-05-11', NaN),             'BadFormat',      'Format not supported.'
%!   @() Kalendo('2019-05-11', Inf),             'BadFormat',      'Format not supported.'
%!   @() Kalendo('2019-05-11', 2^32 + 29),       'BadFormat',      'Format not supported.'
%!   @() Kalendo(1, 2),                          'BadFormat',      'Format not supported.'
%!   @() Kalendo(737556),                        'BadInputType',   'Input must be a string or a cell.'
%!   @() Kalendo(struct('s', '2019-05-11'), 29), 'BadInputType',   'Input must be a string or a cell.'
%!   @() Kalendo({'2019-05-11', 1}, 29),         'BadInputType',   'Cell element is not a string.'
%!   @() Kalendo(cell(1, 2), 29),                'BadInputType',   'Cell element is not a string.'
%!   @() Kalendo(''),                            'BadDateString',  'Bad string length for [dd-mmm-yyyy HH:MM:SS] format.'
%!   @() Kalendo('11-May-2019 04:21:1'),         'BadDateString',  'Bad string length for [dd-mmm-yyyy HH:MM:SS] format.'
%!   @() Kalendo('11-May-201', 1),               'BadDateString',  'Bad string length for [dd-mmm-yyyy] format.'
%!   @() Kalendo('11-Mai-201', 1),               'BadDateString',  'Bad string length for [dd-mmm-yyyy] format.'
%!   @() Kalendo({'2019-05-11', '2019-05'}, 29), 'BadDateString',  'Bad string length for [yyyy-mm-dd] format.'
%!   @() Kalendo('20190511T04211', 30),          'BadDateString',  'Bad string length for [yyyymmddTHHMMSS] format.'
%!   @() Kalendo('2019-05-11 04:21:1', 31),      'BadDateString',  'Bad string length for [yyyy-mm-dd HH:MM:SS] format.'
%!   @() Kalendo('05/11/201904:21:1', 230),      'BadDateString',  'Bad string length for [mm/dd/yyyyHH:MM:SS] format.'
%!   @() Kalendo('05/11/2019 04:21:1', 231),     'BadDateString',  'Bad string length for [mm/dd/yyyy HH:MM:SS] format.'
%!   @() Kalendo('11/05/201904:21:1', 240),      'BadDateString',  'Bad string length for [dd/mm/yyyyHH:MM:SS] format.'
%!   @() Kalendo('11/05/2019 04:21:1', 241),     'BadDateString',  'Bad string length for [dd/mm/yyyy HH:MM:SS] format.'
%!   @() Kalendo('11-May-2019 04:21:16.50', 1000), 'BadDateString', 'Bad string length for [dd-mmm-yyyy HH:MM:SS.FFF] format.'
%!   @() Kalendo('20190511T042116.50', 1030),    'BadDateString',  'Bad string length for [yyyymmddTHHMMSS.FFF] format.'
%!   @() Kalendo('', 1030),                      'BadDateString',  'Bad string length for [yyyymmddTHHMMSS.FFF] format.'
%!   @() Kalendo('11-Mai-2019 04:21:16'),        'BadDateString',  'Bad month for [dd-mmm-yyyy HH:MM:SS] format.'
%!   @() Kalendo('11-Mai-2019', 1),              'BadDateString',  'Bad month for [dd-mmm-yyyy] format.'
%!   @() Kalendo('11-Mai-2019 04:21:16.500', 1000), 'BadDateString', 'Bad month in [dd-mmm-yyyy HH:MM:SS] format.'
%! };
%! for k = 1:rows (cases)
%!   try
%!     cases{k,1}();
%!     error ('case %d did not fail', k);
%!   catch err
%!     assert (err.identifier, ['Varnok:Kalendo:' cases{k,2}]);
%!     assert (regexprep (err.message, '^Kalendo: ', ''), ['Kalendo[mex]: ' cases{k,3}]);
%!   end_try_catch
%! endfor

%!function r = lasterr_of (f)
%!  r = {};
%!  try
%!    f ();
%!  catch err
%!    r = {err.identifier, regexprep(err.message, '^Kalendo: ', '')};
%!  end_try_catch
%!endfunction
%!test
%! ## a large cell on all threads and on one: the same values, and the first bad string's error
%! k = (0:99999)';
%! y = 1950 + mod (k, 97); mo = 1 + mod (k, 12); dd = 1 + mod (k, 28);
%! h = mod (k, 24); mi = mod (7 * k, 60); s = mod (13 * k, 60); ms = mod (37 * k, 1000);
%! months = ['Jan'; 'Feb'; 'Mar'; 'Apr'; 'May'; 'Jun'; 'Jul'; 'Aug'; 'Sep'; 'Oct'; 'Nov'; 'Dec'];
%! dash = repmat ('-', size (k)); colon = repmat (':', size (k));
%! S = cellstr ([num2str(dd, '%02d'), dash, months(mo,:), dash, num2str(y, '%04d'), ...
%!               repmat(' ', size (k)), num2str(h, '%02d'), colon, num2str(mi, '%02d'), colon, ...
%!               num2str(s, '%02d'), repmat('.', size (k)), num2str(ms, '%03d')]);
%! T = S; T{70000} = '11-Xyz-2019 04:21:16.500'; T{30000} = '11-May-2019';
%! U = T; U{20000} = 7;
%! saved = getenv ('OMP_NUM_THREADS');
%! unwind_protect
%!   unsetenv ('OMP_NUM_THREADS');
%!   d = Kalendo (S, 1000);
%!   e = lasterr_of (@() Kalendo (T, 1000));
%!   f = lasterr_of (@() Kalendo (T(40000:end), 1000));
%!   g = lasterr_of (@() Kalendo (U, 1000));
%!   setenv ('OMP_NUM_THREADS', '1');
%!   assert (Kalendo (S, 1000), d);
%!   assert (lasterr_of (@() Kalendo (T, 1000)), e);
%!   assert (lasterr_of (@() Kalendo (T(40000:end), 1000)), f);
%!   assert (lasterr_of (@() Kalendo (U, 1000)), g);
%! unwind_protect_cleanup
%!   if (isempty (saved))
%!     unsetenv ('OMP_NUM_THREADS');
%!   else
%!     setenv ('OMP_NUM_THREADS', saved);
%!   endif
%! end_unwind_protect
%! assert (S{12345}, '25-Sep-1975 08:08:32.728');
%! assert (d, datenum (y, mo, dd, h, mi, s + ms / 1000), 1e-8);
%! assert (e, {'Varnok:Kalendo:BadDateString', 'Kalendo[mex]: Bad string length for [dd-mmm-yyyy HH:MM:SS.FFF] format.'});
%! assert (f, {'Varnok:Kalendo:BadDateString', 'Kalendo[mex]: Bad month in [dd-mmm-yyyy HH:MM:SS] format.'});
%! assert (g, {'Varnok:Kalendo:BadInputType', 'Kalendo[mex]: Cell element is not a string.'});

%!error id=Varnok:Kalendo:BadNInput Kalendo ()
%!error id=Varnok:Kalendo:BadFormatType Kalendo ('2019-05-11', '29')
%!error id=Varnok:Kalendo:BadFormat Kalendo ('2019-05-11', 2)
%!error id=Varnok:Kalendo:BadInputType Kalendo ({'2019-05-11', 1}, 29)
%!error id=Varnok:Kalendo:BadDateString Kalendo ('11-Mai-2019', 1)

%!demo
%! S = {'2019-05-11 04:21:16'; '2000-02-29 23:59:59'; '1969-07-20 20:17:40'};
%! D = Kalendo (S, 31);
%! printf ('%s -> %.6f\n', [S'; num2cell(D')]{:});
%! varnok_demo_compare ('Kalendo vs datenum', @() Kalendo (S, 31), ...
%!                      @() datenum (S, 'yyyy-mm-dd HH:MM:SS'));
