#!/usr/bin/env bash
# Installs every Debian package the program, its tests and benchmarks need.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
PKGS=(
  build-essential cmake ninja-build pkg-config clang-format
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools qt6-translations-l10n
  qt6-l10n-tools libqt6sql6-sqlite libgl-dev
  libsqlite3-dev libqrencode-dev libxlsxwriter-dev libzip-dev nlohmann-json3-dev
  libcups2-dev
  libgtest-dev libbenchmark-dev
  fonts-liberation fonts-dejavu-core locales xvfb xauth
  poppler-utils zbar-tools sqlite3
  libpq-dev postgresql-15 postgresql-client-15
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
# The shop works in Russian; tests set ru_RU themselves and need the locale to exist.
if ! locale -a 2>/dev/null | grep -qi '^ru_RU\.utf8$'; then
  if [ -f /etc/locale.gen ]; then
    $SUDO sed -i 's/^# *ru_RU.UTF-8 UTF-8/ru_RU.UTF-8 UTF-8/' /etc/locale.gen
    grep -q '^ru_RU.UTF-8 UTF-8' /etc/locale.gen || echo 'ru_RU.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
    $SUDO locale-gen >/dev/null
  fi
fi
