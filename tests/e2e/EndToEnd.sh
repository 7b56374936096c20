#!/usr/bin/env bash
# The meter as a user runs it. On a virtual display (Xvfb with openbox) and a JACK server of its
# own (dummy backend, 48 kHz, six capture and six playback ports) the test starts the real
# application with a prepared settings file (JACK device "system", identity channel layouts, a
# momentary threshold of -12), plays a 5.1 programme made with sox into the meter's inputs, presses
# play, takes a screenshot while measuring, presses play again, saves the report through a
# stand-in file chooser and checks the programme loudness, true peak and maxima; it records the
# meter's outputs and checks that every channel passes through bit for bit; it quits with Ctrl+Q,
# checks the four settings keys, starts again and checks that they were restored (and that quitting
# in kiosk mode keeps the window's own position). Last, a saved device that does not exist opens
# the audio settings dialog at start, and quitting with the dialog open ends cleanly (under
# AddressSanitizer when an ASan build of the application is given).
#
# The application never sees the machine's settings: it runs in a private mount namespace in which
# the settings folder is overlaid with a temporary folder.
#
#   EndToEnd.sh --app APP --tool E2E_TOOL --settings-folder DIR --artefacts DIR [--asan-app APP]
#               [--period FRAMES]
#
# --period sets the JACK server's block length (1024 by default). Blocks longer than the loudness
# thread's 50 ms period (4096 frames and more at 48 kHz) bring several measuring passes between
# two blocks: the readings must be the same.
#
# Exit status 77 (skipped) when the machine lacks a program the test needs or may not make a
# mount namespace.
set -euo pipefail

# CTest kills a test that overruns its TIMEOUT with everything under it outright (SIGKILL), which
# leaves no time to stop the display and the JACK server: given the TIMEOUT in
# OSTREL_TEST_TIME_LIMIT, the script runs under a limit a little shorter (timeout then sends
# SIGTERM to it and every process it started, and the script cleans up).
limit=${OSTREL_TEST_TIME_LIMIT:-0}
if [ "$limit" -gt 0 ] 2> /dev/null && [ -z "${OSTREL_E2E_LIMITED:-}" ]; then
    export OSTREL_E2E_LIMITED=1
    exec timeout --kill-after=10 $((limit - limit / 10 - 10)) "$0" "$@"
fi

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)

app="" tool="" settings_folder="" artefacts="" asan_app="" period=1024
while [ $# -gt 0 ]; do
    case "$1" in
        --app) app=$2; shift 2 ;;
        --tool) tool=$2; shift 2 ;;
        --settings-folder) settings_folder=$2; shift 2 ;;
        --artefacts) artefacts=$2; shift 2 ;;
        --asan-app) asan_app=$2; shift 2 ;;
        --period) period=$2; shift 2 ;;
        *) echo "unknown argument $1" >&2; exit 2 ;;
    esac
done
[ -n "$app" ] && [ -n "$tool" ] && [ -n "$settings_folder" ] && [ -n "$artefacts" ] \
    || { echo "usage: $0 --app APP --tool TOOL --settings-folder DIR --artefacts DIR [--asan-app APP]" >&2; exit 2; }

skip() { echo "SKIPPED: $*"; exit 77; }

for program in Xvfb openbox xprop xwininfo xdotool import jackd jack_lsp jack_rec jack-play sox unshare mount; do
    command -v "$program" > /dev/null || skip "$program is not installed (scripts/install-deps test installs it)"
done
unshare --mount --propagation private true 2> /dev/null \
    || skip "this user may not make a private mount namespace (run as root)"

rm -rf "$artefacts"
mkdir -p "$artefacts"
work=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-e2e.XXXXXX")

failures=0
check() # check DESCRIPTION COMMAND...: runs the command, counts a failure when it fails
{
    local description=$1
    shift
    if "$@"; then
        echo "ok: $description"
    else
        echo "FAILED: $description"
        failures=$((failures + 1))
    fi
}
fatal() { echo "FAILED: $*"; exit 1; }

#----------------------------------------------------------------------------------------------
# Processes, stopped whatever happens

