#!/usr/bin/env bash
# What the running application costs, set against ebumeter (Debian's JACK loudness meter with a
# window, two channels) in the same run. On a virtual display of its own (Xvfb with openbox) and a
# JACK dummy server of its own (48 kHz, 512 frames a block, six capture and six playback ports)
# both meters run with their windows shown and measuring (Ostrel's PLAY and ebumeter's integrate
# button pressed), fed with the same pink noise: Ostrel on its six inputs, ebumeter on its two.
# After a warm-up the processes' CPU time (user and system, every thread) is read from /proc over
# the measured stretch and printed as CPU-seconds per minute of audio, with the ratio per channel,
# the resident memory of each, and how Ostrel's time divides among its threads.
#
#   bench/ApplicationBenchmark.sh [--app APP] [--seconds N] [--warm-up N] [--artefacts DIR]
#
# Without --app it installs what is missing (scripts/install-deps bench) and builds the meter in
# Release in build/release, as scripts/run does. --seconds is the measured stretch (60 by
# default), --warm-up the time both meters run before it (5). A screenshot of both windows and
# the programs' output are kept in the artefacts folder (build/application-benchmark by default).
#
# A benchmark, not a test: run it by hand on a quiet machine; absolute figures depend on the
# machine and its load, the ratio is what compares. The meter never sees the machine's settings:
# it runs in a private mount namespace in which its settings folder is overlaid with a temporary
# folder, so the script needs root (as the end-to-end test does).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)

app="" seconds=60 warm_up=5 artefacts="$root/build/application-benchmark"
while [ $# -gt 0 ]; do
    case "$1" in
        --app) app=$(realpath "$2"); shift 2 ;;
        --seconds) seconds=$2; shift 2 ;;
        --warm-up) warm_up=$2; shift 2 ;;
        --artefacts) artefacts=$(realpath -m "$2"); shift 2 ;;
        -h|--help) sed -n '2,21p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "unknown argument $1 (see --help)" >&2; exit 2 ;;
    esac
done

fatal() { echo "application benchmark: $*" >&2; exit 1; }

if [ -z "$app" ]; then
    source "$root/scripts/env.sh"
    "$root/scripts/install-deps" bench
    cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
          -DOSTREL_BUILD_TESTS=OFF -DOSTREL_BUILD_BENCH=OFF > /dev/null
    cmake --build "$root/build/release" -j "$OSTREL_JOBS" --target OstrelStandalone
    app="$root/build/release/host/OstrelStandalone"
fi
[ -x "$app" ] || fatal "no application at $app"

for program in Xvfb openbox xprop xwininfo xdotool import jackd jack_lsp jack_connect jack-play sox ebumeter unshare mount; do
    command -v "$program" > /dev/null || fatal "$program is not installed (scripts/install-deps bench installs it)"
done
unshare --mount --propagation private true 2> /dev/null \
    || fatal "a private mount namespace for the meter's settings needs root"

# The settings folder built into the application: from the cache of the build it came from.
settings_folder=$(sed -n 's/^OSTREL_SHARED_SETTINGS_FOLDER:[A-Z]*=//p' "$(dirname "$app")/../CMakeCache.txt" 2> /dev/null || true)
settings_folder=${settings_folder:-/var/lib/Vexamo}

mkdir -p "$artefacts"
work=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-app-bench.XXXXXX")

#----------------------------------------------------------------------------------------------
# Processes, stopped whatever happens

source "$root/scripts/virtual-display.sh"
source "$root/scripts/jack-dummy.sh"
ostrel_pid="" ebumeter_pid="" player_pid=""

