% -- Y = Flatcat (X)
%     Concatenate the contents of a cell array into one row vector.
%
%     Y holds the data of every element of the cell array X, each element's
%     values in their own column-major order, the elements one after the other
%     in the cell's linear order. The shapes of the elements do not matter:
%     Flatcat (X) equals [X{:}] for cells of row vectors, and the concatenation
%     of every X{k}(:).' otherwise, made in one copy.
%
%     X is a cell array of any shape. Its first element fixes the class of the
%     result, even when it is empty (double when it was never assigned): it must
%     be numeric, logical or char, real and full, and every later non-empty
%     element must have that class. Empty elements after the first are skipped
%     whatever their class. So Flatcat ({zeros(0, 3, 'int8'), 1}) fails (the
%     empty first element makes the class int8), while Flatcat ({1, zeros(0, 3,
%     'int8')}) is 1.
%
%     Y is a 1-by-total row of that class; 0x0 of that class when there is
%     nothing to copy, and 0x0 double for an empty cell.
%
%     Examples:
%       Flatcat ({[1 2; 3 4], 5})      % [1 3 2 4 5]
%       Flatcat ({'ab', 'c'})          % 'abc'
%
%     Errors (identifier Varnok:Flatcat:REASON):
%       BadNInput        not exactly one input
%       BadNOutput       more than one output
%       BadtypeInput1    X is not a cell
%       BadCellElement   the first element is not numeric, char or logical, or
%                        is complex; a non-empty element of another class than
%                        the first; a non-empty complex or sparse element
%
%     Large inputs are split over the CPUs the process may use (its CPU
%     affinity); OMP_NUM_THREADS, or maxNumCompThreads in MATLAB, limits the
%     number of threads. Results are identical for any number of threads.
%
%     See also: cat, horzcat, cell2mat.

%!assert (Flatcat ({}), [])
%!assert (size (Flatcat (cell (0, 3))), [0 0])
%!assert (Flatcat ({[1 2; 3 4], 5}), [1 3 2 4 5])
%!assert (Flatcat ({"ab", "c"}), "abc")
%!assert (Flatcat ({"", ""}), char (zeros (0, 0)))
%!assert (Flatcat ({int8([]), int8([])}), zeros (0, 0, "int8"))
%!assert (Flatcat ({int8(1), []}), int8 (1))
%!assert (Flatcat ({1, {}}), 1)
%!assert (Flatcat ({true, false}), [true false])
%!assert (Flatcat ({1, zeros(0, 3) + 1i}), 1)
%!assert (Flatcat ({1, sparse(0, 2)}), 1)
%!assert (Flatcat ({ones(1, 2, 2), [5; 6]}), [1 1 1 1 5 6])
%!assert (Flatcat ({1, 3; 2, 4}), [1 2 3 4])
%!test
%! c = cell (1, 3);
%! c{2} = 7;
%! assert (Flatcat (c), 7);
%! assert (Flatcat (cell (1, 3)), []);
%!test
%! ## Random cells of every class against the plain concatenation of the elements' values.
%! classes = {"double", "single", "int8", "uint8", "int16", "uint16", "int32", "uint32", ...
%!            "int64", "uint64", "logical", "char"};
%! for c = 1:numel (classes)
%!   for trial = 1:5
%!     x = cell (randi (3), randi (20));
%!     for k = 1:numel (x)
%!       v = randi (120, randi (3) - 1, randi (4) - 1) + 5;
%!       switch (classes{c})
%!         case "logical", v = logical (mod (v, 2));
%!         case "char",    v = char (v);
%!         otherwise,      v = cast (v, classes{c});
%!       endswitch
%!       x{k} = v;
%!     endfor
%!     expected = cellfun (@(v) v(:).', x(:).', "UniformOutput", false);
%!     expected = [expected{:}];
%!     y = Flatcat (x);
%!     assert (class (y), classes{c});
%!     if (isempty (expected))
%!       assert (size (y), [0 0]);
%!     else
%!       assert (y, expected);
%!     endif
%!   endfor
%! endfor
%!test
%! ## Bits are copied, not values: NaN payloads and -0 stay.
%! bits = uint64 ([0x7FF8000000000001 0x8000000000000000 0xFFF0000000000000]);
%! x = typecast (bits, "double");
%! assert (typecast (Flatcat ({x(1), x(2:3)}), "uint64"), bits);
%!error id=Varnok:Flatcat:BadNInput Flatcat ()
%!error id=Varnok:Flatcat:BadNInput Flatcat ({1}, {2})
%!error id=Varnok:Flatcat:BadNOutput [a, b] = Flatcat ({1})
%!error id=Varnok:Flatcat:BadtypeInput1 Flatcat ([1 2])
%!error id=Varnok:Flatcat:BadtypeInput1 Flatcat ("ab")
%!error id=Varnok:Flatcat:BadCellElement Flatcat ({[], int8(1)})
%!error id=Varnok:Flatcat:BadCellElement Flatcat ({struct("a", 1), 1})
%!error id=Varnok:Flatcat:BadCellElement Flatcat ({1, struct("a", 1)})
%!error id=Varnok:Flatcat:BadCellElement Flatcat ({1+2i, 3})
%!error id=Varnok:Flatcat:BadCellElement Flatcat ({1, [2+3i 4]})
%!error id=Varnok:Flatcat:BadCellElement Flatcat ({1, sparse([0 4])})
%!error <Flatcat: Cell elements have different types\.$> Flatcat ({[], int8(1)})
%!error <Flatcat: Cell elements must be numeric or char arrays\.$> Flatcat ({struct("a", 1), 1})
%!error <Flatcat: Cell elements must not be sparse\.$> Flatcat ({1, sparse([0 4])})

%!demo
%! c = {[1 2; 3 4], 5, [6 7 8]};
%! Y = Flatcat (c)
%! r = num2cell (rand (1, 1e5));
%! varnok_demo_compare ("Flatcat of 1e5 scalars", @() Flatcat (r), @() [r{:}]);

%!test
%! ## Large elements are copied by several threads; with OMP_NUM_THREADS=1 by one, to the same row.
%! c = {rand(1, 2e6), [], 1:3, rand(3e6, 1), zeros(0, 3), -0, rand(1, 8192), rand(1, 8191)};
%! c = [c, num2cell(rand(300, 9000), 2)'];
%! old = getenv ("OMP_NUM_THREADS");
%! unwind_protect
%!   unsetenv ("OMP_NUM_THREADS");
%!   y = Flatcat (c);
%!   setenv ("OMP_NUM_THREADS", "1");
%!   y1 = Flatcat (c);
%! unwind_protect_cleanup
%!   if (isempty (old))
%!     unsetenv ("OMP_NUM_THREADS");
%!   else
%!     setenv ("OMP_NUM_THREADS", old);
%!   endif
%! end_unwind_protect
%! expected = cell2mat (cellfun (@(e) e(:)', c, "UniformOutput", false));
%! assert (typecast (y, "uint64"), typecast (expected, "uint64"));
%! assert (typecast (y1, "uint64"), typecast (expected, "uint64"));
