#!/usr/bin/env bash
# The local deployment: builds the installer for update hosts on loopback addresses (build-demo/),
# makes a working folder (test CA, signed installer double, updater double, registry, temporary
# folder), starts the update service and download host on loopback, and runs the installer.
# Without a display it runs under Xvfb, walks the screens and saves a picture of each.
#   DEMO_WORK  the working folder (default: demo-work/ in the repository)
#   DEMO_PORT  the port of the update service and the download host (default 8443)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
work=${DEMO_WORK:-$top/demo-work}
port=${DEMO_PORT:-8443}
build=$top/build-demo
. "$top/scripts/demo/lib.sh"

"$top/scripts/install-deps.sh"
demo_font_check || exit 1
cmake -S "$top" -B "$build" -G Ninja -DTAVRENA_UPDATE_HOST1=127.0.0.1 -DTAVRENA_UPDATE_HOST2=127.0.0.2 \
  -DTAVRENA_UPDATE_HOST3=127.0.0.3 -DTAVRENA_UPDATE_PORT="$port"
cmake --build "$build" -j "$("$top/scripts/build-jobs.sh")" --target tavrena-installer tavrena-demo-service
program=$build/app/tavrena-installer
service=$build/tools/tavrena-demo-service

demo_prepare "$service" "$work"
demo_serve "$service" "$work" "$port"
cleanup() {
  [ -n "${DEMO_SERVICE_PID:-}" ] && kill "$DEMO_SERVICE_PID" 2>/dev/null
  [ -n "${DEMO_XVFB_PID:-}" ] && kill "$DEMO_XVFB_PID" 2>/dev/null
  true
}
trap cleanup EXIT
echo "update service on https://127.0.0.1-3:$port, download host on https://127.0.0.4:$port ($work/service)"

# The program's registry, temporary folder, runtime folder and trusted roots live in the working folder.
. "$work/env.sh"
unset ENGINE_BACKEND WAYLAND_DISPLAY

status=0
if [ -n "${DISPLAY:-}" ]; then
  echo "running the installer: walk through its screens; Finish closes it"
  "$program" || status=$?
else
  x_start || { echo "Xvfb did not start" >&2; exit 1; }
  echo "no display: running the installer under Xvfb ($DISPLAY) and walking its screens"
  "$program" >"$work/program.log" 2>&1 &
  pid=$!
  if id=$(x_window 60) && demo_walk "$id" "$work/screens"; then
    wait_exit "$pid" 20 || status=$?
  else
    import -silent -window root "$work/screens/last.png" 2>/dev/null || true
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    status=1
  fi
  echo "== pictures of each screen in $work/screens:"
  ls "$work/screens" | sed 's/^/   /'
fi
echo "== the installer exited with $status"
demo_report "$work"
exit "$status"
