#!/usr/bin/env bash
# Installs what is needed, builds the program and starts it. The first start creates a fresh
# shop database beside the executable.
#
#   bash scripts/run.sh --demo   the same on a demo shop (3 000 materials, 300 clients, a year of
#                                sales) kept apart from any real one: its application folder is
#                                build/demo, its instance folder build/demo/instance. The shop is
#                                made on the first run; delete build/demo for a fresh one.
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
if [ "${1:-}" = "--demo" ]; then
  demo=1
  shift
fi
bash scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF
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
