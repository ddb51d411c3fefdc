#!/usr/bin/env bash
# Builds the Debian package (the package preset), lists it, and installs it
# into a root of its own (a chroot in a private mount namespace, the
# system's libraries bound in read-only), where tamsel-mcp must be accepted
# as the helper's parent; a copy of the same files outside the install path
# must be refused. Needs root; skips, saying why, where it cannot unshare.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
cmake --preset package >/dev/null
cmake --build --preset package -j "$jobs" >/dev/null
cpack --preset package >/dev/null
deb=$(ls build/package/tamsel_*_amd64.deb)
echo "== $deb"
dpkg-deb -c "$deb" | awk '{print $1, $2, $6}'

work=$(pwd)/build/package/check
rm -rf "$work" && mkdir -p "$work/root" "$work/elsewhere"
dpkg-deb -x "$deb" "$work/root"
dpkg-deb -x "$deb" "$work/elsewhere"
request='{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"apps"}}'

status=0
out=$(echo "$request" | "$work/elsewhere/usr/bin/tamsel-mcp" 2>&1) || status=$?
if [[ $status -ne 77 ]]; then
  echo "package-check: a copy outside /usr/bin was not refused ($status): $out" >&2
  exit 1
fi
echo "outside the install path: refused (77): ${out#tamsel-mcp: }"

if [[ $(id -u) -ne 0 ]] || ! unshare -m true 2>/dev/null; then
  echo "package-check: installing into a root of its own skipped: needs root and mount namespaces" >&2
  exit 0
fi
root="$work/root"
mkdir -p "$root/proc" "$root/dev" "$root/usr/lib/x86_64-linux-gnu" "$root/usr/lib64"
ln -s usr/lib "$root/lib"
ln -s usr/lib64 "$root/lib64"
# A shipped scene that names no parent: offline agents run the package on it.
cp tests/scenes/settings_dialog_actions.json "$root/scene.json"
installed() {
  echo "$request" | unshare -m sh -c '
    r=$1; shift
    mount --bind -o ro /usr/lib/x86_64-linux-gnu "$r/usr/lib/x86_64-linux-gnu"
    mount --bind -o ro /usr/lib64 "$r/usr/lib64"
    mount -t proc proc "$r/proc"
    mount --bind /dev "$r/dev"
    exec chroot "$r" /usr/bin/tamsel-mcp "$@"' sh "$root" "$@"
}
for args in "" "--sim /scene.json"; do
  # shellcheck disable=SC2086
  reply=$(installed $args)
  case "$reply" in
    *'"isError":false'*) echo "installed at /usr/bin/tamsel-mcp ${args:-(real desktop)}: accepted: $reply" ;;
    *) echo "package-check: the installed server ${args} was not accepted: $reply" >&2; exit 1 ;;
  esac
done
