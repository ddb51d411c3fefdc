#!/usr/bin/env bash
# Runs the real-desktop tests (CTest label "desktop") of BUILD_DIR inside a
# headless desktop session of their own. Skips, saying why, when the machine
# cannot start one.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build=${1:?usage: desktop-tests.sh BUILD_DIR}
build=$(cd "$build" && pwd)
for tool in Xvfb dbus-daemon openbox xprop gtk3-widget-factory gtk4-widget-factory; do
  if ! command -v "$tool" >/dev/null; then
    echo "desktop-tests: skipped: $tool is not installed (scripts/install-deps.sh --desktop)" >&2
    exit 0
  fi
done
exec bash "$here/desktop-session.sh" run ctest --test-dir "$build" -L desktop --output-on-failure
