# The commands a newcomer needs. `make test` runs every suite; `make demo` runs the Octave tour.
.PHONY: test octave demo bench bench-kernels

test:
	bash scripts/test

octave:
	bash scripts/octave.sh build

demo:
	bash scripts/octave.sh demo

bench:
	bash scripts/octave.sh bench

bench-kernels:
	cmake --preset bench && cmake --build --preset bench
	for b in build/bench/bench/*_bench; do $$b; done
