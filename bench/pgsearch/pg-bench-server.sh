#!/usr/bin/env bash
# The benchmark's own PostgreSQL server: as the test server (a private socket folder, no TCP),
# but started on a copy of a cached cluster when there is one, so the catalog is filled once.
#
#   pg-bench-server.sh start DIR [TEMPLATE]   a copy of TEMPLATE (a cluster folder), else initdb
#   pg-bench-server.sh save DIR TEMPLATE      stops the server and keeps its cluster as TEMPLATE
#   pg-bench-server.sh stop DIR               stops the server and removes DIR
set -euo pipefail

cmd=${1:-}
dir=${2:-}
template=${3:-}
if [ -z "$cmd" ] || [ -z "$dir" ]; then
  echo "usage: $0 start|save|stop DIR [TEMPLATE]" >&2
  exit 2
fi
bin=""
for v in 17 16 15; do
  if [ -x "/usr/lib/postgresql/$v/bin/pg_ctl" ]; then bin="/usr/lib/postgresql/$v/bin"; break; fi
done
[ -n "$bin" ] || { echo "pg-bench-server: no PostgreSQL server installed" >&2; exit 1; }

account=$(id -un)
if [ "$(id -u)" -eq 0 ]; then
  if getent passwd postgres >/dev/null; then account=postgres; else
    account=qvpgtest
    getent passwd "$account" >/dev/null ||
      useradd --system --no-create-home --shell /usr/sbin/nologin "$account"
  fi
fi
as_server() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u "$account" -- "$@"; else "$@"; fi
}
dir=$(realpath -m "$dir")
[ -z "$template" ] || template=$(realpath -m "$template")
cd /

stop_server() {
  if [ -f "$dir/data/postmaster.pid" ]; then
    as_server "$bin/pg_ctl" -D "$dir/data" -m fast -w -t 60 stop >/dev/null || true
  fi
}

case "$cmd" in
start)
  stop_server
  rm -rf "$dir"
  mkdir -p "$dir"
  chmod 0700 "$dir"
  if [ "$(id -u)" -eq 0 ]; then chown "$account" "$dir"; fi
  if [ -n "$template" ] && [ -d "$template" ]; then
    cp -a "$template" "$dir/data"
    if [ "$(id -u)" -eq 0 ]; then chown -R "$account" "$dir/data"; fi
  else
    as_server "$bin/initdb" -D "$dir/data" -U qv --auth=trust --encoding=UTF8 \
      --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
  fi
  # Durable writes do not change a read's time: fsync off only speeds up the first fill.
  as_server "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
    -o "-c listen_addresses='' -c unix_socket_directories='$dir' -c fsync=off \
        -c synchronous_commit=off -c full_page_writes=off -c autovacuum=off" \
    start >/dev/null || { cat "$dir/server.log" >&2; exit 1; }
  ;;
save)
  [ -n "$template" ] || { echo "save needs TEMPLATE" >&2; exit 2; }
  stop_server
  rm -rf "$template.new"
  mkdir -p "$(dirname "$template")"
  mv "$dir/data" "$template.new"
  rm -rf "$template"
  mv "$template.new" "$template"
  rm -rf "$dir"
  ;;
stop)
  stop_server
  rm -rf "$dir"
  ;;
*)
  echo "usage: $0 start|save|stop DIR [TEMPLATE]" >&2
  exit 2
  ;;
esac
