#!/usr/bin/env bash
# Desktop tests: the real host window under Xvfb, driven through WebKitWebDriver.
#   VARNEL_BUILD_DIR   build folder holding host/varnel (default: build/ of the repository)
#   VARNEL_KEEP_DESKTOP_TMP=1   keep the throwaway HOME of the run for inspection
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
export VARNEL_BUILD_DIR=${VARNEL_BUILD_DIR:-$root/build}
if [[ ! -x $VARNEL_BUILD_DIR/host/varnel ]]; then
  echo "desktop tests: $VARNEL_BUILD_DIR/host/varnel is not built" >&2
  exit 1
fi
# Debian's interpreter: the X11 helper comes from its python3-xlib package.
python=/usr/bin/python3
[[ -x $python ]] || python=python3
"$python" -c "import Xlib" 2>/dev/null || { echo "desktop tests: python3-xlib is missing (make deps)" >&2; exit 1; }
for tool in xvfb-run WebKitWebDriver; do
  command -v "$tool" >/dev/null || { echo "desktop tests: $tool is missing (make deps)" >&2; exit 1; }
done
cd "$here"
export PYTHONDONTWRITEBYTECODE=1
exec xvfb-run -a -s "-screen 0 1440x900x24" "$python" -m unittest -v desktop_test close_test broker_login_test trade_test export_test