source "$root/scripts/virtual-display.sh"
source "$root/scripts/jack-dummy.sh"
app_pid="" player_pid="" recorder_pid=""

cleanup()
{
    local pid
    for pid in "$app_pid" "$player_pid" "$recorder_pid"; do
        [ -n "$pid" ] && kill "$pid" 2> /dev/null || true
    done
    [ -n "$app_pid" ] && wait "$app_pid" 2> /dev/null || true
    stop_jack_dummy
    stop_virtual_display
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

start_virtual_display || fatal "the virtual display did not start"
echo "virtual display $DISPLAY"

# Synchronous mode: every client finishes each cycle before the next, so nothing is dropped when
# the machine is busy.
start_jack_dummy "ostrel-e2e-$$" "$period" "$artefacts/jackd.log" --sync \
    || fatal "the JACK dummy server did not start"
echo "JACK server $JACK_DEFAULT_SERVER, $period frames a block"

#----------------------------------------------------------------------------------------------
# The settings folder, overlaid in a private mount namespace

# The overlay covers the nearest folder that exists: the settings folder itself, or the folder
# that would hold it.
overlay_base=$settings_folder
while [ ! -d "$overlay_base" ]; do overlay_base=$(dirname "$overlay_base"); done
[ "$overlay_base" != "/" ] || fatal "no folder to overlay for $settings_folder"
overlay_upper="$work/overlay-upper"
overlay_work="$work/overlay-work"
relative=${settings_folder#"$overlay_base"}
test_settings_folder="$overlay_upper$relative"
prefs="$test_settings_folder/Ostrel.prefs"
mkdir -p "$test_settings_folder" "$overlay_work"

# A home of the test's own (documents folder, the user's settings folder) and a stand-in for the
# framework's file chooser (zenity): it notes how it was called and in which folder, and answers
# with the report's path.
export HOME="$work/home"
mkdir -p "$HOME/Documents" "$work/bin"
report="$work/report.txt"
cat > "$work/bin/zenity" <<EOF
#!/bin/sh
printf '%s\n' "\$@" > "$work/zenity-arguments"
pwd -P > "$work/zenity-folder"
echo "$report"
EOF
chmod +x "$work/bin/zenity"
export PATH="$work/bin:$PATH"

start_app() # start_app NAME APP: starts the application; its output goes to artefacts/NAME.log
{
    local name=$1 program=$2
    unshare --mount --propagation private -- sh -c \
        'mount -t overlay overlay -o "lowerdir=$1,upperdir=$2,workdir=$3" "$1" || exit 125; shift 3; exec "$@"' \
        sh "$overlay_base" "$overlay_upper" "$overlay_work" "$program" > "$artefacts/$name.log" 2>&1 &
    app_pid=$!
}

wait_app_exit() # wait_app_exit: waits up to 20 s for the application to end; its status in app_status
{
    app_status=""
    for _ in $(seq 1 200); do
        if ! kill -0 "$app_pid" 2> /dev/null; then
            app_status=0
            wait "$app_pid" || app_status=$?
            app_pid=""
            return 0
        fi
        sleep 0.1
    done
    return 1
}

find_window() # find_window TITLE: prints the id of the visible window with that title, waiting up to 20 s
{
    local id=""
    for _ in $(seq 1 200); do
        id=$(xdotool search --onlyvisible --name "^$1\$" 2> /dev/null | head -1 || true)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}

window_geometry() # window_geometry ID: prints "x y width height" of the window's client area on the screen
{
    xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
                             /^ *Width:/ {w=$NF} /^ *Height:/ {h=$NF} END {print x, y, w, h}'
}

frame_position() # frame_position ID: prints "x y" of the corner of the window manager's frame round the window
{
    xwininfo -id "$1" | awk '/Absolute upper-left X/ {ax=$NF} /Absolute upper-left Y/ {ay=$NF}
                             /Relative upper-left X/ {rx=$NF} /Relative upper-left Y/ {ry=$NF}
                             END {print ax - rx, ay - ry}'
}

# The editor is 729 x 472, centred in the window's client area; click_editor clicks a point given
# in the editor's own coordinates.
click_editor() # click_editor WINDOW X Y
{
    local x y w h
    read -r x y w h < <(window_geometry "$1")
    # (No --sync: xdotool would wait for ever when the pointer is already there.)
    xdotool mousemove $((x + (w - 729) / 2 + $2)) $((y + (h - 472) / 2 + $3)) sleep 0.2 click 1
}

setting() { "$tool" read "$prefs" "$1"; }

#----------------------------------------------------------------------------------------------
# The signal: 20 s of a 5.1 programme between half a second of silence before and six seconds after
# (jack-play's first periods, before its ports are connected, carry only silence; it is stopped
# in the silence after the programme, long before it reaches the end of the file, since with long
# periods it garbles its last ones). L, R, C, LS and RS
# are 997 Hz sines 1 dB apart, levelled so that the programme reads -23.0 LUFS: with the K-weighting
# gain of +0.691 dB at 997 Hz cancelling the -0.691 offset, the loudness is
# 10 log10 (sum of weight * amplitude^2 / 2) with the weights 1, 1, 1, 1.41, 1.41. The LFE, which
# does not count, carries a 12 kHz sine at -6.02 dBFS whose samples fall at 45 degrees of its
# period: its sample peak is -9.03 dBFS and its true peak -6.02 dBTP, the programme's highest.
source_wav="$work/source.wav"
sox -D -n -r 48000 -b 24 -c 6 "$source_wav" \
    synth 20 sine 997 sine 997 sine 997 sine 12000 0 12.5 sine 997 sine 997 \
    remix -m 1v0.05209638 2v0.04643095 3v0.04138163 4v0.5 5v0.03688141 6v0.03287059 \
    pad 0.5 6 2> "$artefacts/sox.log"
echo "source: $(soxi -D "$source_wav") s, $(soxi -c "$source_wav") channels at $(soxi -r "$source_wav") Hz"

#----------------------------------------------------------------------------------------------
echo "--- first run: JACK device \"system\", identity layouts"
"$tool" write "$prefs" \
    'filterState=<MYPLUGINSETTINGS MLThreshold="-12" settingsInputLayout="0;1;2;3;4;5;" settingsOutputLayout="0;1;2;3;4;5;"/>' \
    'audioSetup=<DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"/>'

start_app first "$app"
main_window=$(find_window Ostrel) || fatal "the main window did not appear (artefacts/first.log)"

connections=$(jack_lsp -c)
for k in 1 2 3 4 5 6; do
    check "meter input $k is fed by system:capture_$k" \
        grep -qzE "system:capture_$k\s+Ostrel:in_$k\s" <<< "$connections"
    check "meter output $k feeds system:playback_$k" \
        grep -qzE "system:playback_$k\s+Ostrel:out_$k\s" <<< "$connections"
done

recording="$work/recording.wav"
jack_rec -f "$recording" -d 30 -b 32 -B 262144 \
    Ostrel:out_1 Ostrel:out_2 Ostrel:out_3 Ostrel:out_4 Ostrel:out_5 Ostrel:out_6 \
    > "$artefacts/jack_rec.log" 2>&1 &
recorder_pid=$!
sleep 1
# Zero-order hold at the ratio 1: jack-play passes the file's samples on untouched (its default
# sinc converter filters them even at the ratio 1).
# Its ring buffer holds several of the longest periods.
JACK_PLAY_CONNECT_TO="Ostrel:in_%d" jack-play -c 3 -b 65536 "$source_wav" > "$artefacts/jack-play.log" 2>&1 &
player_pid=$!

# Measure from 4 s to 16 s of the signal, away from its edges: every momentary and short-term
# window measured then lies within the steady programme.
sleep 4.5
click_editor "$main_window" 326 342                      # play
sleep 6
import -window root "$artefacts/measuring.png"
sleep 6
click_editor "$main_window" 326 342                      # play again: measuring stops

# The programme ends 21 s after the player's start; stop the player in the silence after it, some
# seconds before it would reach the end of the file.
sleep 4
kill "$player_pid" 2> /dev/null || true
wait "$player_pid" || true
player_pid=""
wait "$recorder_pid" || true
recorder_pid=""

click_editor "$main_window" 714 127                      # the "Statistics" tab
sleep 0.5
click_editor "$main_window" 436 375                      # "Save report"
for _ in $(seq 1 100); do [ -s "$report" ] && break; sleep 0.1; done
[ -s "$report" ] || fatal "no report was saved (artefacts/first.log)"
import -window root "$artefacts/statistics.png"
cp "$report" "$artefacts/report.txt"
echo "report:"
tr -d '\r' < "$report" | sed 's/^/    /'

check "the save dialog was asked for a file to save, named *.txt" \
    grep -qx -- '--save' "$work/zenity-arguments"
check "the save dialog's filter is *.txt" grep -qx -- '--file-filter=\*.txt' "$work/zenity-arguments"
check "the save dialog opens in the documents folder" \
    test "$(cat "$work/zenity-folder")" = "$(cd "$HOME/Documents" && pwd -P)"
check "the save dialog proposes a file name ending in .txt" \
    grep -qE -- '^--filename=Loudness report [0-9]{4}-[0-9]{2}-[0-9]{2}\.txt$' "$work/zenity-arguments"
check "every report line ends with CR LF" test "$(grep -c $'\r$' "$report")" -eq "$(wc -l < "$report")"

report_value() # report_value CAPTION: the first number after the caption in the report
{
    tr -d '\r' < "$report" | grep -F -- "$1" | head -1 | awk -v c="$1" '{ print substr($0, index($0, c) + length(c)) }' \
        | grep -oE -- '-?[0-9]+(\.[0-9]+)?' | head -1 || true
}
within() { awk -v v="$1" -v e="$2" -v t="$3" 'BEGIN { exit !(v != "" && v - e <= t + 1e-9 && e - v <= t + 1e-9) }'; }

programme=$(report_value "Program Loudness:")
range=$(report_value "Loudness Range:")
max_short=$(report_value "Max. S.T. Loudness:")
max_momentary=$(report_value "Max. Mom. Loudness:")
max_true_peak=$(report_value "Max. True Peak:")
threshold=$(report_value "Mom. Loudness threshold:")
check "programme loudness $programme is -23.0 +- 0.1 LUFS" within "$programme" -23.0 0.1
check "loudness range $range of a steady programme is 0.0 +- 0.1 LU" within "$range" 0.0 0.1
check "maximum short-term loudness $max_short is -23.0 +- 0.1 LUFS" within "$max_short" -23.0 0.1
check "maximum momentary loudness $max_momentary is -23.0 +- 0.1 LUFS" within "$max_momentary" -23.0 0.1
check "maximum true peak $max_true_peak is the LFE's -6.0 +- 0.2 dBTP (its sample peak is -9.0)" \
    within "$max_true_peak" -6.0 0.2
check "the momentary threshold -12 came from the saved meter settings ($threshold)" within "$threshold" -12 0

echo "pass-through:"
check "every output carries its input bit for bit" \
    "$tool" compare "$source_wav" "$recording" "0,1,2,3,4,5"

# Move the window away from the centre so that the saved position means something. The settings
# keep the corner of the frame round the window (where a restored window asks to be put).
xdotool windowmove "$main_window" 140 90 || true
sleep 0.5
read -r saved_x saved_y < <(frame_position "$main_window")
echo "window frame at $saved_x,$saved_y before quitting"

xdotool key ctrl+q
wait_app_exit || fatal "Ctrl+Q did not end the application"
check "the application ended with status 0 (got $app_status)" test "$app_status" -eq 0
cp "$prefs" "$artefacts/settings-after-first-run.prefs"

check "windowX is the window's frame x ($saved_x)" test "$(setting windowX)" = "$saved_x"
check "windowY is the window's frame y ($saved_y)" test "$(setting windowY)" = "$saved_y"
setup_after_first=$(setting audioSetup)
state_after_first=$(setting filterState)
echo "audioSetup: $setup_after_first"
echo "filterState: $state_after_first"
check "audioSetup names the JACK device \"system\" for input and output" \
    grep -qE 'deviceType="JACK".*audioOutputDeviceName="system".*audioInputDeviceName="system"' <<< "$setup_after_first"
check "filterState keeps the threshold and the identity layouts" \
    grep -qE 'MLThreshold="-12".*settingsInputLayout="0;1;2;3;4;5;" settingsOutputLayout="0;1;2;3;4;5;"' <<< "$state_after_first"

#----------------------------------------------------------------------------------------------
echo "--- second run: the saved settings come back"
start_app second "$app"
main_window=$(find_window Ostrel) || fatal "the main window did not appear (artefacts/second.log)"
sleep 0.5
read -r x y < <(frame_position "$main_window")
check "the window is back at $saved_x,$saved_y (at $x,$y)" test "$x,$y" = "$saved_x,$saved_y"
read -r _ _ w h < <(window_geometry "$main_window")
check "the window fits the editor, 729 x 472 (${w}x${h})" test "${w}x${h}" = "729x472"
connections=$(jack_lsp -c)
check "the JACK device \"system\" is open again with every channel" \
    test "$(grep -cE '^ +Ostrel:(in|out)_[1-6]$' <<< "$connections")" -eq 12

# Kiosk mode fills the screen; quitting from it saves the window's own position.
xdotool key ctrl+f
sleep 1
read -r _ _ w h < <(window_geometry "$main_window")
check "command+f puts the window into full-screen kiosk mode (${w}x${h})" test "$w" -ge 1280 -a "$h" -ge 780
import -window root "$artefacts/kiosk.png"
xdotool key ctrl+q
wait_app_exit || fatal "Ctrl+Q did not end the application in kiosk mode"
check "the application ended with status 0 (got $app_status)" test "$app_status" -eq 0
check "after kiosk mode windowX is still the window's own x ($saved_x)" test "$(setting windowX)" = "$saved_x"
check "after kiosk mode windowY is still the window's own y ($saved_y)" test "$(setting windowY)" = "$saved_y"
check "audioSetup is unchanged by the second run" test "$(setting audioSetup)" = "$setup_after_first"
check "filterState is unchanged by the second run" test "$(setting filterState)" = "$state_after_first"

#----------------------------------------------------------------------------------------------
if [ -n "$asan_app" ]; then
    quit_app=$asan_app
    echo "--- a saved device that does not exist (AddressSanitizer build)"
else
    quit_app=$app
    echo "--- a saved device that does not exist (no AddressSanitizer build given: the plain build)"
fi
"$tool" write "$prefs" \
    'audioSetup=<DEVICESETUP deviceType="JACK" audioOutputDeviceName="Ostrel missing device" audioInputDeviceName="Ostrel missing device"/>'

export ASAN_OPTIONS="detect_leaks=0:abort_on_error=0:exitcode=66"
start_app missing-device "$quit_app"
main_window=$(find_window Ostrel) || fatal "the main window did not appear (artefacts/missing-device.log)"
dialog=$(find_window "Audio Settings" || true)
check "the \"Audio Settings\" dialog is open at start" test -n "$dialog"
check "the device's error text is in the log" grep -q "Ostrel missing device" "$artefacts/missing-device.log"
import -window root "$artefacts/missing-device.png"

# The dialog is modal, so the keys go to it and Ctrl+Q is not seen: the user closes the main
# window with its close button, which quits.
"$tool" close "$main_window"
wait_app_exit || fatal "closing the main window with the audio settings dialog open did not end the application"
check "closing the main window with the dialog open ends with status 0 (got $app_status)" test "$app_status" -eq 0
check "no AddressSanitizer report" bash -c "! grep -q 'AddressSanitizer' '$artefacts/missing-device.log'"
unset ASAN_OPTIONS

for run in first second missing-device; do
    check "no framework assertion and no leaked object in the $run run" \
        bash -c "! grep -E 'JUCE Assertion failure|Leaked objects' '$artefacts/$run.log'"
done

echo
if [ "$failures" -eq 0 ]; then
    echo "end-to-end: every check passed (artefacts in $artefacts)"
else
    echo "end-to-end: $failures checks failed (artefacts in $artefacts)"
    exit 1
fi
