% An object of an old-style class, one of the odd values of the input sweep (varnok_sweep).
function obj = VarnokSweepOld()
  obj = class(struct('value', 1), 'VarnokSweepOld');
end
