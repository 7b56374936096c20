#!/usr/bin/env bash
# Runs a test program on an X display of its own (Xvfb with openbox), so that nothing shows on the
# developer's screen. CTest runs every host test through this (it is the test program's
# CROSSCOMPILING_EMULATOR), on CI too, where there is no display at all. Listing the tests needs
# no display. Where Xvfb or openbox is not installed, the program runs without a display and its
# window tests skip themselves with a message; where they are installed but the display does not
# start, the run fails.
set -uo pipefail

for arg in "$@"; do
    [ "$arg" = "--gtest_list_tests" ] && exec "$@"
done

source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/virtual-display.sh"

if ! command -v Xvfb > /dev/null || ! command -v openbox > /dev/null; then
    echo "WithVirtualDisplay: Xvfb or openbox is not installed; the window tests will be skipped" >&2
    # Not unset: the framework would then connect to ":0", the developer's own screen.
    export DISPLAY=":ostrel-no-display"
elif ! start_virtual_display; then
    echo "WithVirtualDisplay: the virtual display did not start" >&2
    exit 1
fi

"$@"
status=$?
stop_virtual_display
exit $status
