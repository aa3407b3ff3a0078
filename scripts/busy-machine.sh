#!/usr/bin/env bash
# Runs a command on a busy machine, as a shared CI runner or a laptop in use is: FACTOR
# busy processes per core, at the command's own priority, started before it and ended by
# their pids when it ends. TERM, INT, HUP or QUIT to the script ends the command, with all
# it started, and the busy processes at once; the script then exits with 128 + the
# signal's number. A KILL to the script, alone or with its process group (timeout -s KILL,
# a CI runner's hard limit), ends the command and all it started too, and the busy
# processes end by themselves.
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

# alive PID: whether PID runs, neither gone nor a zombie left to be reaped.
alive() {
    local stat
    read_stat "$1" && [ "${stat%% *}" != Z ]
}

busy=()
# Polled rather than waited for: in a trap, bash's wait can block on a child that a signal
# to the whole process group has ended already, until some other child ends.
end_busy() {
    local pid
    for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${busy[@]}"; do
        while alive "$pid"; do sleep 0.01; done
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

# launch COMMAND...: in the background, waited for, so that a trap runs as soon as a signal
# comes rather than when the command ends; with the caller's input, not an asynchronous
# list's /dev/null, and with the dispositions that the shell was started with, not its traps
# nor the INT and QUIT ignored that an asynchronous list starts with.
launch() {
    ( trap - INT TERM HUP QUIT; exec "$@" ) <&0 &
}

# guard SCRIPT COMMAND...: leads the command's session and runs the command in it, beside a
# watcher that ends the session's process group with KILL once SCRIPT is gone: a KILL to the
# script's process group does not reach that group, and the script killed cannot end it.
# Exits with the command's status. Both ignore the signals that stop the script: the
# watcher still ends the command if the script is killed while stopping it, and neither
# leaves a process of its own in the group, not even a zombie, once the command has ended.
# The watcher forks nothing and ends as soon as the guard closes its input.
guard() {
    local script=$1 watcher watching status
    shift
    trap '' INT TERM HUP QUIT
    exec {watcher}> >(while alive "$script"; do
                          read -r -t 0.1
                          (( $? > 128 )) || exit
                      done
                      kill -s KILL 0)
    watching=$!
    launch "$@" {watcher}>&-
    wait "$!"
    status=$?
    exec {watcher}>&-
    wait "$watching"
    exit "$status"
}

# signal_command SIGNAL PID: to the process group of the command's guard started as PID, or
# to PID alone before it has made that group.
signal_command() {
    kill -s "$1" -- "-$2" 2>/dev/null || kill -s "$1" "$2" 2>/dev/null
}

# end_command SIGNAL PID: ends the command whose guard was started as PID, and all it
# started, with SIGNAL; what outlasts a second of it, with KILL.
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

# stop SIGNAL STATUS. $! is the last run's guard; before the first run, a busy process,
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

# The command runs in a session of its own, led by its guard, so that a signal reaches it
# and all it started as one process group; without a controlling terminal, it reads the
# script's input, a terminal too, without being stopped for it.
status=0
for (( run = 1; run <= runs; run++ )); do
    start=$SECONDS
    launch setsid "$BASH" -c "$(declare -f read_stat alive launch guard); guard \"\$@\"" busy-machine "$$" "$@"
    wait "$!"
    status=$?
    echo "busy-machine: run $run of $runs exited $status after $(( SECONDS - start )) s" >&2
    [ "$status" -eq 0 ] || break
done
exit "$status"
