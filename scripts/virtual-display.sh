# A virtual X display with a small window manager, for running the meter's windows without a
# screen: sourced, then start_virtual_display / stop_virtual_display.

start_virtual_display()
{
    local number=99
    while [ -e "/tmp/.X${number}-lock" ]; do number=$((number + 1)); done

    Xvfb ":${number}" -screen 0 1280x800x24 -nolisten tcp > /dev/null 2>&1 &
    OSTREL_XVFB_PID=$!
    export DISPLAY=":${number}"

    for _ in $(seq 1 50); do
        xdpyinfo > /dev/null 2>&1 && break
        sleep 0.1
    done

    openbox > /dev/null 2>&1 &
    OSTREL_WM_PID=$!
    sleep 0.5
}

stop_virtual_display()
{
    [ -n "${OSTREL_WM_PID:-}" ] && kill "$OSTREL_WM_PID" 2> /dev/null || true
    [ -n "${OSTREL_XVFB_PID:-}" ] && kill "$OSTREL_XVFB_PID" 2> /dev/null || true
    wait 2> /dev/null || true
}
