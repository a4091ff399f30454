# Shared by scripts/demo.sh and the end-to-end tests: the local deployment's working folder and
# service, a private X server, and the window of the installer as a person sees and clicks it.
# Source it; every function reports failure through its exit status.
# shellcheck shell=bash disable=SC2034,SC2086  # the scripts that source it read these names; points are "X Y" split on purpose

# The page's layout: a 700 by 480 client area under a header 70 high, above a footer 90 high that
# centres the one button; the checkboxes of Options stand in one column. Everything else (where a
# label wraps, where the bar or a box is) is found on the screen, as a person's eye finds it.
DEMO_W=700
DEMO_H=480
DEMO_HEADER=70
DEMO_FOOTER=90
DEMO_BOX_X=41  # the left edge of the checkboxes

# demo_font_check: the pages are designed for Arial's metrics; another font wraps their labels.
demo_font_check() {
  local family
  family=$(fc-match -f '%{family}' Arial 2>/dev/null)
  case $family in
  *"Liberation Sans"*) return 0 ;;
  esac
  echo "Arial resolves to '${family:-nothing}', not Liberation Sans: install fonts-liberation (scripts/install-deps.sh)" >&2
  return 1
}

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

# demo_serve SERVICE WORK PORT: starts the update service and download host on that port (0: a
# free one); sets DEMO_SERVICE_PID and DEMO_PORT.
demo_serve() {
  local service=$1 work=$2 port=$3 i
  "$service" serve "$work" "$port" >"$work/service/out.log" 2>&1 &
  DEMO_SERVICE_PID=$!
  for i in $(seq 100); do
    if [ -e "$work/service/ready" ]; then
      DEMO_PORT=$(cat "$work/service/ready")
      return 0
    fi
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

# pixels FILE X Y WIDTH HEIGHT: the pixels of a column (WIDTH 1) or a row (HEIGHT 1) of a picture.
pixels() {
  convert "$1" -crop "${4}x${5}+${2}+${3}" +repage -depth 8 txt:- 2>/dev/null
}

# runs_of START HEX[,HEX...]: the runs of pixels near any of the colours in the column or row that
# pixels printed (read from standard input, it started at START), one "first last" a line in
# window coordinates. Gaps of a few pixels (a tick, a letter's stroke) do not end a run.
runs_of() {
  awk -v base="$1" -v colours="$2" -v tol=12 -v gap=3 '
    function channel(hex, i) { return index("0123456789ABCDEF", substr(hex, i, 1)) * 16 - 16 + index("0123456789ABCDEF", substr(hex, i + 1, 1)) - 1 }
    function off(a, b) { return a > b ? a - b : b - a }
    BEGIN {
      n = split(toupper(colours), want, ",")
      for (i = 1; i <= n; i++) { R[i] = channel(want[i], 1); G[i] = channel(want[i], 3); B[i] = channel(want[i], 5) }
      first = -1
    }
    /^[0-9]/ {
      split($1, at, /[,:]/)
      p = base + at[1] + at[2]  # one of them is 0
      gsub(/[()]/, "", $2); split($2, c, ",")
      hit = 0
      for (i = 1; i <= n; i++) if (off(c[1], R[i]) <= tol && off(c[2], G[i]) <= tol && off(c[3], B[i]) <= tol) hit = 1
      if (!hit) next
      if (first >= 0 && p - last > gap + 1) { print first, last; first = -1 }
      if (first < 0) first = p
      last = p
    }
    END { if (first >= 0) print first, last }'
}

# runs FILE X Y WIDTH HEIGHT HEX[,HEX...]: runs_of in one column or row of a picture.
runs() {
  pixels "$1" "$2" "$3" "$4" "$5" | runs_of $(($4 > $5 ? $2 : $3)) "$6"
}

# column_runs FILE X HEX[,HEX...] [MIN]: the runs of at least MIN pixels (default 1) down a column
# of the main area, between header and footer.
column_runs() {
  runs "$1" "$2" $DEMO_HEADER 1 $((DEMO_H - DEMO_HEADER - DEMO_FOOTER)) "$3" | awk -v min="${4:-1}" '$2 - $1 + 1 >= min'
}

# Screen tests, each on a picture FILE; they print what they found and fail when it is not there.

# button FILE HEX: the centre "X Y" of the footer's button when it shows in that colour.
button() {
  local file=$1 colour=$2 top bottom left right
  read -r top bottom < <(runs "$file" $((DEMO_W / 2)) $((DEMO_H - DEMO_FOOTER)) 1 $DEMO_FOOTER "$colour" |
    awk 'NR == 1 { top = $1 } { bottom = $2 } END { if (NR) print top, bottom }')
  [ -n "${top:-}" ] && [ $((bottom - top)) -ge 20 ] || return 1
  read -r left right < <(runs "$file" 0 $((top + 2)) $DEMO_W 1 "$colour" | awk '$2 - $1 >= 100 { print $1, $2; exit }')
  [ -n "${left:-}" ] || return 1
  echo "$(((left + right) / 2)) $(((top + bottom) / 2))"
}

# framed FILE: the main area is framed (Terms, Options): its border runs down the left margin.
framed() {
  runs "$1" 0 $((DEMO_H / 2)) $((DEMO_W / 10)) 1 $BORDER | grep -q .
}

# checkbox FILE N ticked|clear: the centre "X Y" of the Nth checkbox, counted by its outline down
# the checkbox column, when it is in that state.
checkbox() {
  local file=$1 n=$2 state=$3 y
  y=$(column_runs "$file" $DEMO_BOX_X $OUTLINE 8 | awk -v n="$n" '$2 - $1 <= 20 && ++seen == n { print int(($1 + $2) / 2) }')
  [ -n "$y" ] || return 1
  if runs "$file" $((DEMO_BOX_X + 3)) "$y" 1 1 $PRIMARY | grep -q .; then
    [ "$state" = ticked ] || return 1
  else
    [ "$state" = clear ] || return 1
  fi
  echo "$((DEMO_BOX_X + 6)) $y"
}

# icon FILE HEX[,HEX]: the Success or Error icon shows in that colour, centred above the footer.
icon() {
  column_runs "$1" $((DEMO_W / 2)) "$2" 10 | grep -q .
}

# bar FILE: the progress bar as "FILLED WIDTH" pixels: a thin run of track or fill down the middle
# column whose row holds one long run of them. Its label stands above it, so the search goes upwards.
bar() {
  local file=$1 top bottom row line left right
  while read -r top bottom; do
    row=$(((top + bottom) / 2))
    line=$(pixels "$file" 0 "$row" $DEMO_W 1)
    read -r left right < <(runs_of 0 "$TRACK,$BAR" <<<"$line" | awk '$2 - $1 >= 100 { print; exit }')
    [ -n "${left:-}" ] || continue
    runs_of 0 $BAR <<<"$line" | awk -v left="$left" -v right="$right" '
      $2 >= left && $1 <= right { filled += ($2 < right ? $2 : right) - ($1 > left ? $1 : left) + 1 }
      END { print filled + 0, right - left + 1 }'
    return 0
  done < <(column_runs "$file" $((DEMO_W / 2)) "$TRACK,$BAR" 2 | awk '$2 - $1 <= 20' | tac)
  return 1
}

# bar_fill FILE: how many pixels of the progress bar are filled (nothing when there is no bar).
bar_fill() {
  bar "$1" | cut -d' ' -f1
}

# x_wait ID SECONDS FILE WHAT TEST [ARGS...]: takes pictures of the window into FILE until
# `TEST FILE ARGS...` passes, and prints what it printed.
x_wait() {
  local id=$1 limit=$2 file=$3 what=$4 end=$((SECONDS + $2))
  shift 4
  while :; do
    x_shot "$id" "$file" 2>/dev/null && "$1" "$file" "${@:2}" && return 0
    [ "$SECONDS" -lt "$end" ] || break
    sleep 0.25
  done
  echo "waited ${limit}s for $what" >&2
  return 1
}

# demo_report WORK: what the service, the installer double, the updater double and the registry saw.
demo_report() {
  local work=$1 f
  echo "== usage events the service received"
  report_lines 's/^/   /' "$(cat "$work/service/events.log" 2>/dev/null)"
  echo "== requests ($work/service/requests.log)"
  report_lines 's|^\{"host":"([^"]*)","method":"([^"]*)","target":"([^"]*)","status":([0-9]+).*|   \2 https://\1\3 -> \4|' \
    "$(cat "$work/service/requests.log" 2>/dev/null)"
  for f in "$work"/tmp/*.args; do
    [ -e "$f" ] || continue
    echo "== the installer double was run as: $(basename "${f%.args}") $(tr '\n' ' ' <"$f")"
  done
  if [ -e "$work/updater/tavrena-updater.args" ]; then
    echo "== the updater double was run as: tavrena-updater $(tr '\n' ' ' <"$work/updater/tavrena-updater.args")"
  fi
  echo "== install_info in the user's registry"
  report_lines 's/\\[rnt]//g; s/\\"/"/g; s/^/   /' "$(grep -h '"install_info"' "$work"/user/win32-registry/*.reg 2>/dev/null)"
}

# report_lines SED-SCRIPT TEXT: the text's lines through sed, or "(none)" when there are none.
report_lines() {
  if [ -n "$2" ]; then
    sed -E "$1" <<<"$2"
  else
    echo "   (none)"
  fi
}

# The screens' colours.
PRIMARY=4285F4      # an enabled button, a ticked checkbox
DISABLED=B3B3B3     # Install's button
BAR=F7931A          # the progress bar's fill
TRACK=EBEBEB        # the progress bar's track
SUCCESS=37CC33      # Success's icon
ERROR=F74249        # Error's icon
BORDER=D6D6D6       # the framed main area of Terms and Options
OUTLINE=B3B3B3      # a checkbox's outline, ticked or not

# fail MESSAGE: says what went wrong; the caller returns.
say_fail() { echo "FAIL: $*" >&2; }

# walk_to_install ID SHOTS: Welcome, Terms, Options (the fourth box unticked), Continue; ends on Install.
walk_to_install() {
  local id=$1 shots=$2 at
  at=$(x_wait "$id" 60 "$shots/01-welcome.png" "Welcome's button" button $PRIMARY) || { say_fail "no Welcome"; return 1; }
  ! framed "$shots/01-welcome.png" || { say_fail "Welcome has a frame"; return 1; }
  x_click "$id" $at
  x_wait "$id" 20 "$shots/02-terms.png" "a framed page" framed || { say_fail "no Terms"; return 1; }
  at=$(x_wait "$id" 10 "$shots/02-terms.png" "Terms' button" button $PRIMARY) || { say_fail "Terms without its button"; return 1; }
  x_click "$id" $at
  at=$(x_wait "$id" 20 "$shots/03-options.png" "a fourth checkbox, ticked" checkbox 4 ticked) || { say_fail "no Options"; return 1; }
  x_click "$id" $at
  x_wait "$id" 10 "$shots/04-options-changed.png" "the fourth checkbox to clear" checkbox 4 clear >/dev/null ||
    { say_fail "the box stayed ticked"; return 1; }
  at=$(button "$shots/04-options-changed.png" $PRIMARY) || { say_fail "Options without its button"; return 1; }
  x_click "$id" $at
  x_wait "$id" 20 "$shots/05-install.png" "a disabled button" button $DISABLED >/dev/null || { say_fail "no Install"; return 1; }
}

# watch_install ID SHOTS SECONDS: watches Install until Success or Error shows; keeps a picture of
# the bar half-way in SHOTS/05-progress.png and prints the fill widths seen, one a line.
watch_install() {
  local id=$1 shots=$2 limit=$3 shot="$2/.watch.png" i fill width
  for i in $(seq $((limit * 4))); do
    x_shot "$id" "$shot" 2>/dev/null || continue
    if icon "$shot" "$SUCCESS,$ERROR"; then
      rm -f "$shot"
      return 0
    fi
    read -r fill width < <(bar "$shot" || echo 0 0)
    echo "$fill"
    [ ! -e "$shots/05-progress.png" ] && [ "$fill" -ge $((width * 3 / 10)) ] && [ "$fill" -le $((width * 8 / 10)) ] &&
      [ "$fill" -gt 0 ] && cp "$shot" "$shots/05-progress.png"
    sleep 0.25
  done
  rm -f "$shot"
  return 1
}

# demo_walk ID SHOTS: the whole road as a person walks it, up to the click on Finish.
demo_walk() {
  local id=$1 shots=$2 fills at
  walk_to_install "$id" "$shots" || return 1
  fills=$(watch_install "$id" "$shots" 60) || { say_fail "Install never ended"; return 1; }
  echo "progress bar fill (px): $(echo $fills | tr ' ' ',')"
  [ "$(printf '%s\n' $fills | sort -un | awk '$1 > 0' | wc -l)" -ge 2 ] || { say_fail "the bar did not move"; return 1; }
  x_wait "$id" 5 "$shots/06-success.png" "Success's icon" icon $SUCCESS || { say_fail "no Success"; return 1; }
  at=$(x_wait "$id" 5 "$shots/06-success.png" "Success's button" button $PRIMARY) || { say_fail "Success without its button"; return 1; }
  x_click "$id" $at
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
