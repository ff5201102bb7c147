#!/bin/sh
# Runs the Secret Service tests in throw-away homes: once with no session bus at all (every call
# must fail fast and the store fall back to the file), and, when dbus-run-session and
# gnome-keyring are present, twice on a private session bus with an unlocked gnome-keyring (the
# second run locks it halfway).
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
for run in running locked; do
mkdir -p "$scratch/$run/home"
mkdir -p -m 700 "$scratch/$run/runtime"
env -u DISPLAY -u WAYLAND_DISPLAY \
    HOME="$scratch/$run/home" XDG_DATA_HOME="$scratch/$run/data" XDG_RUNTIME_DIR="$scratch/$run/runtime" \
    VARNEL_TEST_RUN="$run" dbus-run-session -- sh -c '
        if ! printf %s throw-away-password | gnome-keyring-daemon --unlock --components=secrets >/dev/null; then
            echo "gnome-keyring could not be started; only the fall-back was tested" >&2
            exit 0
        fi
        VARNEL_TEST_SECRET_SERVICE=$VARNEL_TEST_RUN exec "$0"' "$tests"
done
