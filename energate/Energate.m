% -- Energate (COMMAND, ...)
% -- S = Energate ('battery')
%     Log off, shut down, reboot, sleep, hibernate, block sleep, lock, switch
%     the monitors, report the battery.
%
%     The commands:
%       Energate ('logoff', FORCE)
%           log the user off
%       Energate ('shutdown', FORCE)
%           shut down
%       Energate ('poweroff', FORCE)
%           shut down and switch the power off
%       Energate ('reboot', FORCE)
%           shut down and restart the computer
%       Energate ('rebootmatlab', PARAM, FORCE)
%           registers this MATLAB session for a restart and reboots: after the
%           reboot Windows starts MATLAB again with  -r "PARAM"  as its start-up
%           statement (PARAM: at most 253 characters; omitted or '' for no
%           statement). Where Windows cannot restart applications (before
%           Windows Vista) a notice is printed and the computer reboots without
%           the restart.
%       Energate ('sleep')
%           suspend the computer (sleep)
%       Energate ('hibernate', FORCE)
%           hibernate (the force word is checked but has no effect)
%       Energate ('sleep', 'off')
%           keep the computer from falling asleep while MATLAB runs; any word
%           but 'on' blocks sleep. "clear Energate" or the end of MATLAB lifts
%           the block and prints "### Energate[mex]: Sleep mode is restored."
%       Energate ('sleep', 'on')
%           allow sleep again (no message)
%       Energate ('lock')
%           lock the workstation
%       Energate ('monitor', MODE)
%           switch the monitors: 'on', 'standby' or 'off' (the default, also
%           when MODE is omitted or a third input is given); 'on' also moves the
%           mouse one step down and back to wake them
%       S = Energate ('battery')
%           power and battery state (see below)
%
%     All inputs are strings. A command is recognised by its full word, ignoring
%     case; further characters are ignored ('locked' is 'lock'). 'rebootmatlab'
%     is tried before 'reboot'. Only the first 14 characters of a command,
%     force, sleep or monitor word are read; the restart parameter is read in
%     full. Only 'battery' has an output; every other command with an output
%     requested fails with BadNOutput: 'lock', 'monitor' and 'sleep' with a
%     word have then already acted, the commands that end the session or
%     suspend have not.
%
%     FORCE words (input 2, for 'rebootmatlab' input 3), whole words ignoring
%     case:
%       'force'        close applications without asking them
%       'forceifhung'  close applications that do not answer
%       'noforce', ''  ask applications to close (the default)
%
%     Shutdown, power-off, reboot, sleep and hibernation need the shutdown
%     privilege, which Energate enables for the call and disables again
%     afterwards.
%
%     Fields of S = Energate ('battery'):
%       ACLine               1 on mains power, 0 on battery, NaN unknown
%       BatteryStatus        'high', 'low', 'critical', 'no_battery' or
%                            'unknown'
%       BatteryCharging      true while charging (false when the state is
%                            unknown)
%       BatteryLifePercent   0 to 100, NaN unknown
%       BatteryLifeTime      seconds of battery life left, NaN unknown
%       BatteryFullLifeTime  seconds of a full charge, NaN unknown
%
%     Example:
%       S = Energate ('battery');
%       if S.ACLine == 0 && S.BatteryLifePercent < 10
%         disp ('Plug in the charger.');
%       end
%       Energate ('sleep', 'off');   % a long computation: stay awake
%       ... compute ...
%       Energate ('sleep', 'on');
%       Energate ('rebootmatlab', 'disp(''Back again'')');
%
%     Errors (identifier Varnok:Energate:REASON):
%       BadNInput               no input or more than 3 ("1 ro 3 inputs
%                               accepted."); also the shutdown privilege could
%                               not be enabled ("Setting token privilegs failed:
%                               [error].")
%       BadTypeInput            an input is not a string
%       UnknownCommand          input 1 is no command ('standby' is only a
%                               monitor word)
%       BadNOutput              an output requested from a command without one,
%                               or 2 from 'battery'
%       BadValueInput2          unknown force word (also in input 3 of
%                               'rebootmatlab')
%       UnknownArgument         unknown monitor word
%       ParamTooLong            restart parameter longer than 253 characters
%       InvalidRegisterArg      Windows refused the restart parameter
%       UnknownRegisterProblem  the restart registration failed otherwise
%       TokenNotOpend           the process token could not be opened
%       ExitWindowsExFailed     Windows refused to log off, shut down or reboot:
%                               [error]
%
%     'rebootmatlab' registers the restart only once its inputs are checked,
%     just before the reboot. When the reboot itself then fails (TokenNotOpend,
%     BadNInput for the privilege, ExitWindowsExFailed), MATLAB stays
%     registered: a later reboot restarts it with PARAM.
%
%     See also: exit, quit.

## Only commands that cannot end the session, suspend or lock the machine are called here, also
## in the error tests, so that no fault can do any of that.
%!error <BadNInput> Energate ()
%!error <BadNInput> Energate ('battery', 'a', 'b', 'c')
%!error <BadTypeInput> Energate ('battery', 1)
%!error <UnknownCommand> Energate ('standby')
%!error <BadNOutput> [a, b] = Energate ('battery')
%!error <UnknownArgument> Energate ('monitor', 'dim')

%!test
%! S = Energate ('battery');
%! assert (fieldnames (S), {'ACLine'; 'BatteryStatus'; 'BatteryCharging'; ...
%!                          'BatteryLifePercent'; 'BatteryLifeTime'; 'BatteryFullLifeTime'});
%! assert (any (strcmp (S.BatteryStatus, {'high', 'low', 'critical', 'no_battery', 'unknown'})));
%! assert (islogical (S.BatteryCharging));
%! assert (isnan (S.ACLine) || any (S.ACLine == [0 1]));
%! assert (isnan (S.BatteryLifePercent) || (S.BatteryLifePercent >= 0 && S.BatteryLifePercent <= 100));

%!test
%! Energate ('sleep', 'off');
%! Energate ('sleep', 'on');

%!demo
%! S = Energate ('battery')
%! Energate ('sleep', 'off');    # the computer stays awake until 'on' or clear Energate
%! Energate ('sleep', 'on');
