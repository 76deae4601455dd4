% -- Vitrine (H, COMMAND)
% -- Vitrine (H, COMMAND, ARG1)
% -- Vitrine (H, COMMAND, ARG1, ARG2)
% -- OUT = Vitrine (H, COMMAND, ...)
% -- OLD = Vitrine ('topmost', FLAG)
% -- Vitrine ('unlockcursor')
% -- Vitrine
%     Control the Windows window behind a figure.
%
%     H is a figure handle, or a uint64 window handle as Vitrine (H, 'GetHWnd')
%     returns it (then no figure properties can be read: Position, Clip and
%     LockCursor with a rectangle need a figure handle). For a figure handle the
%     window is found by its caption: Vitrine sets the figure's Name and
%     NumberTitle for a moment, searches, and restores both, found or not. The
%     figure must be visible. An empty H does nothing (and may not ask for an
%     output).
%
%     Vitrine without inputs prints the build date. OLD = Vitrine ('topmost',
%     FLAG) is the TopMost switch: it returns 'on' or 'off' and sets it (no
%     FLAG: on); with the switch off, TopMost and Front stay in the normal
%     z-order band. It is on again after "clear Vitrine". Vitrine
%     ('unlockcursor') frees the mouse cursor.
%
%     Commands are matched ignoring case on their first N characters; characters
%     after them are ignored, so 'max' and 'restoreXYZ' are commands, 'Res' is
%     not:
%       Command        N  Arguments       Effect or output
%       TopMost        3  [FLAG]          always on top (or off with a false
%                                         FLAG)
%       Maximize       3  [FLAG]          maximize; with FLAG: maximize box
%                                         on/off
%       Minimize       3  [FLAG]          minimize; with FLAG: minimize box
%                                         on/off
%       Restore        7                  undo maximize or minimize
%       XMax           4                  spread over the work area's width
%       YMax           4                  spread over the work area's height
%       Flash          5                  flash the caption once
%       SetFocus       8                  keyboard focus to the window
%       Enable         6  [FLAG]          enable (default) or disable input
%       Hide           4                  hide the window
%       Show           4                  show it without activating it
%       Button         6  [FLAG]          system-menu buttons on (default) or
%                                         off
%       Position       3  [VALUE, [MON]]  no VALUE: struct of the inner position
%       OuterPosition  5  [VALUE, [MON]]  no VALUE: struct of the outer position
%       ToMonitor      9  [MON]           move fully onto a monitor's work area
%       Front          5                  bring to the foreground
%       GetStatus      9                  'maximized', 'minimized' or 'normal'
%       GetHWnd        7                  the window handle as uint64
%       Alpha          5  ALPHA, [RGB]   translucency 0 (clear) to 1 (opaque)
%       Opaque         6                  end translucency
%       Monitor        7                  struct describing the window's monitor
%       Clip           4  [VALUE]         cut the window down to a rectangle
%       LockCursor     4  [VALUE]         confine the mouse cursor
%     MON is a MONITORINDEX; RGB a stencil colour.
%
%     FLAG is 'on' or 'off' (the first 3 characters count, so 'offline' is off),
%     a number or logical (true when not 0, NaN too), or [] (false).
%
%     Positions are MATLAB's [X, Y, W, H] in pixels, X and Y counted from 1 at
%     the lower-left corner of the monitor (Position, OuterPosition) or of the
%     figure's inner area (Clip, LockCursor); components are truncated toward
%     zero. Setting Position or OuterPosition takes such a vector, or 'work'
%     (the monitor's work area) or 'full' (the whole monitor); MONITORINDEX
%     picks the monitor in the system's order (an index beyond the last monitor
%     picks the primary one). The read forms return a struct with fields
%     Position and MonitorIndex, where the primary monitor is always 1. Monitor
%     returns a struct with Position and WorkPosition (in screen coordinates,
%     origin at the primary monitor's lower-left corner), isOnScreen and
%     MonitorIndex.
%
%     Clip: no VALUE clips to the inner area, 0 or false removes the clip,
%     another scalar clips to the inner area, a [1 x 4] double to that
%     rectangle.
%
%     LockCursor: no VALUE, 0 or [] frees the cursor, another scalar confines it
%     to the outer window, a [1 x 4] double to that rectangle. The confinement
%     lasts after the call. A scalar that is neither numeric nor logical warns
%     and counts by its character code (a cell or struct as 0); 4 values of
%     another class than double, or another number of values, warn and free the
%     cursor.
%
%     Alpha: RGB [R G B] on the scale 0 to 255 (uint8, double or any numeric
%     class) is a colour that becomes fully transparent.
%
%     Example:
%       H = figure ('Name', 'Demo');
%       Vitrine (H, 'OuterPosition', [101, 281, 800, 600]);
%       P = Vitrine (H, 'OuterPosition');      % P.Position, P.MonitorIndex
%       Vitrine (H, 'Alpha', 0.8);
%       W = Vitrine (H, 'GetHWnd');
%       Vitrine (W, 'Opaque');
%
%     Errors (identifier Varnok:Vitrine:REASON, then the message):
%       BadNInput        more than 4 inputs; fewer than 2 for a handle;
%                        [ToMonitor] with 4 inputs; [Alpha] without its value;
%                        an unknown [Position] string
%       EmptyInput       an output asked for with an empty handle
%       BadCommand       unknown keyword or command (cut to 15 characters)
%       BadTypeInput1    handle neither double nor uint64
%       BadTypeInput2    command not a string
%       BadInput1        handle not scalar, or no valid figure
%       BadInput2Size    command shorter than 3 characters
%       BadHWND          uint64 that is no window
%       CannotGetHWND    the figure's window was not found (it must be visible)
%       NoMemory         no memory for the caption search
%       BadFlagValue     a text flag other than 'on' or 'off'
%       BadFlagType      a flag of another class (cell, struct, ...)
%       BadNOutput       an output for a command without one, or more than one
%       NoMatlabHandle   a figure handle is needed (uint64 handle given)
%       BadInput3        a Position value that is no [1 x 4] double or string
%       BadMonitorIndex  MONITORINDEX not a positive whole numeric scalar
%       GetMonitorInfo, MonitorInfo
%                        Windows could not describe the monitor
%       InvalidPosition  a Clip rectangle of negative width or height
%       BadValueLength   a Clip value that is neither flag nor [1 x 4] double
%       BadAlhpa         ALPHA not a numeric scalar, RGB not 3 numbers
%       BadAlpha         ALPHA outside 0 to 1 (or NaN)
%       Failed           RGB could not be converted to double
%     Warnings: OrphanedInput (inputs not used), MonitorNotFound, BadParam and
%     BadRect (LockCursor values).
%
%     Vitrine needs Windows; it is not built for other systems.
%
%     See also: figure, get, set.

%!testif ; ispc ()
%! banner = evalc ("Vitrine");
%! assert (! isempty (regexp (banner, ['^Source:   Vitrine\nCompiled: [A-Z][a-z]{2} [ 1-3]\d \d{4} ' ...
%!                                     '\d\d:\d\d:\d\d\nHG type:  double\n$'], "once")));

%!testif ; ispc ()
%! H = figure ('Name', 'Vitrine test', 'NumberTitle', 'on');
%! unwind_protect
%!   drawnow ();
%!   W = Vitrine (H, 'GetHWnd');
%!   assert (class (W), 'uint64');
%!   assert (get (H, 'Name'), 'Vitrine test');
%!   assert (get (H, 'NumberTitle'), 'on');
%!   Vitrine (W, 'OuterPosition', [101, 201, 640, 480]);
%!   P = Vitrine (W, 'OuterPosition');
%!   assert (P.Position, [101, 201, 640, 480]);
%!   Vitrine (H, 'max');
%!   assert (Vitrine (H, 'GetStatus'), 'maximized');
%!   Vitrine (H, 'Restore');
%!   assert (Vitrine (H, 'GetStatus'), 'normal');
%! unwind_protect_cleanup
%!   close (H);
%! end_unwind_protect

%!testif ; ispc ()
%! assert (Vitrine ('topmost', 'off'), 'on');
%! assert (Vitrine ('TOPMOST'), 'off');
%! assert (Vitrine ('topmost'), 'on');

%!testif ; ispc ()
%! fail ("Vitrine ('foo')", 'Unknown command: \[foo\]\.');
%! fail ("Vitrine (1, 'to')", 'needs at least 3 characters');
%! fail ("Vitrine (1, 'Show', 2, 3, 4)", '1 to 4 inputs accepted');
%! fail ("Vitrine (int32 (1), 'Show')", 'not a figure handle: int32');
