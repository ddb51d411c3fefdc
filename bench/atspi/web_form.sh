#!/usr/bin/env bash
# The web form task in each browser (bench/atspi/web_form_runner.cpp): per
# command its time and bus calls, then the whole task's time, requests and
# calls. Starts its own headless desktop unless TAMSEL_DESKTOP_SESSION names
# one; each browser gets a fresh profile and its own process group, stopped
# by that group's id.
#
#   bench/atspi/web_form.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build=${1:-$root/build/dev}
rounds=${2:-3}
if [[ -z "${TAMSEL_DESKTOP_SESSION:-}" ]]; then
  exec bash "$root/scripts/desktop-session.sh" run bash "$0" "$build" "$rounds"
fi
page="file://$root/tests/desktop/pages/order.html"
sandbox=()
((EUID == 0)) && sandbox=(--no-sandbox)
for round in $(seq "$rounds"); do
  for browser in chromium firefox-esr; do
    command -v "$browser" >/dev/null || continue
    profile=$(mktemp -d)
    if [[ $browser == chromium ]]; then
      setsid chromium "${sandbox[@]}" --disable-gpu --no-first-run --disable-background-networking \
        --disable-component-update --disable-sync --force-renderer-accessibility \
        --user-data-dir="$profile" "$page" >/dev/null 2>&1 &
    else
      setsid firefox-esr --no-remote --new-instance --profile "$profile" "$page" >/dev/null 2>&1 &
    fi
    pid=$!
    echo "# round $round: $browser"
    "$build/bench/atspi_web_form_runner" "${browser%-esr}" || true
    kill -- "-$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    rm -rf "$profile"
  done
done
