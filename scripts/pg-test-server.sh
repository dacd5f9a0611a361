#!/usr/bin/env bash
# A PostgreSQL server of the test run's own: a fresh cluster in a temporary folder, reached only
# through a Unix socket in that same folder (no TCP port at all), stopped and removed after.
#
#   pg-test-server.sh start DIR   makes DIR, starts the server; fails when it cannot
#   pg-test-server.sh stop DIR    stops the server and removes DIR
#   pg-test-server.sh pause DIR   stops the server, keeping its data (a server gone away)
#   pg-test-server.sh resume DIR  starts the paused server again on the same data
#
# The tests connect with "host=DIR user=qv dbname=postgres". The folder is private to the
# server's account (mode 0700), so the socket's trust authentication admits only that account
# and root; only the role qv_login (made by the tests that need it) must give its password.
# Autovacuum is off: its analyze writes would move the data mark a test watches.
# PostgreSQL refuses to run as root: under root the server runs as an unprivileged
# account (the packages' "postgres", else a dedicated "qvpgtest" made here).
set -euo pipefail

cmd=${1:-}
dir=${2:-}
if [ -z "$cmd" ] || [ -z "$dir" ]; then
  echo "usage: $0 start|stop|pause|resume DIR" >&2
  exit 2
fi

bin=""
for v in 17 16 15; do
  if [ -x "/usr/lib/postgresql/$v/bin/pg_ctl" ]; then bin="/usr/lib/postgresql/$v/bin"; break; fi
done
if [ -z "$bin" ]; then
  echo "pg-test-server: no PostgreSQL server installed (postgresql-15)" >&2
  exit 1
fi

as_server() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u "$account" -- "$@"
  else
    "$@"
  fi
}

account=$(id -un)
if [ "$(id -u)" -eq 0 ]; then
  if getent passwd postgres >/dev/null; then
    account=postgres
  else
    account=qvpgtest
    getent passwd "$account" >/dev/null ||
      useradd --system --no-create-home --shell /usr/sbin/nologin "$account"
  fi
fi

dir=$(realpath -m "$dir")
cd /

run_server() {
  if ! as_server "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
      -o "-c listen_addresses='' -c unix_socket_directories='$dir' -c fsync=off \
          -c synchronous_commit=off -c full_page_writes=off -c max_connections=200 \
          -c autovacuum=off" \
      start >/dev/null; then
    cat "$dir/server.log" >&2 || true
    exit 1
  fi
}

case "$cmd" in
start)
  if [ -f "$dir/data/postmaster.pid" ]; then
    as_server "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
  mkdir -p "$dir"
  chmod 0700 "$dir"
  if [ "$(id -u)" -eq 0 ]; then chown "$account" "$dir"; fi
  as_server "$bin/initdb" -D "$dir/data" -U qv --auth=trust --encoding=UTF8 --locale=C.UTF-8 \
    >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
  # One role logs in with a password (the login tests of the administration); all others are
  # trusted. The first matching line wins.
  as_server sed -i '1i local all qv_login scram-sha-256' "$dir/data/pg_hba.conf"
  run_server
  echo "pg-test-server: running, socket in $dir"
  ;;
pause)
  as_server "$bin/pg_ctl" -D "$dir/data" -m fast -w -t 60 stop >/dev/null
  ;;
resume)
  run_server
  ;;
stop)
  if [ -f "$dir/data/postmaster.pid" ]; then
    as_server "$bin/pg_ctl" -D "$dir/data" -m fast -w -t 60 stop >/dev/null || true
  fi
  rm -rf "$dir"
  ;;
*)
  echo "usage: $0 start|stop|pause|resume DIR" >&2
  exit 2
  ;;
esac
