# The two commands of the README. Both install what is missing first.
MAKEFLAGS += --no-print-directory
.PHONY: demo test deps build programs install uninstall package clean

# Where `make install` puts the toolchain; DESTDIR stages it elsewhere.
PREFIX ?= /usr/local
DESTDIR ?=

deps:
	@scripts/install-deps

# What the demo runs; the test command builds everything.
build: deps
	@scripts/build-quiet build kalora segloc sumka example_exe pelikan korvet-sim

demo: build
	@scripts/demo

test: deps
	@scripts/run-tests

# Every program the toolchain installs, without the tests.
programs: deps
	@scripts/build-quiet build programs

install: programs
	@DESTDIR="$(DESTDIR)" cmake --install build --prefix "$(PREFIX)"

uninstall:
	@cmake -DMANIFEST=build/install_manifest.txt -DDESTDIR="$(DESTDIR)" -P cmake/uninstall.cmake

package: programs
	@cd build && cpack -G DEB >cpack.log 2>&1 || { cat cpack.log; exit 1; }
	@for f in build/korvet-pis_*.deb; do echo "package: $$f (install it with: apt install ./$$f)"; done

clean:
	rm -rf build build-san build-fuzz demo-out