cleanup()
{
    local pid
    for pid in "$player_pid" "$ostrel_pid" "$ebumeter_pid"; do
        [ -n "$pid" ] && kill "$pid" 2> /dev/null || true
    done
    for pid in "$player_pid" "$ostrel_pid" "$ebumeter_pid"; do
        [ -n "$pid" ] && wait "$pid" 2> /dev/null || true
    done
    stop_jack_dummy
    stop_virtual_display
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

start_virtual_display || fatal "the virtual display did not start"

start_jack_dummy "ostrel-app-bench-$$" 512 "$artefacts/jackd.log" \
    || fatal "the JACK dummy server did not start"

find_window() # find_window NAME: the id of the visible window whose title matches, waiting up to 20 s
{
    local id=""
    for _ in $(seq 1 200); do
        id=$(xdotool search --onlyvisible --name "$1" 2> /dev/null | head -1 || true)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}

click_in_window() # click_in_window WINDOW X Y: clicks a point of the window's client area
{
    local x y
    read -r x y < <(xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} END {print x, y}')
    xdotool mousemove $((x + $2)) $((y + $3)) sleep 0.2 click 1
}

#----------------------------------------------------------------------------------------------
# Ostrel: JACK device "system", identity layouts, the window at the top left. Its settings
# folder is overlaid in a private mount namespace (the nearest folder that exists is covered).
# The processor state is the framework's binary form of
#   <MYPLUGINSETTINGS settingsInputLayout="0;1;2;3;4;5;" settingsOutputLayout="0;1;2;3;4;5;"/>
# in the framework's own base64 (tests/e2e's ostrel_e2e_tool writes it so).

overlay_base=$settings_folder
while [ ! -d "$overlay_base" ]; do overlay_base=$(dirname "$overlay_base"); done
[ "$overlay_base" != "/" ] || fatal "no folder to overlay for $settings_folder"
mkdir -p "$work/upper${settings_folder#"$overlay_base"}" "$work/overlay-work"
cat > "$work/upper${settings_folder#"$overlay_base"}/Ostrel.prefs" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>

<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"/>
  </VALUE>
  <VALUE name="filterState" val="138.VMjLgDH....O+fWarAhckI2bo8la8HRLt.iHfTlai8FYo41Y8HRUTYTK3HxO9.BOMkETLU0QI4zTEQEUI4zQSAxbkQGco41YykjavUGcLEVduUGc8HBL6DyNxryL6PyN0riHfLWYzQWZtc1bOUGcvUGcLEVduUGc8HBL6DyNxryL6PyN0riHu3C."/>
  <VALUE name="windowX" val="0"/>
  <VALUE name="windowY" val="0"/>
</PROPERTIES>
EOF

export HOME="$work/home"
mkdir -p "$HOME"
unshare --mount --propagation private -- sh -c \
    'mount -t overlay overlay -o "lowerdir=$1,upperdir=$2,workdir=$3" "$1" || exit 125; shift 3; exec "$@"' \
    sh "$overlay_base" "$work/upper" "$work/overlay-work" "$app" > "$artefacts/ostrel.log" 2>&1 &
ostrel_pid=$!
ostrel_window=$(find_window '^Ostrel$') || fatal "Ostrel's window did not appear (see $artefacts/ostrel.log)"

ebumeter -g +0+540 > "$artefacts/ebumeter.log" 2>&1 &
ebumeter_pid=$!
ebumeter_window=$(find_window '^ebumeter') || fatal "ebumeter's window did not appear (see $artefacts/ebumeter.log)"

for _ in $(seq 1 100); do
    jack_lsp 2> /dev/null | grep -q '^Ostrel:in_6$' && jack_lsp 2> /dev/null | grep -q '^ebumeter:in.R$' && break
    sleep 0.1
done
jack_lsp | grep -q '^Ostrel:in_6$' || fatal "Ostrel's JACK ports did not appear (see $artefacts/ostrel.log)"

#----------------------------------------------------------------------------------------------
# The same pink noise, one channel, into every input of both meters; long enough for the whole
# run, and the same in every run (sox's repeatable mode seeds its generator). jack-play's
# zero-order hold passes the samples on untouched.

noise="$work/noise.wav"
sox -R -D -n -r 48000 -b 16 -c 1 "$noise" synth $((warm_up + seconds + 15)) pinknoise vol 0.1 2> /dev/null
jack-play -c 3 "$noise" > "$artefacts/jack-play.log" 2>&1 &
player_pid=$!
player_port="jack-play-$player_pid:out_1"
for _ in $(seq 1 100); do
    jack_lsp 2> /dev/null | grep -qx "$player_port" && break
    sleep 0.1
done
for port in Ostrel:in_1 Ostrel:in_2 Ostrel:in_3 Ostrel:in_4 Ostrel:in_5 Ostrel:in_6 \
            ebumeter:in.L ebumeter:in.R; do
    jack_connect "$player_port" "$port" || fatal "cannot connect the noise to $port"
done

# Both meters measure: Ostrel's PLAY button (editor 326, 342; the editor fills the client area)
# and ebumeter's integrate button.
click_in_window "$ostrel_window" 326 342
click_in_window "$ebumeter_window" 500 57

#----------------------------------------------------------------------------------------------
# The measurement

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }   # user + system, every thread
resident_mb() { awk '/^VmRSS:/ { printf "%.0f", $2 / 1024 }' "/proc/$1/status"; }
thread_ticks() # thread_ticks PID: "tid<TAB>ticks<TAB>name" for every thread of the process
{
    local task stat name
    for task in /proc/"$1"/task/*; do
        stat=$(cat "$task/stat" 2> /dev/null) || continue
        # The name stands in parentheses and may hold blanks: the numbers follow the last ")".
        name=${stat#*(}
        name=${name%)*}
        printf '%s\t%s\t%s\n' "${task##*/}" "$(awk '{ print $12 + $13 }' <<< "${stat##*)}")" "$name"
    done
}

