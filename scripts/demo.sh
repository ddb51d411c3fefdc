#!/usr/bin/env bash
# The helper's main job, end to end. Installs what is missing and builds the
# dev preset, then:
#  1. runs tamsel-cu-sim on a simulated text editor through tamsel-launch,
#     behind the small parent program that hands it a fresh secret: the
#     handshake, refusals, apps, windows, observe, drill, a bound target,
#     find, settle, capture, acting in the background (press, setText, type,
#     key, a menu shortcut) and a stale id;
#  2. the same on a simulated preferences dialog with the semantic verbs;
#  3. the same helper as an MCP server sees it: tamsel-mcp over the simulated
#     editor, with the JSON-RPC lines an MCP host sends (initialize, tools/list,
#     tools/call observe and press);
#  4. starts a headless desktop of its own with gtk3-widget-factory and
#     observes, binds, acts (a check box, an entry, typing) and captures it
#     through the real helper tamsel-cu (AT-SPI2, X11, procfs).
# Pictures go to build/demo/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --desktop
mkdir -p build/demo
# Quiet while it works; the whole output when it fails.
log=build/demo/build.log
if ! { cmake --preset dev && cmake --build --preset dev -j "$(nproc)"; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "demo: the build failed (its output above, also in $log)" >&2
  exit 1
fi

echo "== 1. the simulated desktop: tamsel-cu-sim serve tests/scenes/text_editor.json"
build/dev/tamsel-parent --script demo/sim-demo.jsonl \
  build/dev/tamsel-launch build/dev/tamsel-cu-sim serve tests/scenes/text_editor.json

echo
echo "== 2. the simulated desktop: semantic actions on tests/scenes/settings_dialog_actions.json"
build/dev/tamsel-parent --script demo/sim-settings-demo.jsonl \
  build/dev/tamsel-launch build/dev/tamsel-cu-sim serve tests/scenes/settings_dialog_actions.json

echo
echo "== 3. an MCP host's view: tamsel-mcp --sim tests/scenes/text_editor.json"
printf '%s\n' \
  '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"demo","version":"1"}}}' \
  '{"jsonrpc":"2.0","method":"notifications/initialized"}' \
  '{"jsonrpc":"2.0","id":2,"method":"tools/list"}' \
  '{"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"observe","arguments":{"pid":501,"maxElements":12}}}' \
  '{"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"press","arguments":{"pid":501,"element":10,"observationId":1}}}' \
  '{"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"press","arguments":{"pid":501,"element":10,"observationId":9}}}' |
  build/dev/tamsel-mcp --sim tests/scenes/text_editor.json |
  python3 -c '
import json, sys
for line in sys.stdin:
    m = json.loads(line)
    r = m.get("result", {})
    if "tools" in r:
        print("<", m["id"], "tools:", ", ".join(t["name"] for t in r["tools"]))
    elif "structuredContent" in r:
        print("<", m["id"], "isError" if r["isError"] else "ok", json.dumps(r["structuredContent"])[:400])
    else:
        print("<", m["id"], json.dumps(r)[:200])
'

echo
echo "== 4. a real desktop: tamsel-cu and gtk3-widget-factory in a headless session"
bash scripts/desktop-session.sh run /usr/bin/python3 demo/desktop_demo.py build/dev build/demo
