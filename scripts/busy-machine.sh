#!/usr/bin/env bash
# Runs a command on a busy machine, as a shared CI runner or a laptop in use is: FACTOR
# busy processes per core, at the command's own priority, started before it and ended by
# their pids when it ends. TERM, INT, HUP or QUIT to the script ends the command, with all
# it started, and the busy processes at once; the script then exits with 128 + the
# signal's number. Busy processes left behind (the script killed) end by themselves.
#
#   scripts/busy-machine.sh [-f FACTOR] [-r RUNS] -- COMMAND [ARGS...]
#
#   -f FACTOR  busy processes per core (default 3)
#   -r RUNS    run the command up to RUNS times in a row, stopping at the first failure
#              (default 1)
#
# Exit status: the command's, of the first run that fails (0 when every run passes).
set -u

usage() {
    echo "usage: $0 [-f FACTOR] [-r RUNS] -- COMMAND [ARGS...]" >&2
    exit 2
}

factor=3
runs=1
while [ $# -gt 0 ]; do
    case $1 in
        -f) [ $# -ge 2 ] || usage; factor=$2; shift 2 ;;
        -r) [ $# -ge 2 ] || usage; runs=$2; shift 2 ;;
        --) shift; break ;;
        *) usage ;;
    esac
done
[ $# -gt 0 ] || usage
[[ $factor =~ ^(0|[1-9][0-9]*)$ ]] || usage
[[ $runs =~ ^[1-9][0-9]*$ ]] || usage

# read_stat PID: the fields of /proc/PID/stat after the name (state, parent, ...), in the
# caller's `stat`; false when there is no such process (said outright: a bare return in a
# trap returns the status from before the trap).
read_stat() {
    read -r stat 2>/dev/null </proc/"$1"/stat || return 1
    stat=${stat##*) }
}

busy=()
# Polled rather than waited for: in a trap, bash's wait can block on a child that a signal
# to the whole process group has ended already, until some other child ends.
end_busy() {
    local pid stat
    for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${busy[@]}"; do
        while read_stat "$pid" && [ "${stat%% *}" != Z ]; do sleep 0.01; done
    done
    busy=()
}

# Spins at the script's priority, which is the command's, and looks now and then (a few
# times a second on an idle core, for a few microseconds) whether the script is still its
# parent: once the script is gone, however it ended, so is this.
spin() {
    local i stat parent
    while :; do
        for (( i = 0; i < 100000; i++ )); do :; done
        read_stat self || exit 0
        parent=${stat#* }
        [ "${parent%% *}" = "$$" ] || exit 0
    done
}

# signal_command SIGNAL PID: to the process group of the command started as PID, or to PID
# alone before it has made that group.
signal_command() {
    kill -s "$1" -- "-$2" 2>/dev/null || kill -s "$1" "$2" 2>/dev/null
}

# end_command SIGNAL PID: ends the command started as PID, and all it started, with SIGNAL;
# what outlasts a second of it, with KILL.
end_command() {
    local tenths=0
    while signal_command 0 "$2"; do
        if (( tenths++ == 0 )); then
            signal_command "$1" "$2"
        elif (( tenths > 10 )); then
            signal_command KILL "$2"
            break
        fi
        sleep 0.1
    done
}

# stop SIGNAL STATUS. $! is the last run's command; before the first run, a busy process,
# which end_busy has ended by then.
stop() {
    trap '' INT TERM HUP QUIT
    end_busy
    [ -z "${!:-}" ] || end_command "$1" "$!"
    exit "$2"
}
trap end_busy EXIT
trap 'stop INT 130' INT
trap 'stop TERM 143' TERM
trap 'stop HUP 129' HUP
trap 'stop QUIT 131' QUIT

cores=$(nproc)
for (( i = 0; i < cores * factor; i++ )); do
    spin </dev/null >/dev/null 2>&1 &
    busy+=("$!")
done
echo "busy-machine: ${#busy[@]} busy processes on $cores cores" >&2

# The command runs in a session of its own, so that a signal reaches it and all it started
# as one process group; without a controlling terminal, it reads the script's input, a
# terminal too, without being stopped for it. It runs in the background, waited for, so
# that a trap runs as soon as a signal comes rather than when the command ends. An
# asynchronous list starts with INT and QUIT ignored: the command gets the script's own
# dispositions back.
status=0
for (( run = 1; run <= runs; run++ )); do
    start=$SECONDS
    ( trap - INT QUIT; exec setsid "$@" ) <&0 &
    wait "$!"
    status=$?
    echo "busy-machine: run $run of $runs exited $status after $(( SECONDS - start )) s" >&2
    [ "$status" -eq 0 ] || break
done
exit "$status"
