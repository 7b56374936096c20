# A virtual X display with a small window manager, for running the meter's windows without a
# screen: sourced, then
#   start_virtual_display [--no-window-manager]     (sets DISPLAY)
#   stop_virtual_display
# Xvfb picks a free display number itself and names it once it takes connections, so several
# scripts (parallel tests) can each start their own display at the same time without colliding.

start_virtual_display()
{
    local want_wm=1
    [ "${1:-}" = "--no-window-manager" ] && want_wm=0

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

    if [ -z "$number" ]; then
        echo "virtual display: Xvfb did not start" >&2
        stop_virtual_display
        return 1
    fi
    export DISPLAY=":${number}"

    if [ "$want_wm" -eq 1 ]; then
        openbox > /dev/null 2>&1 &
        OSTREL_WM_PID=$!

        # The window manager is ready once it has announced itself on the root window.
        for _ in $(seq 1 100); do
            xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | grep -q 'window id' && break
            sleep 0.05
        done
    fi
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
