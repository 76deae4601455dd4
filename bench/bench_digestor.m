function rows = bench_digestor()
% Digestor beside Octave's hash('md5', ...): bytes, strings and files at 1e3, 1e5, 1e7 and
% 1e8 bytes, and array mode over a cell of small arrays beside binary mode over the same data
% bytes. The limit for large buffers is OpenSSL's MD5 (the openssl command over the same bytes
% in a file, so its start-up time is included; it is given from 1e7 bytes on).
  rows = struct('fn', {}, 'case', {}, 'n', {}, 'builtin', {}, 'ours', {}, 'limit', {}, 'check', {});
  rand('seed', 1);
  have_openssl = system('openssl version > /dev/null 2>&1') == 0;
  for n = [1e3 1e5 1e7 1e8]
    x = uint8(floor(rand(1, n) * 256));
    s = char(x);
    % One file per size under a fixed name, overwritten by the next run.
    f = fullfile(tempdir(), sprintf('varnok_bench_digestor_%d.bin', n));
    fid = fopen(f, 'wb');
    fwrite(fid, x, 'uint8');
    fclose(fid);
    limit = [];
    if have_openssl && n >= 1e7
      limit = @() system(['openssl md5 ' f ' > /dev/null']);
    end
    rows(end + 1) = row('bytes (uint8, binary mode)', n, @() hash('md5', s), @() Digestor(x), limit, true);
    rows(end + 1) = row('string (ASCII mode)', n, @() hash('md5', s), @() Digestor(s), limit, true);
    rows(end + 1) = row('file', n, @() hash('md5', fileread(f)), @() Digestor(f, 'f'), limit, true);
  end
  for n = [1e3 1e5]
    c = num2cell(reshape(1:4 * n, 4, n), 1);
    flat = reshape(1:4 * n, 4, n);
    b = char(typecast(flat(:).', 'uint8'));
    rows(end + 1) = row('cell of 1x4 doubles, array mode', n, @() hash('md5', b), ...
                        @() Digestor(c, 'a'), [], false);
    rows(end + 1) = row('the same data bytes, binary mode', n, @() hash('md5', b), ...
                        @() Digestor(flat, 'b'), [], true);
  end
end

function r = row(what, n, builtin, ours, limit, check)
  r = struct('fn', 'Digestor', 'case', what, 'n', n, 'builtin', builtin, 'ours', ours, ...
             'limit', limit, 'check', check);
end
