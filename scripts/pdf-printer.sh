#!/usr/bin/env bash
# A print queue "PDF" that writes every job as a PDF file (cups-pdf: into the folder "Out" of
# /etc/cups/cups-pdf.conf, by default PDF in the printing account's home as the password
# database gives it), for a machine without a printer and for the report tests that print to a
# real queue. Starts the print server when none runs (machines without a service manager);
# exits non-zero when the queue cannot be made.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
missing=()
for p in cups printer-driver-cups-pdf; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
# `lpstat -r` exits 0 whether or not the scheduler runs: only its text tells.
scheduler_running() { LC_ALL=C lpstat -r 2>/dev/null | grep -q 'scheduler is running'; }
if ! scheduler_running; then
  $SUDO cupsd
  for _ in $(seq 1 100); do scheduler_running && break; sleep 0.1; done
fi
if ! scheduler_running; then
  echo "pdf-printer: the print server (cupsd) does not run and could not be started" >&2
  exit 1
fi
if ! lpstat -v PDF >/dev/null 2>&1; then
  $SUDO lpadmin -p PDF -v cups-pdf:/ -E -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd
fi
if ! LC_ALL=C lpstat -v PDF | grep -q 'cups-pdf:'; then
  echo "pdf-printer: the queue PDF could not be made" >&2
  exit 1
fi
lpstat -v PDF
