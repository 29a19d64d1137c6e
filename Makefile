# The two commands of the README. Both install what is missing first.
.PHONY: demo test deps build clean

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B build >/dev/null
	@cmake --build build -j "$$(nproc 2>/dev/null || echo 2)"

demo: build
	@scripts/demo

test: deps
	@scripts/run-tests

clean:
	rm -rf build build-san build-fuzz demo-out
