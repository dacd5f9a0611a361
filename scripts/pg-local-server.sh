#!/usr/bin/env bash
# The server side of `run.sh --server` (called by it after the build is configured):
#   pg-local-server.sh <demo 0|1> <counter> [program arguments]
# Makes and starts the local PostgreSQL in build/pg/server (initdb on first use; the socket only
# in that folder, no TCP; fsync on, it holds a shop one tries), a shop on it, counter N's
# registration, and runs the program as that counter.
set -euo pipefail
cd "$(dirname "$0")/.."
demo=$1
counter=$2
shift 2

russian_formats() {
  case "$(locale 2>/dev/null | sed -n 's/^LC_NUMERIC="\{0,1\}\([^"]*\)"\{0,1\}$/\1/p')" in
    ""|C|POSIX|C.UTF-8|C.utf8) export LC_ALL=ru_RU.UTF-8 ;;
  esac
}

targets="Quarvel qv_server_shop"
if [ "$demo" -eq 1 ]; then targets="$targets qv_make_shop"; fi
# shellcheck disable=SC2086
cmake --build build/release --target $targets

bin=""
for v in 17 16 15; do
  if [ -x "/usr/lib/postgresql/$v/bin/pg_ctl" ]; then bin="/usr/lib/postgresql/$v/bin"; break; fi
done
if [ -z "$bin" ]; then
  echo "run.sh: no PostgreSQL server installed (Debian package postgresql-15)" >&2
  exit 1
fi

pg="$PWD/build/pg"
sock="$pg/server"
# A Unix socket's path has a length limit (107 bytes with the socket's own name).
if [ ${#sock} -gt 90 ]; then
  echo "run.sh: the path $sock is too long for the server's socket; move the checkout" >&2
  exit 1
fi
# PostgreSQL refuses to run as root: root runs it as the packages' account "postgres".
account=$(id -un)
if [ "$(id -u)" -eq 0 ]; then account=postgres; fi
as_server() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u "$account" -- "$@"
  else
    "$@"
  fi
}

mkdir -p "$pg"
if [ ! -f "$sock/data/PG_VERSION" ]; then
  rm -rf "$sock"
  mkdir -p "$sock"
  # Only the server's account (and root) reach the folder, hence the socket: the socket's trust
  # login admits nobody else.
  chmod 0700 "$sock"
  if [ "$(id -u)" -eq 0 ]; then chown "$account" "$sock"; fi
  as_server "$bin/initdb" -D "$sock/data" -U quarvel --auth=trust --encoding=UTF8 \
    --locale=C.UTF-8 >"$pg/initdb.log" 2>&1 || { cat "$pg/initdb.log" >&2; exit 1; }
  cat >>"$sock/data/postgresql.conf" <<CONF
listen_addresses = ''
unix_socket_directories = '$sock'
fsync = on
CONF
fi
if ! as_server "$bin/pg_ctl" -D "$sock/data" status >/dev/null 2>&1; then
  as_server "$bin/pg_ctl" -D "$sock/data" -l "$sock/server.log" -w -t 60 start >/dev/null ||
    { cat "$sock/server.log" >&2; exit 1; }
  echo "run.sh: PostgreSQL runs, socket in $sock (stop: $bin/pg_ctl -D $sock/data stop)"
fi

database=quarvel
make_args=()
if [ "$demo" -eq 1 ]; then
  database=quarvel_demo
  source_file="$pg/demo-source.mdf"
  if [ ! -f "$source_file" ]; then
    rm -f "$source_file.part" "$source_file.part-wal" "$source_file.part-shm"
    build/release/bin/qv_make_shop --demo "$source_file.part"
    mv "$source_file.part" "$source_file"
  fi
  make_args=(--move "$source_file")
fi

home="$pg/counter-$counter"
mkdir -p "$home/app" "$home/instance" "$home/run"
# One program runs per user and runtime folder: each counter has a private one of its own.
chmod 0700 "$home/run"
export QUARVEL_HOME="$home/app" QUARVEL_INSTANCE_DIR="$home/instance" XDG_RUNTIME_DIR="$home/run"
build/release/bin/qv_server_shop --host "$sock" --user quarvel --database "$database" \
  --counter "$counter" "${make_args[@]}"
russian_formats
exec build/release/bin/Quarvel "$@"
