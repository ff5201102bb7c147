# Shared by the server benchmarks (sourced): waiting for a started server and preparing the read.

# wait_port OUT_FILE PID: prints the port once the server's output says it listens.
wait_port() {
  for _ in $(seq 300); do
    grep -q 'listening on' "$1" && break
    kill -0 "$2" 2>/dev/null || { echo "server exited" >&2; return 1; }
    sleep 0.1
  done
  grep -o 'listening on 127.0.0.1:[0-9]*' "$1" | grep -o '[0-9]*$'
}

# fill_journal PORT PASSWORD: signs the seeded user in, writes 50 journal records (the read the
# benchmarks measure) and prints the session token.
fill_journal() {
  local base=http://127.0.0.1:$1/api token
  token=$(curl -sf -X POST "$base/auth/login" -H 'Content-Type: application/json' \
    -d "{\"email\":\"user@varnel.local\",\"password\":\"$2\"}" | sed -E 's/.*"token":"([^"]+)".*/\1/')
  for i in $(seq 50); do
    curl -sf -X POST "$base/session/log" -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
      -d "{\"symbol\":\"Boom 500\",\"trades\":$((i % 5 + 1)),\"result\":$i.25}" >/dev/null
  done
  echo "$token"
}
