#!/usr/bin/env bash
# Runs one test command under the harness the test needs:
#   --display        a private Xvfb server (1440x960, 24 bits) and a system tray owner
#   --no-tray        with --display: nobody owns the tray selection
#   --dpi N          with --display: the screen's DPI (default 96)
#   --font FILE      with --display: one more font among those the test sees (repeatable)
#   --agent-sandbox  a private mount namespace with a tmpfs over /opt/TesmoraAgent
# Every test also gets its own XDG_RUNTIME_DIR (mode 0700) and a UTF-8 locale.
set -euo pipefail

harness=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
display=0 tray=1 dpi=96 sandbox=0
# What a display test sees of the machine's fonts, whatever else is installed: the
# toolkit's default font and every fallback come from these (fonts-dejavu-core).
fonts=(/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf)
extra_fonts=()
while [ $# -gt 0 ]; do
    case "$1" in
        --display) display=1 ;;
        --no-tray) tray=0 ;;
        --dpi) dpi=$2; shift ;;
        --font) extra_fonts+=("$2"); shift ;;
        --agent-sandbox) sandbox=1 ;;
        --) shift; break ;;
        *) break ;;
    esac
    shift
done
[ $# -gt 0 ] || { echo "run-test.sh: no command" >&2; exit 2; }

if [ "$sandbox" = 1 ] && [ -z "${PRAVELLO_IN_AGENT_SANDBOX:-}" ]; then
    args=()
    [ "$display" = 1 ] && args+=(--display --dpi "$dpi")
    [ "$display" = 1 ] && [ "$tray" = 0 ] && args+=(--no-tray)
    for font in "${extra_fonts[@]}"; do args+=(--font "$font"); done
    # Without root, a user namespace in which this user is root may mount the tmpfs.
    userns=()
    [ "$(id -u)" = 0 ] || userns=(--user --map-root-user)
    exec unshare "${userns[@]}" --mount --propagation private \
        env PRAVELLO_IN_AGENT_SANDBOX=1 "$harness/agent-sandbox.sh" "$harness/run-test.sh" "${args[@]}" -- "$@"
fi

# wait_for SECONDS COMMAND...: runs COMMAND until it succeeds, for up to SECONDS. A busy
# machine may take long to start the X server and the tray owner.
wait_for() {
    local deadline=$(( SECONDS + $1 ))
    shift
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.05
    done
}

work=$(mktemp -d "${TMPDIR:-/tmp}/pravello-test.XXXXXX")
pids=()
cleanup() {
    # The tray owner first, then the X server it is connected to.
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
export LC_ALL=C.UTF-8 LANG=C.UTF-8
# For sanitizer builds: leaks of libraries outside the project are not ours to report.
export LSAN_OPTIONS="suppressions=$harness/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

# A font configuration of the test's own: only the fonts above, rendered as Debian's
# defaults render them, and no user's or system's settings.
write_font_config() {
    mkdir "$work/fonts"
    local font
    for font in "${fonts[@]}" "${extra_fonts[@]}"; do
        [ -r "$font" ] || { echo "run-test.sh: font $font missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
        ln -s "$font" "$work/fonts/"
    done
    cat >"$work/fonts.conf" <<EOF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>$work/fonts</dir>
  <cachedir>$work/font-cache</cachedir>
  <match target="font">
    <edit name="antialias" mode="assign"><bool>true</bool></edit>
    <edit name="hinting" mode="assign"><bool>true</bool></edit>
    <edit name="hintstyle" mode="assign"><const>hintslight</const></edit>
    <edit name="rgba" mode="assign"><const>none</const></edit>
    <edit name="lcdfilter" mode="assign"><const>lcddefault</const></edit>
  </match>
</fontconfig>
EOF
    export FONTCONFIG_FILE="$work/fonts.conf"
}

if [ "$display" = 1 ]; then
    write_font_config
    Xvfb -displayfd 3 -screen 0 1440x960x24 -dpi "$dpi" -nolisten tcp -noreset \
        3>"$work/display" >"$work/xvfb.log" 2>&1 &
    pids+=($!)
    xvfb_up() { [ -s "$work/display" ] || ! kill -0 "${pids[0]}" 2>/dev/null; }
    wait_for 30 xvfb_up || true
    number=$(tr -d '[:space:]' <"$work/display")
    [ -n "$number" ] || { echo "run-test.sh: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
    export DISPLAY=":$number" QT_QPA_PLATFORM=xcb PRAVELLO_TEST_DPI="$dpi"
    # The windows draw without OpenGL; their GL configurations come from the X server, so
    # that no GL driver is loaded into the test (llvmpipe's leaks no suppression can name
    # once the driver is unloaded at exit).
    export LIBGL_ALWAYS_INDIRECT=1
    # Qt takes the logical DPI from Xft.dpi, as on a desktop; without it, from the
    # screen's size in whole millimetres, which is not exact at every DPI.
    /usr/bin/python3 "$harness/set-x-resources.py" "Xft.dpi:	$dpi"
    if [ "$tray" = 1 ]; then
        /usr/bin/python3 "$harness/tray-owner.py" >"$work/tray.ready" &
        pids+=($!)
        wait_for 30 grep -qs ready "$work/tray.ready" || { echo "run-test.sh: tray owner did not start" >&2; exit 1; }
    fi
fi

"$@"
