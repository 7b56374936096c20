# A JACK server of a script's own on the dummy backend: 48 kHz, six capture and six playback
# ports, running in real time. Sourced, not run.
#
#   start_jack_dummy NAME PERIOD LOG [JACKD OPTION...]   starts it (jackd_pid, JACK_DEFAULT_SERVER)
#                                                        and waits until its ports are there
#   stop_jack_dummy                                      stops it, if it runs

jackd_pid=""

start_jack_dummy()
{
    local name=$1 period=$2 log=$3
    shift 3
    export JACK_DEFAULT_SERVER=$name
    export JACK_NO_AUDIO_RESERVATION=1
    jackd --no-realtime "$@" --name "$name" -d dummy -r 48000 -p "$period" -C 6 -P 6 > "$log" 2>&1 &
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
        wait "$jackd_pid" 2> /dev/null || true
        jackd_pid=""
    fi
}
