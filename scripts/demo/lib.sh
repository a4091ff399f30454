# Shared by scripts/demo.sh and the end-to-end tests: the local deployment's working folder and
# service, a private X server, and the window of the installer as a person sees and clicks it.
# Source it; every function reports failure through its exit status.
# shellcheck disable=SC2034,SC2086  # the scripts that source it read these names; probes are "X Y" split on purpose

# The page's layout: a 700 by 480 client area whose footer (90 high) centres the one button.
DEMO_W=700
DEMO_H=480
DEMO_BUTTON_X=350
DEMO_BUTTON_Y=435

# demo_prepare SERVICE WORK: a fresh working folder (a folder of ours is replaced, anything else refused).
demo_prepare() {
  local service=$1 work=$2
  if [ -e "$work" ]; then
    [ -e "$work/.tavrena-demo" ] || { echo "$work exists and is not a demo working folder" >&2; return 1; }
    rm -rf "$work"
  fi
  mkdir -p "$work" && touch "$work/.tavrena-demo"
  "$service" prepare "$work"
}

# demo_serve SERVICE WORK PORT: starts the update service and download host; DEMO_SERVICE_PID.
demo_serve() {
  local service=$1 work=$2 port=$3 i
  "$service" serve "$work" "$port" >"$work/service/out.log" 2>&1 &
  DEMO_SERVICE_PID=$!
  for i in $(seq 100); do
    [ -e "$work/service/ready" ] && return 0
    kill -0 "$DEMO_SERVICE_PID" 2>/dev/null || break
    sleep 0.1
  done
  cat "$work/service/out.log" >&2
  return 1
}

# demo_control WORK KEY=VALUE...: changes how the service answers from the next request on.
demo_control() {
  local work=$1
  shift
  printf '%s\n' "$@" >"$work/service/control.new" && mv "$work/service/control.new" "$work/service/control"
}

# x_start: a private X server for this run; sets DISPLAY and DEMO_XVFB_PID.
x_start() {
  local fifo display
  fifo=$(mktemp -u) && mkfifo "$fifo" || return 1
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  DEMO_XVFB_PID=$!
  read -r -t 20 display <"$fifo"
  rm -f "$fifo"
  [ -n "$display" ] || return 1
  export DISPLAY=":$display"
}

