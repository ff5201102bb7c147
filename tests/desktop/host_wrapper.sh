#!/bin/sh
# Runs the host as WebKitWebDriver's browser and appends its exit code to $VARNEL_EXIT_LOG, so the
# tests can see how the program ended. Termination requests are passed on to the host.
"$VARNEL_HOST_BIN" "$@" &
child=$!
trap 'kill -TERM "$child" 2>/dev/null' TERM INT HUP
while :; do
  wait "$child"
  code=$?
  kill -0 "$child" 2>/dev/null || break
done
echo "$code" >> "$VARNEL_EXIT_LOG"
exit "$code"
