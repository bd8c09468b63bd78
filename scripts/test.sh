#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test;
# builds the Debian package from a hardened Release build and checks it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
# ccache, where a developer has it, makes the repeated builds quick; CI builds without it.
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
build=build-asan
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Asan "${launcher[@]}" >/dev/null
cmake --build "$build" --parallel "$(nproc)"

# The optimised build that the Debian package is made from: its programs must carry the
# hardening flags, and the package is checked as a subscriber would get it.
release=build-release
cmake -S . -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" \
  -DNUV_BUILD_TESTS=OFF -DNUV_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$release" --parallel "$(nproc)" --target NuvClient NuvUpdate devcon devcon64 nuvclient-tunneld
tests/package/package_test.sh "$release"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:${ASAN_OPTIONS:-}"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 600
