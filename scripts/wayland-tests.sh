#!/usr/bin/env bash
# Runs the Wayland desktop tests (CTest label "wayland") of BUILD_DIR once in
# each headless compositor that is installed (sway, mutter), each session of
# its own. Skips, saying why, where none is.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build=${1:?usage: wayland-tests.sh BUILD_DIR}
build=$(cd "$build" && pwd)
ran=0 status=0
for compositor in sway mutter; do
  if ! command -v "$compositor" >/dev/null; then
    echo "wayland-tests: $compositor skipped: not installed (scripts/install-deps.sh --desktop)" >&2
    continue
  fi
  ran=1
  echo "== wayland tests on $compositor" >&2
  bash "$here/wayland-session.sh" run "$compositor" ctest --test-dir "$build" -L wayland --output-on-failure || status=1
done
((ran)) || echo "wayland-tests: skipped: no Wayland compositor is installed" >&2
exit "$status"
