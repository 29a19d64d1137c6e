# The two commands of the README. Both install what is missing first.
MAKEFLAGS += --no-print-directory
.PHONY: demo test deps build clean

deps:
	@scripts/install-deps

# What the demo runs; the test command builds everything.
build: deps
	@scripts/build-quiet build kalora segloc sumka example_exe pelikan korvet-sim

demo: build
	@scripts/demo

test: deps
	@scripts/run-tests

clean:
	rm -rf build build-san build-fuzz demo-out
