#!/bin/sh
# Runs the Secret Service tests twice, each in its own throw-away home: once with no session bus
# at all (every call must fail fast and the store fall back to the file), and once on a private
# session bus with an unlocked gnome-keyring, when dbus-run-session and gnome-keyring are present.
set -eu
tests=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT INT TERM
mkdir -p "$scratch/absent/home" "$scratch/running/home"
mkdir -m 700 "$scratch/absent/runtime" "$scratch/running/runtime"

env -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY -u WAYLAND_DISPLAY \
    HOME="$scratch/absent/home" XDG_DATA_HOME="$scratch/absent/data" XDG_RUNTIME_DIR="$scratch/absent/runtime" \
    VARNEL_TEST_SECRET_SERVICE=absent "$tests"

if ! command -v dbus-run-session >/dev/null 2>&1 || ! command -v gnome-keyring-daemon >/dev/null 2>&1; then
    echo "dbus-run-session or gnome-keyring-daemon missing; only the fall-back was tested" >&2
    exit 0
fi
env -u DISPLAY -u WAYLAND_DISPLAY \
    HOME="$scratch/running/home" XDG_DATA_HOME="$scratch/running/data" XDG_RUNTIME_DIR="$scratch/running/runtime" \
    dbus-run-session -- sh -c '
        if ! printf %s throw-away-password | gnome-keyring-daemon --unlock --components=secrets >/dev/null; then
            echo "gnome-keyring could not be started; only the fall-back was tested" >&2
            exit 0
        fi
        VARNEL_TEST_SECRET_SERVICE=running exec "$0"' "$tests"
