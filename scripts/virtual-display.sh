# A virtual X display with a small window manager, for running the meter's windows without a
# screen: sourced, then
#   start_virtual_display     (sets DISPLAY)
#   stop_virtual_display
# The framework's windows need a window manager: it sets window properties whose names only a
# window manager makes known to the X server.
# Xvfb picks a free display number itself and names it once it takes connections, so several
# scripts (parallel tests) can each start their own display at the same time without colliding.
#
# Xvfb runs with -noreset. Without it the server resets whenever its last client has gone (the
# xdpyinfo and xprop checks below each are a client that comes and goes before openbox has
# connected) and drops every client still in the middle of connecting, so openbox, starting at
# that moment, stopped at once with "Failed to open the display". On a loaded machine each reset
# (which also compiles the keymap afresh) lasts long enough for this to hit every attempt in a row.
#
# openbox keeps its cache and reads its settings in a home of its own (a temporary folder removed
# by stop_virtual_display), never in the user's. A script that sources this stops the display
# whatever way it ends (its EXIT trap, and a trap for the signals that end it).

# Xvfb and openbox end with the shell that started them, even when it is killed outright
# (setpriv from util-linux has the kernel send them SIGTERM when it goes).
ostrel_with_parent=()
command -v setpriv > /dev/null && ostrel_with_parent=(setpriv --pdeathsig TERM --)

start_virtual_display()
{
    # What Xvfb and openbox say goes to a log, printed when no display could be started.
    OSTREL_DISPLAY_LOG=$(mktemp "${TMPDIR:-/tmp}/ostrel-display.XXXXXX")
    OSTREL_DISPLAY_HOME=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-display-home.XXXXXX")

    local attempt
    for attempt in 1 2 3; do
        echo "--- attempt $attempt" >> "$OSTREL_DISPLAY_LOG"
        if start_virtual_display_once >> "$OSTREL_DISPLAY_LOG" 2>&1; then
            # Xvfb and openbox keep writing to the file; it goes when they end.
            rm -f "$OSTREL_DISPLAY_LOG"
            return 0
        fi
        stop_virtual_display_processes
        sleep 0.2
    done

    echo "virtual display: no display could be started:" >&2
    sed 's/^/    /' "$OSTREL_DISPLAY_LOG" >&2
    rm -f "$OSTREL_DISPLAY_LOG"
    remove_display_home
    return 1
}

start_virtual_display_once()
{
    OSTREL_XVFB_PID=""
    OSTREL_WM_PID=""

    local number_file number=""
    number_file=$(mktemp "${TMPDIR:-/tmp}/ostrel-display-number.XXXXXX")
    "${ostrel_with_parent[@]}" Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3> "$number_file" &
    OSTREL_XVFB_PID=$!

    # Xvfb writes the number and a newline when it is ready.
    for _ in $(seq 1 200); do
        if [ "$(wc -l < "$number_file")" -ge 1 ]; then
            number=$(tr -dc '0-9' < "$number_file")
            break
        fi
        kill -0 "$OSTREL_XVFB_PID" 2> /dev/null || break
        sleep 0.05
    done
    rm -f "$number_file"
    if [ -z "$number" ]; then
        echo "Xvfb named no display (it has $(kill -0 "$OSTREL_XVFB_PID" 2> /dev/null && echo "not " || true)ended)"
        return 1
    fi
    export DISPLAY=":${number}"

    xdpyinfo > /dev/null || { echo "display $DISPLAY takes no client"; return 1; }

    HOME="$OSTREL_DISPLAY_HOME" XDG_CACHE_HOME="$OSTREL_DISPLAY_HOME/.cache" \
        XDG_CONFIG_HOME="$OSTREL_DISPLAY_HOME/.config" XDG_DATA_HOME="$OSTREL_DISPLAY_HOME/.local/share" \
        XDG_STATE_HOME="$OSTREL_DISPLAY_HOME/.local/state" "${ostrel_with_parent[@]}" openbox &
    OSTREL_WM_PID=$!

    # The window manager is ready once it has announced itself on the root window (which can
    # take seconds when the machine is busy).
    for _ in $(seq 1 400); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | grep -q 'window id' && return 0
        kill -0 "$OSTREL_WM_PID" 2> /dev/null || { echo "openbox ended on $DISPLAY"; return 1; }
        sleep 0.05
    done
    echo "openbox did not announce itself on $DISPLAY within 20 s"
    return 1
}

stop_virtual_display_processes()
{
    local pid
    for pid in "${OSTREL_WM_PID:-}" "${OSTREL_XVFB_PID:-}"; do
        if [ -n "$pid" ]; then
            kill "$pid" 2> /dev/null || true
            wait "$pid" 2> /dev/null || true
        fi
    done
    OSTREL_WM_PID=""
    OSTREL_XVFB_PID=""
}

stop_virtual_display()
{
    stop_virtual_display_processes
    remove_display_home
}

remove_display_home()
{
    if [ -n "${OSTREL_DISPLAY_HOME:-}" ]; then
        rm -rf "$OSTREL_DISPLAY_HOME"
        OSTREL_DISPLAY_HOME=""
    fi
}
