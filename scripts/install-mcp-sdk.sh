#!/usr/bin/env bash
# Installs the reference MCP SDK (the client the tamsel-mcp tests drive the
# server with) into BUILD_DIR/mcp-sdk, at the versions tests/mcp's lock file
# pins. Needs nodejs and npm (scripts/packages-desktop.txt). Does nothing when
# that install is already there and matches the lock file.
#   scripts/install-mcp-sdk.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:?usage: scripts/install-mcp-sdk.sh BUILD_DIR}"
dest="$build/mcp-sdk"
if [ -f "$dest/package-lock.json" ] && cmp -s tests/mcp/package-lock.json "$dest/package-lock.json" \
    && [ -d "$dest/node_modules/@modelcontextprotocol/sdk" ]; then
  exit 0
fi
# Debian's nodejs leaves npm to a package of its own; other builds of nodejs
# bring it along (and conflict with that package), so it is asked for only
# when missing.
if ! command -v npm >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends npm >/dev/null
fi
mkdir -p "$dest"
cp tests/mcp/package.json tests/mcp/package-lock.json "$dest/"
npm ci --prefix "$dest" --no-audit --no-fund --loglevel=error
