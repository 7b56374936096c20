#!/usr/bin/env bash
# Runs a test program on an X display of its own (Xvfb with openbox), so that nothing shows on the
# developer's screen. CTest runs every host test through this (it is the test program's
# CROSSCOMPILING_EMULATOR), on CI too, where there is no display at all. Listing the tests needs
# no display. Where Xvfb or openbox is not installed, the program runs without a display and its
# window tests skip themselves with a message; where they are installed but the display does not
# start, the run fails.
#
# Nothing outlives the run and nothing stays behind, whatever way the program ends: the program's
# temporary files go to a folder of the run's own (TMPDIR), removed at the end with the display;
# the files a JACK server the program started under its test name ("ostrel-test-<pid>") left in
# /dev/shm are removed. CTest kills a test that overruns its TIMEOUT, the wrapper and everything
# under it, with SIGKILL (no cleanup can run then): with OSTREL_TEST_TIME_LIMIT (the TIMEOUT, in
# seconds) the wrapper stops the program itself a little earlier, and cleans up.
set -uo pipefail

for arg in "$@"; do
    [ "$arg" = "--gtest_list_tests" ] && exec "$@"
done

source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/virtual-display.sh"

run_folder=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-run.XXXXXX")
program_pid=""
program_running=""
timer_pid=""

# The JACK server the program started under its test name, if the program ended without stopping
# it: the server has had SIGTERM from the kernel and shuts down, removing its files, which can take
# seconds when a client of it died. The wrapper waits for that (and kills a server that does not
# end), then removes what is left in /dev/shm under the server's name: its own name only.
remove_jack_files()
{
    [ -n "$program_pid" ] || return 0
    local server="ostrel-test-$program_pid" pids
    for _ in $(seq 1 100); do
        pgrep -f -- "^jackd -n $server " > /dev/null || break
        sleep 0.1
    done
    pids=$(pgrep -f -- "^jackd -n $server ")
    [ -n "$pids" ] && kill -KILL $pids 2> /dev/null
    rm -f /dev/shm/jack_sem."$(id -u)_${server}"_* /dev/shm/jack_"${server}"_"$(id -u)"_*
}

stop_program()
{
    local pid=$program_pid
    [ -n "$program_running" ] || return 0
    program_running=""
    kill -TERM "$pid" 2> /dev/null || return 0
    for _ in $(seq 1 50); do
        kill -0 "$pid" 2> /dev/null || break
        sleep 0.1
    done
    kill -KILL "$pid" 2> /dev/null || true
    wait "$pid" 2> /dev/null || true
}

cleanup()
{
    trap - EXIT TERM INT HUP
    [ -n "$timer_pid" ] && { kill "$timer_pid" 2> /dev/null; wait "$timer_pid" 2> /dev/null; } || true
    stop_program
    stop_virtual_display
    remove_jack_files
    rm -rf "$run_folder"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

if ! command -v Xvfb > /dev/null || ! command -v openbox > /dev/null; then
    echo "WithVirtualDisplay: Xvfb or openbox is not installed; the window tests will be skipped" >&2
    # Not unset: the framework would then connect to ":0", the developer's own screen.
    export DISPLAY=":ostrel-no-display"
elif ! start_virtual_display; then
    echo "WithVirtualDisplay: the virtual display did not start" >&2
    exit 1
fi

TMPDIR="$run_folder" "${ostrel_with_parent[@]}" "$@" &
program_pid=$!
program_running=1

limit=${OSTREL_TEST_TIME_LIMIT:-0}
if [ "$limit" -gt 0 ] 2> /dev/null; then
    margin=$((limit / 10 > 5 ? limit / 10 : 5))
    sleep $((limit > margin ? limit - margin : 1)) &
    timer_pid=$!
    finished=""
    wait -n -p finished "$program_pid" "$timer_pid"
    status=$?
    if [ "$finished" = "$timer_pid" ]; then
        timer_pid=""
        echo "WithVirtualDisplay: the test did not end within $((limit - margin)) s; stopping it" >&2
        stop_program
        exit 124
    fi
else
    wait "$program_pid"
    status=$?
fi
program_running=""
exit $status