# x_window [SECONDS]: the id of the visible frame window of the installer, waiting for it.
x_window() {
  local limit=${1:-30} i id
  for i in $(seq $((limit * 10))); do
    id=$(xdotool search --onlyvisible --class H-SMILE-FRAME 2>/dev/null | head -n1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

# x_click ID X Y: a click at a point of the client area, the pointer then moved off the window
# so that nothing stays drawn as under the pointer.
x_click() {
  xdotool mousemove --window "$1" "$2" "$3" sleep 0.1 click 1 sleep 0.1 mousemove 0 0
}

# x_shot ID FILE: a picture of the window's client area.
x_shot() {
  local X Y WIDTH HEIGHT
  eval "$(xdotool getwindowgeometry --shell "$1" | grep -E '^(X|Y|WIDTH|HEIGHT)=')"
  import -silent -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$2"
}

# px FILE X Y: the colour of one pixel as six hexadecimal digits.
px() {
  convert "$1" -format "%[hex:u.p{$2,$3}]" info: 2>/dev/null | cut -c1-6 | tr 'a-f' 'A-F'
}

# near HEX HEX [TOLERANCE]: whether two colours differ by at most TOLERANCE in each channel.
near() {
  local a=$1 b=$2 t=${3:-24} i da db
  for i in 0 2 4; do
    da=$((16#${a:i:2})) db=$((16#${b:i:2}))
    [ $((da > db ? da - db : db - da)) -le "$t" ] || return 1
  done
}

# x_wait_colour ID X Y HEX SECONDS FILE: waits until that point of the window shows the colour;
# FILE keeps the last picture taken.
x_wait_colour() {
  local id=$1 x=$2 y=$3 want=$4 limit=$5 file=$6 i
  for i in $(seq $((limit * 4))); do
    x_shot "$id" "$file" 2>/dev/null && near "$(px "$file" "$x" "$y")" "$want" && return 0
    sleep 0.25
  done
  echo "waited ${limit}s for #$want at $x,$y; saw #$(px "$file" "$x" "$y")" >&2
  return 1
}

# count_colour FILE X Y WIDTH HEX: how many pixels of the row from X,Y on show the colour.
count_colour() {
  convert "$1" -crop "${4}x1+${2}+${3}" +repage txt:- 2>/dev/null | grep -ci "#$5"
}

# demo_report WORK: what the service, the installer double, the updater double and the registry saw.
demo_report() {
  local work=$1 f
  echo "== usage events the service received"
  sed 's/^/   /' "$work/service/events.log" 2>/dev/null || echo "   (none)"
  echo "== requests ($work/service/requests.log)"
  sed -E 's|^\{"host":"([^"]*)","method":"([^"]*)","target":"([^"]*)","status":([0-9]+).*|   \2 https://\1\3 -> \4|' \
    "$work/service/requests.log" 2>/dev/null
  for f in "$work"/tmp/*.args; do
    [ -e "$f" ] || continue
    echo "== the installer double was run as: $(basename "${f%.args}") $(tr '\n' ' ' <"$f")"
  done
  [ -e "$work/updater/tavrena-updater.args" ] &&
    echo "== the updater double was run as: tavrena-updater $(tr '\n' ' ' <"$work/updater/tavrena-updater.args")"
  echo "== install_info in the user's registry"
  grep -h "\"install_info\"" "$work"/user/win32-registry/*.reg 2>/dev/null |
    sed -e 's/\\[rnt]//g' -e 's/\\"/"/g' -e 's/^/   /' || echo "   (none)"
}

# Where the screens can be told apart, in client coordinates, and their colours.
PRIMARY=4285F4      # an enabled button
DISABLED=B3B3B3     # Install's button
BAR=F7931A          # the progress bar's fill
TRACK=EBEBEB        # the progress bar's track
SUCCESS=37CC33      # Success's icon
ERROR=F74249        # Error's icon
BORDER=D6D6D6       # the framed main area of Terms and Options
BUTTON_PROBE="215 432"   # inside the button, clear of its label
FRAME_PROBE="20 200"     # the left border of a framed main area (Welcome has none)
ICON_PROBE="350 118"     # the top of the Success and Error icons, clear of tick and cross
START_AFTER_BOX="47 298" # Options' fourth checkbox, "Start Tavrena Browser after installation"
BAR_ROW="100 240 500"    # the progress bar: left, row, width

# fail MESSAGE: says what went wrong; the caller returns.
say_fail() { echo "FAIL: $*" >&2; }

# walk_to_install ID SHOTS: Welcome, Terms, Options (the fourth box unticked), Continue; ends on Install.
walk_to_install() {
  local id=$1 shots=$2
  x_wait_colour "$id" $BUTTON_PROBE $PRIMARY 60 "$shots/01-welcome.png" || { say_fail "no Welcome"; return 1; }
  near "$(px "$shots/01-welcome.png" $FRAME_PROBE)" FFFFFF || { say_fail "Welcome has a frame"; return 1; }
  x_click "$id" $DEMO_BUTTON_X $DEMO_BUTTON_Y
  x_wait_colour "$id" $FRAME_PROBE $BORDER 20 "$shots/02-terms.png" || { say_fail "no Terms"; return 1; }
  x_wait_colour "$id" $BUTTON_PROBE $PRIMARY 10 "$shots/02-terms.png" || { say_fail "Terms without its button"; return 1; }
  x_click "$id" $DEMO_BUTTON_X $DEMO_BUTTON_Y
  x_wait_colour "$id" $START_AFTER_BOX $PRIMARY 20 "$shots/03-options.png" || { say_fail "no Options"; return 1; }
  x_click "$id" $START_AFTER_BOX
  x_wait_colour "$id" $START_AFTER_BOX FFFFFF 10 "$shots/04-options-changed.png" || { say_fail "the box stayed ticked"; return 1; }
  x_click "$id" $DEMO_BUTTON_X $DEMO_BUTTON_Y
  x_wait_colour "$id" $BUTTON_PROBE $DISABLED 20 "$shots/05-install.png" || { say_fail "no Install"; return 1; }
}

# bar_fill FILE: how many pixels of the progress bar are filled.
bar_fill() {
  count_colour "$1" $BAR_ROW $BAR
}

# watch_install ID SHOTS SECONDS: watches Install until Success or Error shows; keeps a picture of
# the bar half-way in SHOTS/05-progress.png and prints the fill widths seen, one a line.
watch_install() {
  local id=$1 shots=$2 limit=$3 shot="$2/.watch.png" i fill icon
  for i in $(seq $((limit * 4))); do
    x_shot "$id" "$shot" 2>/dev/null || continue
    icon=$(px "$shot" $ICON_PROBE)
    if near "$icon" $SUCCESS || near "$icon" $ERROR; then
      rm -f "$shot"
      return 0
    fi
    fill=$(bar_fill "$shot")
    echo "$fill"
    [ ! -e "$shots/05-progress.png" ] && [ "$fill" -ge 150 ] && [ "$fill" -le 400 ] && cp "$shot" "$shots/05-progress.png"
    sleep 0.25
  done
  rm -f "$shot"
  return 1
}

# demo_walk ID SHOTS: the whole road as a person walks it, up to the click on Finish.
demo_walk() {
  local id=$1 shots=$2 fills
  walk_to_install "$id" "$shots" || return 1
  fills=$(watch_install "$id" "$shots" 60) || { say_fail "Install never ended"; return 1; }
  echo "progress bar fill (px of 500): $(echo $fills | tr ' ' ',')"
  [ "$(printf '%s\n' $fills | sort -un | awk '$1 > 0' | wc -l)" -ge 2 ] || { say_fail "the bar did not move"; return 1; }
  x_wait_colour "$id" $ICON_PROBE $SUCCESS 5 "$shots/06-success.png" || { say_fail "no Success"; return 1; }
  x_wait_colour "$id" $BUTTON_PROBE $PRIMARY 5 "$shots/06-success.png" || { say_fail "Success without its button"; return 1; }
  x_click "$id" $DEMO_BUTTON_X $DEMO_BUTTON_Y
}

# wait_exit PID SECONDS: the exit code of our child, or 124 when it had to be killed.
wait_exit() {
  local pid=$1 limit=$2 i
  for i in $(seq $((limit * 10))); do
    kill -0 "$pid" 2>/dev/null || { wait "$pid"; return $?; }
    sleep 0.1
  done
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  return 124
}
