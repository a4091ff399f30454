#!/usr/bin/env bash
# One end-to-end scenario: the program in a real window under a private Xvfb, against the local
# deployment, clicked through as a person would. Pictures of the screens stay in WORK/screens.
#   walk.sh SCENARIO PROGRAM SERVICE WORK WINDOW
# SCENARIO: happy | second_instance | download_error | no_update; WINDOW: real, or none to skip.
# shellcheck disable=SC2086  # points are "X Y" pairs, split on purpose
set -uo pipefail
scenario=$1 program=$2 service=$3 work=$4 window=$5
. "$(cd "$(dirname "$0")/../.." && pwd)/scripts/demo/lib.sh"
shots=$work/screens

skip() { echo "SKIP: $*"; exit 77; }
fail() {
  say_fail "$*"
  [ -n "${DISPLAY:-}" ] && import -silent -window root "$shots/failure.png" 2>/dev/null
  echo "pictures: $shots; program output: $work/program.log; service: $work/service" >&2
  exit 1
}

[ "$window" = real ] || skip "the program is built without its real window"
for tool in Xvfb xdotool xmessage import convert fc-match; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
demo_font_check || exit 1

programs=()
cleanup() {
  local p
  for p in "${programs[@]}"; do kill "$p" 2>/dev/null; done
  [ -n "${DEMO_SERVICE_PID:-}" ] && kill "$DEMO_SERVICE_PID" 2>/dev/null
  [ -n "${DEMO_XVFB_PID:-}" ] && kill "$DEMO_XVFB_PID" 2>/dev/null
  wait 2>/dev/null
}
trap cleanup EXIT

# Every file of the run (temporary, runtime, the X server's fifo) stays in the working folder.
demo_prepare "$service" "$work" || fail "cannot prepare $work"
. "$work/env.sh"
unset ENGINE_BACKEND WAYLAND_DISPLAY
demo_serve "$service" "$work" 0 || fail "the service did not start"
export TAVRENA_E2E_PORT=$DEMO_PORT
x_start || fail "Xvfb did not start"

# start_program: the program in the background; its pid in $program_pid.
start_program() {
  "$program" >>"$work/program.log" 2>&1 &
  program_pid=$!
  programs+=("$program_pid")
}

# expect_lines WHAT FILE LINE...: the file holds exactly these lines, in this order.
expect_lines() {
  local what=$1 file=$2
  shift 2
  [ "$(cat "$file" 2>/dev/null)" = "$(printf '%s\n' "$@")" ] ||
    fail "$what: expected [$*], got [$(tr '\n' ' ' <"$file" 2>/dev/null)]"
}

# requests TARGET: how many requests of that target the service recorded, with their statuses.
requests() {
  grep -o "\"target\":\"$1\",\"status\":[0-9]*" "$work/service/requests.log" 2>/dev/null | sed 's/.*://' | tr '\n' ' '
}

