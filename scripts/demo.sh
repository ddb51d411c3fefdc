#!/usr/bin/env bash
# Installs what is missing, builds the dev preset, and runs the helper on the
# simulated desktop through tamsel-launch behind the small parent program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --desktop
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$(nproc)" >/dev/null
scene=tests/scenes/example.json
[[ -f "$scene" ]] || scene=
echo "== tamsel-cu-sim serve ${scene:-(empty desktop)}" >&2
build/dev/tamsel-parent --script demo/sim-demo.jsonl \
  build/dev/tamsel-launch build/dev/tamsel-cu-sim serve ${scene:+"$scene"}
