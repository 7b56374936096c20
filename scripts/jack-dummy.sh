# A JACK server of a script's own on the dummy backend: 48 kHz, six capture and six playback
# ports, running in real time. Sourced, not run.
#
#   start_jack_dummy NAME PERIOD LOG [JACKD OPTION...]   starts it (jackd_pid, JACK_DEFAULT_SERVER)
#                                                        and waits until its ports are there
#   stop_jack_dummy                                      stops it, if it runs
#
# The server ends with the shell that started it, even when that is killed outright (setpriv from
# util-linux has the kernel send it SIGTERM, on which jackd shuts down and removes its files).
# What it still leaves in /dev/shm under its own name (the semaphores of clients attached when it
# stopped, the files of a server that had to be killed) is removed when it stops.

jackd_pid=""
jack_dummy_name=""

# jack2 lists the servers it knows of in a registry in /dev/shm, and clears a server's entry only
# when a server of the same name starts again: a server that was killed outright stays listed,
# and once eight are, no server starts ("Too many servers already active"). The servers here are
# named after the process that starts them, so their names never come again. With no jackd
# running at all, every entry is such a leftover: the registry and its segments are removed (the
# next server makes them anew). Only where no process of the run has used libjack yet: a client
# library that is still open keeps the registry it found, and would not find a server listed in a
# new one (scripts/test does it before its tests, the scripts below before their server).
forget_stale_jack_servers()
{
    # (A server killed a moment ago may still be listed as a zombie: it runs no more.)
    ps -C jackd -o stat= | grep -qv '^Z' && return 0
    rm -f /dev/shm/jack-shm-registry /dev/shm/jack-"$(id -u)"-[0-9]*
}

start_jack_dummy()
{
    local name=$1 period=$2 log=$3
    shift 3
    forget_stale_jack_servers
    export JACK_DEFAULT_SERVER=$name
    export JACK_NO_AUDIO_RESERVATION=1
    local with_parent=()
    command -v setpriv > /dev/null && with_parent=(setpriv --pdeathsig TERM --)
    jack_dummy_name=$name
    "${with_parent[@]}" jackd --no-realtime "$@" --name "$name" -d dummy -r 48000 -p "$period" -C 6 -P 6 > "$log" 2>&1 &
    jackd_pid=$!
    for _ in $(seq 1 100); do
        jack_lsp 2> /dev/null | grep -q '^system:playback_6$' && return 0
        sleep 0.1
    done
    return 1
}

stop_jack_dummy()
{
    if [ -n "$jackd_pid" ]; then
        kill "$jackd_pid" 2> /dev/null || true
        for _ in $(seq 1 50); do
            kill -0 "$jackd_pid" 2> /dev/null || break
            sleep 0.1
        done
        kill -KILL "$jackd_pid" 2> /dev/null || true
        wait "$jackd_pid" 2> /dev/null || true
        jackd_pid=""
    fi
    if [ -n "$jack_dummy_name" ]; then
        rm -f /dev/shm/jack_sem."$(id -u)_${jack_dummy_name}"_* /dev/shm/jack_"${jack_dummy_name}"_"$(id -u)"_*
        jack_dummy_name=""
    fi
}