case $scenario in
happy)
  # A slower download than the demo's, so a busy machine still samples the bar moving.
  demo_control "$work" download_seconds=8
  start_program
  id=$(x_window 60) || fail "no window"
  demo_walk "$id" "$shots" || fail "the walk stopped"
  wait_exit "$program_pid" 20
  code=$?
  [ "$code" -eq 0 ] || fail "Finish: exit code $code, expected 0"
  installer_args=("$work"/tmp/tqu*.args)
  [ ${#installer_args[@]} -eq 1 ] || fail "the installer double ran ${#installer_args[@]} times"
  expect_lines "installer arguments" "${installer_args[0]}" --demo --do-not-launch-chrome --enable-autorun
  expect_lines "updater arguments" "$work/updater/tavrena-updater.args" --install
  sort "$work/service/events.log" >"$work/events.sorted"
  expect_lines "usage events" "$work/events.sorted" check download execute execute_updater_install verify
  [ "$(requests /api/v1/install)" = "200 " ] || fail "checks: $(requests /api/v1/install)"
  [ "$(requests /tavrena-installer.exe)" = "200 " ] || fail "downloads: $(requests /tavrena-installer.exe)"
  info=$(grep -h '"install_info"' "$work/user/win32-registry/HKEY_CURRENT_USER.reg" 2>/dev/null)
  for key in device_id.*demo-device-0001 install_ts is_auto_run auto_update search session_id; do
    grep -q "$key" <<<"$info" || fail "install_info without $key: $info"
  done
  ;;

second_instance)
  start_program
  first=$program_pid
  id=$(x_window 60) || fail "no window"
  x_wait "$id" 60 "$shots/01-welcome.png" "Welcome's button" button $PRIMARY >/dev/null || fail "no Welcome"
  # Another program's window over it, as when the user went on with something else.
  eval "$(xdotool getwindowgeometry --shell "$id" | grep -E "^(X|Y)=")"
  xmessage -geometry "${DEMO_W}x${DEMO_H}+$X+$Y" "another program" &
  programs+=("$!")
  for i in $(seq 50); do
    x_shot "$id" "$shots/02-covered.png"
    button "$shots/02-covered.png" $PRIMARY >/dev/null || break
    sleep 0.2
  done
  ! button "$shots/02-covered.png" $PRIMARY >/dev/null || fail "the first window could not be covered"
  start_program
  wait_exit "$program_pid" 30
  code=$?
  [ "$code" -eq 1 ] || fail "second instance: exit code $code, expected 1"
  x_wait "$id" 10 "$shots/03-brought-up.png" "Welcome's button" button $PRIMARY >/dev/null ||
    fail "the first window was not brought up"
  [ "$(xdotool search --onlyvisible --class H-SMILE-FRAME | wc -l)" -eq 1 ] || fail "more than one window shows"
  kill -0 "$first" || fail "the first instance ended"
  ;;

download_error)
  demo_control "$work" check=ok download=fail
  export TAVRENA_TIME_SCALE=0.1  # six attempts with their waits in about 11 s
  start_program
  id=$(x_window 60) || fail "no window"
  walk_to_install "$id" "$shots" || fail "the walk stopped"
  x_wait "$id" 90 "$shots/07-error.png" "Error's icon" icon $ERROR || fail "no Error"
  at=$(x_wait "$id" 5 "$shots/07-error.png" "Error's button" button $PRIMARY) || fail "Error without its button"
  [ "$(requests /tavrena-installer.exe)" = "404 404 404 404 404 404 " ] ||
    fail "downloads: $(requests /tavrena-installer.exe)"
  [ "$(grep -c . "$work/service/events.log")" -eq 7 ] && [ "$(grep -c '^download_failed$' "$work/service/events.log")" -eq 6 ] ||
    fail "events: $(tr '\n' ' ' <"$work/service/events.log")"

  # Try again: a new Install screen, the bar back at 0, and the road from the check on.
  demo_control "$work" check=ok download=ok download_seconds=2
  x_click "$id" $at
  x_wait "$id" 20 "$shots/08-install-again.png" "a disabled button" button $DISABLED >/dev/null ||
    fail "Try again did not show Install"
  fill=$(bar_fill "$shots/08-install-again.png")
  [ "$fill" = 0 ] || fail "the new Install screen starts with a bar filled ${fill:-nowhere}"
  watch_install "$id" "$shots" 60 >/dev/null || fail "the second road never ended"
  x_wait "$id" 5 "$shots/09-success.png" "Success's icon" icon $SUCCESS || fail "no Success after Try again"
  [ "$(requests /api/v1/install)" = "200 200 " ] || fail "checks: $(requests /api/v1/install)"
  at=$(x_wait "$id" 5 "$shots/09-success.png" "Success's button" button $PRIMARY) || fail "Success without its button"
  x_click "$id" $at
  wait_exit "$program_pid" 20
  code=$?
  [ "$code" -eq 0 ] || fail "Finish: exit code $code, expected 0"
  ;;

no_update)
  demo_control "$work" check=none
  start_program
  id=$(x_window 60) || fail "no window"
  walk_to_install "$id" "$shots" || fail "the walk stopped"
  # The service has nothing to install: the screen stays as it is, the bar at 0.
  for i in $(seq 20); do [ -n "$(requests /api/v1/install)" ] && break; sleep 0.2; done
  sleep 3
  x_shot "$id" "$shots/06-nothing-to-install.png"
  button "$shots/06-nothing-to-install.png" $DISABLED >/dev/null || fail "Install's button changed"
  fill=$(bar_fill "$shots/06-nothing-to-install.png")
  [ -n "$fill" ] || fail "the bar is gone"
  [ "$fill" -eq 0 ] || fail "the bar moved"
  [ "$(requests /api/v1/install)" = "204 " ] || fail "checks: $(requests /api/v1/install)"
  [ -z "$(requests /tavrena-installer.exe)" ] || fail "a download started"
  [ ! -s "$work/service/events.log" ] || fail "events: $(tr '\n' ' ' <"$work/service/events.log")"
  kill -0 "$program_pid" || fail "the program ended"
  ;;

*)
  fail "no scenario $scenario"
  ;;
esac
echo "PASS: $scenario (pictures in $shots)"
