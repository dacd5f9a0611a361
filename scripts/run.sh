#!/usr/bin/env bash
# Installs what is needed, builds the program and starts it. The first start creates a fresh
# shop database beside the executable.
#
#   bash scripts/run.sh --demo   the same on a demo shop (3 000 materials, 300 clients, a year of
#                                sales) kept apart from any real one: its application folder is
#                                build/demo, its instance folder build/demo/instance. The shop is
#                                made on the first run; delete build/demo for a fresh one.
#   bash scripts/run.sh --server [--demo] [--counter N]
#                                the program as counter N (1 by default) of a shop on a PostgreSQL
#                                server of its own in build/pg/server, made on first use and
#                                reached only through a Unix socket in that folder (no TCP). The
#                                shop is database "quarvel" (an empty shop), or "quarvel_demo" with
#                                --demo (a demo shop made as above and moved onto the server).
#                                Each counter has its own folders in build/pg/counter-N; start
#                                --counter 2 while counter 1 runs to sell from the same shop.
#                                Delete build/pg for a fresh server.
set -euo pipefail
cd "$(dirname "$0")/.."
# The program shows money and dates in the system's formats; a machine left on the C locale
# (fresh containers, CI images) would show "21 Dec 2026" and "8,127.56" at a Russian counter.
russian_formats() {
  case "$(locale 2>/dev/null | sed -n 's/^LC_NUMERIC="\{0,1\}\([^"]*\)"\{0,1\}$/\1/p')" in
    ""|C|POSIX|C.UTF-8|C.utf8) export LC_ALL=ru_RU.UTF-8 ;;
  esac
}
demo=0
server=0
counter=1
while [ $# -gt 0 ]; do
  case "$1" in
    --demo) demo=1; shift ;;
    --server) server=1; shift ;;
    --counter)
      [ $# -ge 2 ] || { echo "run.sh: --counter wants a number" >&2; exit 2; }
      counter=$2
      shift 2
      ;;
    *) break ;;
  esac
done
case "$counter" in
  ''|*[!0-9]*|0) echo "run.sh: the counter is a number from 1" >&2; exit 2 ;;
esac
if [ "$server" -eq 0 ] && [ "$counter" -ne 1 ]; then
  echo "run.sh: --counter goes with --server (a shop file has one counter here)" >&2
  exit 2
fi
bash scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF
if [ "$server" -eq 1 ]; then
  exec bash scripts/pg-local-server.sh "$demo" "$counter" "$@"
fi
if [ "$demo" -eq 0 ]; then
  cmake --build build/release --target Quarvel
  russian_formats
  exec build/release/bin/Quarvel "$@"
fi
cmake --build build/release --target Quarvel qv_make_shop
home="$PWD/build/demo"
if [ ! -f "$home/DB_QUARVEL.mdf" ]; then
  # A new demo shop gets a new instance: the first start then attaches the file it finds in its
  # application folder, as on a machine that never had a shop.
  rm -rf "$home/instance"
  mkdir -p "$home"
  rm -f "$home/DB_QUARVEL.mdf.part" "$home/DB_QUARVEL.mdf.part-wal" "$home/DB_QUARVEL.mdf.part-shm"
  build/release/bin/qv_make_shop --demo "$home/DB_QUARVEL.mdf.part"
  mv "$home/DB_QUARVEL.mdf.part" "$home/DB_QUARVEL.mdf"
fi
export QUARVEL_HOME="$home" QUARVEL_INSTANCE_DIR="$home/instance"
russian_formats
exec build/release/bin/Quarvel "$@"
