#!/usr/bin/env bash
# Builds and runs every test twice: once with warnings as errors, once under
# AddressSanitizer + UndefinedBehaviorSanitizer. The real-desktop tests run
# in a headless session of their own (scripts/desktop-tests.sh), the Wayland
# ones in each headless compositor installed (scripts/wayland-tests.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --desktop
jobs=$(nproc)
for preset in dev asan; do
  echo "== $preset: build" >&2
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  # The reference MCP client the tamsel-mcp tests use, pinned by tests/mcp's lock file.
  bash scripts/install-mcp-sdk.sh "build/$preset"
  echo "== $preset: unit and end-to-end tests" >&2
  ctest --preset "$preset" -j "$jobs"
  if [[ -x scripts/desktop-tests.sh ]]; then
    echo "== $preset: real-desktop tests" >&2
    bash scripts/desktop-tests.sh "build/$preset"
  fi
  if [[ -x scripts/wayland-tests.sh ]]; then
    echo "== $preset: Wayland desktop tests" >&2
    bash scripts/wayland-tests.sh "build/$preset"
  fi
done
# The Debian package: its files, and installed into a root of its own.
echo "== package: build, list, install into its own root" >&2
JOBS="$jobs" bash scripts/package-check.sh
# A minute of fuzzing the request line and the command table, where clang
# (with libFuzzer) is installed.
if command -v clang++ >/dev/null 2>&1; then
  echo "== fuzz: request lines and commands, 60 s" >&2
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "$jobs"
  corpus=$(mktemp -d)
  cp tests/fuzz/corpus/* "$corpus"/
  (cd "$corpus" && "$OLDPWD/build/fuzz/tests/fuzz/tamsel_request_fuzz" -max_total_time=60 -rss_limit_mb=4096 \
    -print_final_stats=1 "$corpus")
  rm -rf "$corpus"
  echo "== fuzz: reply bytes, 30 s" >&2
  corpus=$(mktemp -d)
  cp tests/fuzz/wire_corpus/* "$corpus"/
  "build/fuzz/tests/fuzz/tamsel_wire_fuzz" -max_total_time=30 -rss_limit_mb=4096 -print_final_stats=1 "$corpus"
  rm -rf "$corpus"
fi
