# The two commands of the README, and the extra CI stages.
JOBS ?= $(shell nproc)
PORT ?= 27920

# A compiler cache, when the machine has one, so repeated builds and CI runs on the same machine
# compile only what changed. Paths are hashed relative to the tree, so any clone shares the cache.
ifneq ($(shell command -v ccache 2>/dev/null),)
export CMAKE_CXX_COMPILER_LAUNCHER ?= ccache
export CMAKE_C_COMPILER_LAUNCHER ?= ccache
export CCACHE_BASEDIR ?= $(CURDIR)
export CCACHE_NOHASHDIR ?= 1
endif

.PHONY: deps build server demo demo-full demo-native test asan tsan fuzz win32 wine package package-check ci clean capacity image image-check

deps:
	@scripts/deps.sh base

build: deps
	@cmake --preset default >/dev/null
	@cmake --build build/default -j $(JOBS)

# Builds and starts a loopback room on UDP $(PORT) (only the server is built).
server: deps
	@cmake --preset default >/dev/null
	@cmake --build build/default -j $(JOBS) --target KRVServer
	./build/default/KRVServer --port $(PORT)

# Builds and plays one scripted co-op session: three simulated games and the room their host
# starts on UDP 27920; prints a timeline and a verdict and draws build/default/demo/demo.svg.
demo: deps
	@cmake --preset default >/dev/null
	@cmake --build build/default -j $(JOBS) --target korva-demo
	./build/default/korva-demo

# The same story in a full room: eight games, a ninth turned away, one game held still for 3 s;
# also prints each game's traffic by packet kind, frame times, the room's CPU and memory and what a
# link needs. Draws build/default/demo/demo-8.svg.
demo-full: deps
	@cmake --preset default >/dev/null
	@cmake --build build/default -j $(JOBS) --target korva-demo
	./build/default/korva-demo --players 8

# The same session with Ann's game in korva-native.exe under 32-bit Wine (the real korva.asi, hosting
# from her menu with KRVServer.exe beside it); Bob and Cid stay in korva-sim. Draws
# build/default/demo/demo-native.svg.
demo-native:
	@scripts/deps.sh ci
	@cmake --preset default >/dev/null
	@cmake --preset mingw >/dev/null
	@cmake --build build/default -j $(JOBS) --target korva-demo
	JOBS=$(JOBS) scripts/demo-native.sh build/default build/mingw

# The load run: N rooms of 8 krvbot players in a started match with a level's scene traffic, for
# N = 1, 8, 32 and the largest N at which every player still gets 29.5 World a second; prints each
# room's World rate, CPU and memory and the machine's totals (bench/room_capacity.py; a few
# minutes, loopback only). ROOMS=1,8 CAPACITY_ARGS=--no-search for a shorter run.
ROOMS ?= 1,8,32
capacity: deps
	@cmake --preset default >/dev/null
	@cmake --build build/default -j $(JOBS) --target KRVServer krvbot
	python3 bench/room_capacity.py build/default --rooms $(ROOMS) $(CAPACITY_ARGS)

# Builds and runs every test (those labelled "wine" run in the Wine stage: scripts/wine-native.sh).
test: build
	cd build/default && ctest --output-on-failure -j $(JOBS) -LE wine

asan: deps
	@cmake --preset asan >/dev/null
	@cmake --build build/asan -j $(JOBS)
	cd build/asan && ctest --output-on-failure -j $(JOBS) -LE wine

# Only the tests labelled "threads" run under ThreadSanitizer; build just those.
TSAN_TARGETS = skins_tests shell_thread_tests web_tests
tsan: deps
	@cmake --preset tsan >/dev/null
	@cmake --build build/tsan -j $(JOBS) --target $(TSAN_TARGETS)
	cd build/tsan && ctest --output-on-failure -j $(JOBS) -L threads

fuzz:
	@scripts/deps.sh ci
	@cmake --preset fuzz >/dev/null
	@cmake --build build/fuzz -j $(JOBS)
	scripts/fuzz.sh build/fuzz $(or $(FUZZ_SECONDS),30)

win32:
	@scripts/deps.sh ci
	@cmake --preset mingw >/dev/null
	@cmake --build build/mingw -j $(JOBS)
	scripts/check-win32.sh build/mingw

# The Windows programs under Wine, against the Linux build's end-to-end tests.
WINE_TESTS = e2e_tests e2e_skins_tests relay_tests fleet_tests KRVServer KRVRelay krvbot
wine:
	@scripts/deps.sh ci
	@cmake --preset default >/dev/null
	@cmake --build build/default -j $(JOBS) --target $(WINE_TESTS)
	JOBS=$(JOBS) scripts/wine.sh build/default

# Release archives for players and operators in dist/ (see scripts/package.sh).
package:
	@scripts/package.sh

# Unpacks the archives into fresh folders and tries them, with the other "package" tests.
package-check: package
	@cmake --preset default >/dev/null
	@cmake --build build/default -j $(JOBS) --target package_tests
	cd build/default && ctest --output-on-failure -L package -E package_archives
	KORVA_DIST=$(CURDIR)/dist scripts/package-check.sh build/default

# The room's container image (dist/korva-room-*-image.tar) with buildah, pulling nothing.
image:
	@scripts/image.sh

# Runs the image's room from its unpacked file system in a chroot and a network namespace of its
# own, with a krvbot joining (no container runtime needed; as root).
image-check: image
	@cmake --preset default >/dev/null
	@cmake --build build/default -j $(JOBS) --target krvbot
	scripts/image-check.sh build/default

ci: test asan tsan fuzz win32 package-check image-check wine

clean:
	rm -rf build dist
