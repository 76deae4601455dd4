function rows = bench_digestor()
% Digestor beside Octave's hash('md5', ...): bytes, strings and files at 1e3, 1e5, 1e7 and
% 1e8 bytes, and array mode over a cell of small arrays beside hash of the same serialised bytes
% built in Octave (class names, dimensions and data, as array mode feeds them); beside it binary
% mode over the data bytes alone. The limit is MD5 itself over the bytes digested: their count
% at OpenSSL's MD5 rate on one core (MD5 is one dependent chain, so more cores do not help),
% where the openssl command is installed.
  rows = struct('fn', {}, 'case', {}, 'n', {}, 'builtin', {}, 'ours', {}, 'limit', {}, 'check', {});
  rand('seed', 1);
  rate = md5_rate();
  for n = [1e3 1e5 1e7 1e8]
    x = uint8(floor(rand(1, n) * 256));
    s = char(x);
    % One file per size under a fixed name, overwritten by the next run.
    f = fullfile(tempdir(), sprintf('varnok_bench_digestor_%d.bin', n));
    fid = fopen(f, 'wb');
    fwrite(fid, x, 'uint8');
    fclose(fid);
    limit = md5_time(n, rate);
    rows(end + 1) = row('bytes (uint8, binary mode)', n, @() hash('md5', s), @() Digestor(x), limit, true);
    rows(end + 1) = row('string (ASCII mode)', n, @() hash('md5', s), @() Digestor(s), limit, true);
    rows(end + 1) = row('file', n, @() hash('md5', fileread(f)), @() Digestor(f, 'f'), limit, true);
  end
  for n = [1e3 1e5]
    flat = reshape(1:4 * n, 4, n);
    c = num2cell(flat, 1);
    bytes = numel(serialised_cells(c));
    rows(end + 1) = row('cell of 4x1 doubles, array mode', n, @() hash('md5', char(serialised_cells(c))), ...
                        @() Digestor(c, 'a'), md5_time(bytes, rate), true);
    b = char(typecast(flat(:).', 'uint8'));
    rows(end + 1) = row('their data bytes alone, binary mode', n, @() hash('md5', b), ...
                        @() Digestor(flat, 'b'), md5_time(numel(b), rate), true);
  end
end

function r = row(what, n, builtin, ours, limit, check)
  r = struct('fn', 'Digestor', 'case', what, 'n', n, 'builtin', builtin, 'ours', ours, ...
             'limit', limit, 'check', check);
end

% The bytes that array mode digests for a cell of double arrays of one size, built as an Octave
% user would: the cell's class name and dimensions (64-bit integers), then for each element its
% class name, dimensions and data.
function b = serialised_cells(c)
  e = c{1};
  head = [uint8('cell'), typecast(int64([ndims(c), size(c)]), 'uint8')];
  elem = [uint8(class(e)), typecast(int64([ndims(e), size(e)]), 'uint8')];
  data = reshape(typecast([c{:}](:).', 'uint8'), 8 * numel(e), []);
  b = [head, reshape([repmat(elem.', 1, numel(c)); data], 1, [])];
end

% OpenSSL's MD5 rate in bytes per second over 1 MiB blocks; NaN without openssl.
function r = md5_rate()
  r = NaN;
  [status, text] = system('openssl speed -evp md5 -seconds 1 -bytes 1048576 2>/dev/null');
  if status == 0
    k = regexp(text, 'md5\s+([\d.]+)k', 'tokens', 'once');
    if ~isempty(k)
      r = str2double(k{1}) * 1e3;
    end
  end
end

% The time MD5 takes over the bytes at the rate; [] (no limit shown) without a rate.
function t = md5_time(bytes, rate)
  t = [];
  if ~isnan(rate)
    t = bytes / rate;
  end
end
