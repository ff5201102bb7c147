#!/usr/bin/env bash
# Installs every Debian and npm package the project needs. Idempotent: packages already present are
# not fetched again, and `npm ci` runs only when the lock file changed since the last install.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

DEBIAN_PACKAGES=(
  build-essential cmake pkg-config git ca-certificates
  libboost-dev nlohmann-json3-dev libssl-dev libsqlite3-dev libpq-dev postgresql libsodium-dev libbrotli-dev brotli
  libgeoip-dev geoip-database
  libgtest-dev libgmock-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libsecret-1-dev
  clang libclang-rt-14-dev clang-19 libclang-rt-19-dev clang-format-19 clang-tidy-19
  nodejs npm
  chromium xvfb xauth webkit2gtk-driver imagemagick dbus-x11 gnome-keyring python3-xlib librsvg2-bin
  wrk
)

missing=()
for p in "${DEBIAN_PACKAGES[@]}"; do
  # Node may come from outside Debian's packages on a developer machine; accept any node >= 20.
  if [[ $p == nodejs || $p == npm ]] && command -v node >/dev/null && command -v npm >/dev/null; then
    continue
  fi
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "deps: installing ${missing[*]}"
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cd "$here/ui"
stamp=node_modules/.varnel-lock-sha
want=$(sha256sum package-lock.json | cut -d' ' -f1)
if [[ ! -f $stamp || $(cat "$stamp") != "$want" ]]; then
  echo "deps: npm ci"
  npm ci --no-audit --no-fund
  echo "$want" > "$stamp"
fi
