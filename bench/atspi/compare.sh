#!/usr/bin/env bash
# Side by side, on one machine in one run, for each tree: a pyatspi walk
# (bench/atspi/pyatspi_walk.py) against our backend's first and second
# "observe" (atspi_observe_runner), interleaved round by round
# (bench/atspi/interleave.py), each side with its own count of elements, and
# the application's round-trip floor (atspi_floor). Prints a markdown table
# (bench/atspi/compare_table.py) of medians over RUNS rounds and keeps the raw
# JSON lines in OUT.jsonl. Besides the GTK and Qt trees: Firefox ESR and
# Chromium on bench/pages/page300.html, LibreOffice Writer on
# bench/pages/document.fodt, each with a profile of its own.
#
#   bench/atspi/compare.sh [BUILD_DIR] [RUNS] [options]
#     --strace            one more observe per tree under strace: syscalls
#     --pyatspi-max N     no pyatspi walk of generated trees above N elements
#                         (default 5000: a walk of 20,000 takes minutes)
#     --only REGEX        only the trees whose name matches
#     --out FILE          where the JSON lines go (default: a temporary file)
#
# Starts its own headless desktop unless one is named by
# TAMSEL_DESKTOP_SESSION; starts and stops each application by pid.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build=$root/build/dev
runs=5
positional=0
strace=()
pyatspi_max=5000
only=.
out=
args=("$@")
while (($#)); do
  case $1 in
    --strace) strace=(--strace) ;;
    --pyatspi-max) pyatspi_max=$2; shift ;;
    --only) only=$2; shift ;;
    --out) out=$2; shift ;;
    -*) echo "compare: unknown option $1" >&2; exit 2 ;;
    *)
      if ((positional == 0)); then build=$1; else runs=$1; fi
      positional=$((positional + 1))
      ;;
  esac
  shift
done
build=$(cd "$build" && pwd)
runner="$build/bench/atspi_observe_runner"
floor="$build/bench/atspi_floor"
for tool in "$runner" "$floor"; do
  [[ -x "$tool" ]] || { echo "compare: build $tool first" >&2; exit 1; }
done
if ((${#strace[@]})) && ! command -v strace >/dev/null; then
  echo "compare: --strace needs strace" >&2
  exit 1
fi

if [[ -z "${TAMSEL_DESKTOP_SESSION:-}" ]]; then
  exec bash "$root/scripts/desktop-session.sh" run bash "$0" "${args[@]}"
fi

# pyenv's python on PATH has no GObject introspection.
py=/usr/bin/python3
out=${out:-$(mktemp --suffix=.jsonl)}
: >"$out"

# NAME  PYATSPI(rounds|once|skip|size:N)  COMMAND...
trees=(
  "gtk3-widget-factory|rounds|gtk3-widget-factory"
  "gtk3-demo|rounds|gtk3-demo"
  "gtk4-widget-factory|once|gtk4-widget-factory"
  "gtk3 labels 100|size:100|$py $here/gen_gtk3.py labels 100"
  "gtk3 labels 1000|size:1000|$py $here/gen_gtk3.py labels 1000"
  "gtk3 labels 5000|size:5000|$py $here/gen_gtk3.py labels 5000"
  "gtk3 labels 20000|size:20000|$py $here/gen_gtk3.py labels 20000"
  "gtk3 tree 34|size:102|$py $here/gen_gtk3.py tree 34"
  "gtk3 tree 1000|size:3000|$py $here/gen_gtk3.py tree 1000"
  "gtk3 tree 6667|size:20001|$py $here/gen_gtk3.py tree 6667"
  "gtk4 labels 1000|once|$py $here/gen_gtk4.py labels 1000"
)
if $py -c 'import PyQt5' 2>/dev/null; then
  trees+=("qt5 labels 1000|once|$py $here/gen_qt5.py labels 1000")
fi
qt5_gallery=/usr/lib/x86_64-linux-gnu/qt5/examples/widgets/gallery/gallery
if [[ -x $qt5_gallery ]]; then
  trees+=("qt5-gallery|rounds|env QT_ACCESSIBILITY=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb $qt5_gallery")
fi

# Browsers and LibreOffice Writer on fixed pages (bench/pages), each with a
# profile of its own; browsers join the bus once a screen reader is on.
pages=$root/bench/pages
profiles=$(mktemp -d)
trap 'rm -rf "$profiles"' EXIT
sandbox=()
((EUID == 0)) && sandbox=(--no-sandbox)
if command -v firefox-esr >/dev/null; then
  trees+=("firefox page 300|rounds|firefox-esr --no-remote --new-instance --profile $profiles/firefox file://$pages/page300.html")
fi
if command -v chromium >/dev/null; then
  trees+=("chromium page 300|rounds|chromium ${sandbox[*]} --disable-gpu --no-first-run --disable-background-networking --disable-component-update --disable-sync --force-renderer-accessibility --user-data-dir=$profiles/chromium file://$pages/page300.html")
fi
soffice=/usr/lib/libreoffice/program/soffice.bin
if [[ -x $soffice && "libreoffice writer" =~ $only ]]; then
  # A fresh profile makes it exit once to restart: made beforehand.
  for _ in 1 2; do
    env SAL_USE_VCLPLUGIN=gtk3 $soffice --headless --terminate_after_init --norestore \
      -env:UserInstallation=file://$profiles/lo >/dev/null 2>&1 || true
  done
  # A copy: a Writer ended by the bench leaves its lock file beside the document.
  cp "$pages/document.fodt" "$profiles/document.fodt"
  trees+=("libreoffice writer|rounds|env SAL_USE_VCLPLUGIN=gtk3 $soffice --writer --norestore --nologo -env:UserInstallation=file://$profiles/lo $profiles/document.fodt")
fi
mkdir -p "$profiles/firefox"

for tree in "${trees[@]}"; do
  IFS='|' read -r name pyatspi command <<<"$tree"
  [[ $name =~ $only ]] || continue
  if [[ $pyatspi == size:* ]]; then
    if ((${pyatspi#size:} > pyatspi_max)); then pyatspi=skip; else pyatspi=rounds; fi
  fi
  echo "compare: $name" >&2
  if [[ $name == firefox* || $name == chromium* ]]; then
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
      string:org.a11y.Status string:ScreenReaderEnabled variant:boolean:true >/dev/null || true
  fi
  # shellcheck disable=SC2086 # the command is split on purpose
  timeout 3600 $py "$here/interleave.py" --runner "$runner" --floor "$floor" --name "$name" --runs "$runs" \
    --pyatspi "$pyatspi" "${strace[@]}" -- $command >>"$out" ||
    echo "{\"app\": \"$name\", \"error\": \"the measurement failed\"}" >>"$out"
done

echo "compare: JSON lines in $out" >&2
$py "$here/compare_table.py" <"$out"