sleep "$warm_up"
ostrel_start=$(cpu_ticks "$ostrel_pid")
ebumeter_start=$(cpu_ticks "$ebumeter_pid")
thread_ticks "$ostrel_pid" > "$work/threads-start"
start_ns=$(date +%s%N)

sleep "$seconds"

ostrel_end=$(cpu_ticks "$ostrel_pid")
ebumeter_end=$(cpu_ticks "$ebumeter_pid")
thread_ticks "$ostrel_pid" > "$work/threads-end"
end_ns=$(date +%s%N)
ostrel_memory=$(resident_mb "$ostrel_pid")
ebumeter_memory=$(resident_mb "$ebumeter_pid")
import -window root "$artefacts/meters.png"

kill -0 "$player_pid" 2> /dev/null || fatal "the noise ended before the measurement did"

#----------------------------------------------------------------------------------------------
# The figures. The dummy server runs in real time, so the measured wall-clock time is the time
# of audio both meters took.

minutes=$(awk -v a="$start_ns" -v b="$end_ns" 'BEGIN { printf "%.6f", (b - a) / 6e10 }')
per_minute() { awk -v t="$1" -v k="$ticks" -v m="$minutes" 'BEGIN { printf "%.3f", t / k / m }'; }
ostrel_cpu=$(per_minute $((ostrel_end - ostrel_start)))
ebumeter_cpu=$(per_minute $((ebumeter_end - ebumeter_start)))

echo
echo "Application benchmark: JACK dummy server at 48000 Hz, 512 frames a block, both windows shown,"
echo "the same pink noise in every input; $(awk -v m="$minutes" 'BEGIN { printf "%.1f", m * 60 }') s measured after $warm_up s"
echo
printf '%-10s %26s %10s %13s %17s\n' "" "CPU-s per min of audio" "channels" "per channel" "resident memory"
printf '%-10s %26s %10d %13.3f %14d MB\n' "Ostrel" "$ostrel_cpu" 6 "$(awk -v c="$ostrel_cpu" 'BEGIN { print c / 6 }')" "$ostrel_memory"
printf '%-10s %26s %10d %13.3f %14d MB\n' "ebumeter" "$ebumeter_cpu" 2 "$(awk -v c="$ebumeter_cpu" 'BEGIN { print c / 2 }')" "$ebumeter_memory"
echo
awk -v o="$ostrel_cpu" -v e="$ebumeter_cpu" 'BEGIN {
    if (e <= 0) { print "ebumeter took no measurable CPU time: no ratio"; exit }
    printf "Ostrel / ebumeter: %.2fx the whole process, %.2fx per channel (1.00 or less: no more per channel than ebumeter)\n", o / e, (o / 6) / (e / 2)
}'

# Where Ostrel's time goes. The message thread (the one whose id is the process's) runs the
# 50 ms refresh and all painting; the framework's timer thread ("JUCE Timer") wakes it for every
# timer, its own refresh and the window's frame timer; the other threads are the audio device's
# (processBlock) and the loudness thread's (the measuring passes).
echo
echo "Ostrel's threads, CPU-s per min of audio:"
awk -F'\t' -v pid="$ostrel_pid" -v k="$ticks" -v m="$minutes" '
    NR == FNR { start[$1] = $2; next }
    {
        group = $1 == pid ? 1 : $3 == "JUCE Timer" ? 2 : 3
        used[group] += $2 - (($1 in start) ? start[$1] : 0)
    }
    END {
        printf "  %-44s %7.3f\n", "message thread (refresh, painting)", used[1] / k / m
        printf "  %-44s %7.3f\n", "the framework'"'"'s timer thread (\"JUCE Timer\")", used[2] / k / m
        printf "  %-44s %7.3f\n", "audio and loudness threads", used[3] / k / m
    }' "$work/threads-start" "$work/threads-end"
echo
echo "Screenshot and logs: $artefacts"
