#!/usr/bin/env bash
# A private PostgreSQL cluster in a folder of its own, for the server's tests and benchmarks:
# listens only on a socket in that folder, trusts local connections, superuser "postgres".
#   scripts/pg_cluster.sh start DIR   create DIR, start the cluster, print its address
#   scripts/pg_cluster.sh stop DIR    stop it and remove DIR
# The address (a postgresql:// URI without a database name) is also written to DIR/address;
# append "/NAME" for a database. Run as root, the cluster runs as the postgres system user.
set -euo pipefail
bin=${VARNEL_PG_BIN:-/usr/lib/postgresql/15/bin}
action=${1:?start or stop}
dir=${2:?folder}

as_owner() {
  if [[ $(id -u) -eq 0 ]]; then runuser -u postgres -- "$@"; else "$@"; fi
}

case $action in
  start)
    [[ -x $bin/initdb ]] || { echo "no PostgreSQL tools in $bin (Debian package postgresql)" >&2; exit 1; }
    if [[ -d $dir ]]; then "$0" stop "$dir" || true; fi
    mkdir -p "$dir"
    [[ $(id -u) -eq 0 ]] && chown postgres: "$dir"
    as_owner "$bin/initdb" -D "$dir/data" -U postgres --auth=trust --encoding=UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 ||
      { cat "$dir/initdb.log" >&2; exit 1; }
    # Sized for tests on a small machine: no TCP, little shared memory, fsync off (throwaway data).
    as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
      -o "-c listen_addresses='' -c unix_socket_directories='$dir' -c fsync=off -c synchronous_commit=off \
          -c full_page_writes=off -c max_connections=200 -c shared_buffers=32MB" start >/dev/null ||
      { cat "$dir/server.log" >&2; exit 1; }
    address="postgresql://postgres@$(python3 -c 'import sys,urllib.parse;print(urllib.parse.quote(sys.argv[1],safe=""))' "$dir")"
    echo "$address" >"$dir/address"
    echo "$address"
    ;;
  stop)
    [[ -d $dir ]] || exit 0
    if [[ -f $dir/data/postmaster.pid ]]; then
      as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate -w -t 30 stop >/dev/null 2>&1 || true
    fi
    rm -rf "$dir"
    ;;
  *)
    echo "usage: $0 start|stop DIR" >&2
    exit 2
    ;;
esac
