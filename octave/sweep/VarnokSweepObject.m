% A classdef object with a property, one of the odd values of the input sweep (varnok_sweep).
classdef VarnokSweepObject
  properties
    value = 1;
  end
end
