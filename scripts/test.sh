#!/usr/bin/env bash
# Builds and runs every test twice: once with warnings as errors, once under
# AddressSanitizer + UndefinedBehaviorSanitizer. The real-desktop tests run
# in a headless session of their own (scripts/desktop-tests.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --desktop
jobs=$(nproc)
for preset in dev asan; do
  echo "== $preset: build" >&2
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "== $preset: unit and end-to-end tests" >&2
  ctest --preset "$preset" -j "$jobs"
  if [[ -x scripts/desktop-tests.sh ]]; then
    echo "== $preset: real-desktop tests" >&2
    bash scripts/desktop-tests.sh "build/$preset"
  fi
done
