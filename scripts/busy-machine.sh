#!/usr/bin/env bash
# Runs a command on a busy machine, as a shared CI runner or a laptop in use is: FACTOR
# busy processes per core, at the command's own priority, started before it and ended by
# their pids when it ends.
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

busy=()
end_busy() {
    local pid
    for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${busy[@]}"; do wait "$pid" 2>/dev/null; done
}
trap end_busy EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# Each inherits the script's priority, which is the command's.
cores=$(nproc)
for (( i = 0; i < cores * factor; i++ )); do
    ( while :; do :; done ) </dev/null >/dev/null 2>&1 &
    busy+=("$!")
done
echo "busy-machine: ${#busy[@]} busy processes on $cores cores" >&2

status=0
for (( run = 1; run <= runs; run++ )); do
    start=$SECONDS
    "$@"
    status=$?
    echo "busy-machine: run $run of $runs exited $status after $(( SECONDS - start )) s" >&2
    [ "$status" -eq 0 ] || break
done
exit "$status"
