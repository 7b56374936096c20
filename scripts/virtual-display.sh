# A virtual X display with a small window manager, for running the meter's windows without a
# screen: sourced, then
#   start_virtual_display     (sets DISPLAY)
#   stop_virtual_display
# The framework's windows need a window manager: it sets window properties whose names only a
# window manager makes known to the X server.
# Xvfb picks a free display number itself and names it once it takes connections, so several
# scripts (parallel tests) can each start their own display at the same time without colliding.

start_virtual_display()
{
    # On a machine busy with many parallel tests a fresh display now and then refuses its first
    # clients: a display that does not take one is replaced, up to three times.
    local attempt
    for attempt in 1 2 3; do
        start_virtual_display_once && return 0
        stop_virtual_display
    done

    echo "virtual display: no display could be started" >&2
    return 1
}

start_virtual_display_once()
{
    OSTREL_XVFB_PID=""
    OSTREL_WM_PID=""

    local number_file number=""
    number_file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3> "$number_file" > /dev/null 2>&1 &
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
    [ -n "$number" ] || return 1
    export DISPLAY=":${number}"

    xdpyinfo > /dev/null 2>&1 || return 1

    openbox > /dev/null 2>&1 &
    OSTREL_WM_PID=$!

    # The window manager is ready once it has announced itself on the root window (which can
    # take seconds when the machine is busy).
    for _ in $(seq 1 400); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | grep -q 'window id' && return 0
        kill -0 "$OSTREL_WM_PID" 2> /dev/null || return 1
        sleep 0.05
    done
    return 1
}

stop_virtual_display()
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
