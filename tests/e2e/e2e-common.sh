# Shared parts of the end-to-end runs, sourced by each run-*.sh: an X server and a JACK server on
# the dummy driver of their own, a private home folder, the program started and found on screen,
# keys played and recorded, the menu, the settings file and the verdict.
# Before sourcing, a run sets program, artefacts and prefix (the start of its artefacts' names).

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
resources="$here/../../Source/resource"
editorWidth=1280
editorHeight=571
keyboardHeight=60

failures=0
pending=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# A check that waits on the sound engine or the start-up preset.
waits() { echo "PENDING: $*"; pending=$((pending + 1)); }
pass() { echo "ok: $*"; }

pids=()
cleanup() {
    # A program that never answered (a failed check) goes first, by force if need be.
    if [[ -n "${appPid:-}" ]] && jobs -p | grep -qx "$appPid"; then
        kill "$appPid" 2>/dev/null
        for _ in $(seq 20); do kill -0 "$appPid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$appPid" 2>/dev/null
        wait "$appPid" 2>/dev/null
    fi
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null && wait "${pids[i]}" 2>/dev/null
    done
    rm -rf "$work"
}

# Checks the tools (exit 77 when one is missing), then makes the home folder and starts the servers.
# $1: name of the run; the rest: the tools it needs.
e2eBegin() {
    local name="$1" tool
    shift
    mkdir -p "$artefacts"
    for tool in Xvfb jackd jack_wait jack_lsp jack_rec xdotool import python3 "$@"; do
        if ! command -v "$tool" >/dev/null; then
            echo "SKIP: $tool is missing (scripts/deps test installs it)"
            exit 77
        fi
    done

    work="$(mktemp -d "/tmp/tessaly-$name.XXXXXX")"
    export HOME="$work/home"
    mkdir -p "$HOME"
    unset XDG_CONFIG_HOME
    export JACK_DEFAULT_SERVER="tessaly-$name-$$"
    settings="$HOME/.config/Tessaly/Tessaly.settings"
    trap cleanup EXIT

    # X server on a free display.
    exec 3>"$work/display"
    Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
    exec 3>&-
    [[ -s "$work/display" ]] || { echo "FAIL: Xvfb did not start"; exit 1; }
    export DISPLAY=":$(head -1 "$work/display")"

    jackd --no-realtime -d dummy -r 48000 -p 1024 >"$work/jackd.log" 2>&1 &
    pids+=($!)
    jack_wait -w -t 20 >/dev/null 2>&1 || { echo "FAIL: the JACK server did not start"; cat "$work/jackd.log"; exit 1; }
}

# Starts the program and waits for its window and its two JACK outputs; sets appPid, window,
# X Y WIDTH HEIGHT, menuBar and outPorts.  $1: name of its output file in the work folder.
launchProgram() {
    "$program" >"$work/$1.out" 2>&1 &
    appPid=$!
    window=
    for _ in $(seq 200); do
        window="$(xdotool search --onlyvisible --name '^Tessaly$' 2>/dev/null | head -1)"
        [[ -n "$window" ]] && break
        sleep 0.1
    done
    [[ -n "$window" ]] || { echo "FAIL: $1: no window"; exit 1; }
    # The window is mapped before it takes the editor's size.
    for _ in $(seq 50); do
        eval "$(xdotool getwindowgeometry --shell "$window")" # X Y WIDTH HEIGHT
        ((WIDTH == editorWidth)) && break
        sleep 0.1
    done
    menuBar=$((HEIGHT - editorHeight - keyboardHeight))
    outPorts=()
    for _ in $(seq 100); do
        mapfile -t outPorts < <(jack_lsp | grep -v '^system:' | grep -E 'out_[12]$')
        ((${#outPorts[@]} == 2)) && break
        sleep 0.1
    done
    ((${#outPorts[@]} == 2)) || { echo "FAIL: $1: the program opened no JACK output"; exit 1; }
}

visibleWindows() { xdotool search --onlyvisible --pid "$appPid" 2>/dev/null | sort; }

# Waits up to 5 s for a window of the program that is not among $1 (a visibleWindows listing) and
# prints it; prints nothing when none comes.
newWindow() {
    local found=
    for _ in $(seq 50); do
        found="$(comm -13 <(echo "$1") <(visibleWindows) | head -1)"
        [[ -n "$found" ]] && break
        sleep 0.1
    done
    echo "$found"
}

# A point of the editor, in screen coordinates.
at() { echo "$((X + $1)) $((Y + menuBar + $2))"; }

clickEditor() { # $1 $2: editor point
    xdotool mousemove $(at "$1" "$2") click 1
    sleep 0.6
}

# The main window into the artefacts.  $1: name, $2: seconds to wait first (0.4).
shot() {
    sleep "${2:-0.4}"
    import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$artefacts/$prefix$1.png" 2>/dev/null
}

# Holds a key of the on-screen keyboard (note 0 at the left, white keys 16 pixels wide) for 1.5 s
# while the output is recorded; prints "LEVEL FREQUENCY".  $1: note, $2: recording name.
playAndRecord() {
    local note=$1 whites=(0 -1 1 -1 2 3 -1 4 -1 5 -1 6)
    local white=$(((note / 12) * 7 + whites[note % 12]))
    local kx=$((X + white * 16 + 8)) ky=$((Y + HEIGHT - 12))
    jack_rec -f "$work/$2.wav" -d 3 -b 16 "${outPorts[@]}" >/dev/null 2>&1 &
    local recorder=$!
    sleep 0.5
    xdotool mousemove "$kx" "$ky" mousedown 1
    sleep 0.7
    import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" "$artefacts/$prefix$2-held.png" 2>/dev/null
    sleep 0.8
    xdotool mouseup 1
    wait $recorder
    cp "$work/$2.wav" "$artefacts/$prefix$2.wav"
    python3 "$here/analyse-recording.py" "$work/$2.wav"
}

# "Menu" at the left of the menu bar; the last item of the menu is "Exit".  $1: name of the run.
quitThroughMenu() {
    local label="${1:+$1: }"
    xdotool mousemove $((X + 30)) $((Y + 10)) click 1
    sleep 0.5
    import -window root "$artefacts/$prefix${1:-run}-menu.png" 2>/dev/null
    xdotool key Up
    sleep 0.2
    xdotool key Return
    for _ in $(seq 100); do kill -0 "$appPid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$appPid" 2>/dev/null; then
        fail "${label}still running after Exit"
        kill "$appPid"
    else
        pass "${label}Exit ended the program"
    fi
    wait "$appPid" 2>/dev/null
    appStatus=$? # the program's exit status
}

# Opens item N of the menu (1 is its first item) and waits for a window with the title.
openMenuItem() { # $1: position in the menu, $2: title of the dialog it opens
    xdotool mousemove $((X + 30)) $((Y + 10)) click 1
    sleep 0.5
    for ((i = 0; i < $1; i++)); do xdotool key Down; sleep 0.1; done
    xdotool key Return
    dialog=
    for _ in $(seq 50); do
        dialog="$(xdotool search --onlyvisible --name "^$2" 2>/dev/null | head -1)"
        [[ -n "$dialog" ]] && break
        sleep 0.1
    done
    [[ -n "$dialog" ]]
}

# "Save synth's current settings" from the menu, confirming the proposed name; true when the
# file appeared.  A dialog still filling its list may miss the first Return.
saveSettingsThroughMenu() { # $1: the file the proposed name makes
    if openMenuItem 4 "Save synth's current settings"; then
        for _ in 1 2; do
            sleep 0.5
            xdotool windowfocus "$dialog" 2>/dev/null
            xdotool key Return
            for _ in $(seq 30); do [[ -s "$1" ]] && break; sleep 0.1; done
            [[ -s "$1" ]] && break
        done
    fi
    [[ -s "$1" ]]
}

# How far apart two recordings' spectral envelopes are, in dB: the mean difference of the levels
# of sixteen bands from 100 Hz to 10 kHz, relative to each recording's loudest band, from its
# loudest 4096 samples (0: the same sound).
distance() {
    python3 - "$work/$1.wav" "$work/$2.wav" <<'PY'
import struct, sys, wave, cmath, math
def bands(path):
    with wave.open(path, "rb") as w:
        ch, rate = w.getnchannels(), w.getframerate()
        data = w.readframes(w.getnframes())
    x = struct.unpack("<%dh" % (len(data) // 2), data)[::ch]
    n, best, at = 4096, -1.0, 0
    for s in range(0, max(1, len(x) - n), 1024):
        e = sum(v * v for v in x[s:s + n:8])
        if e > best:
            best, at = e, s
    seg = x[at:at + n]
    edges = [100 * (100 ** (i / 16)) for i in range(17)]  # 100 Hz .. 10 kHz
    out = [0.0] * 16
    for k in range(1, int(10000 * n / rate)):
        f = k * rate / n
        if f < edges[0]:
            continue
        acc = sum(seg[t] * cmath.exp(-2j * math.pi * k * t / n) for t in range(0, len(seg), 4))
        i = min(15, int(16 * math.log(f / 100) / math.log(100)))
        out[i] += abs(acc) ** 2
    top = max(out) or 1.0
    return [max(-80.0, 10 * math.log10(v / top + 1e-12)) for v in out]
a, b = bands(sys.argv[1]), bands(sys.argv[2])
print("%.1f" % (sum(abs(p - q) for p, q in zip(a, b)) / 16))
PY
}

# Stores a preset name under "program" in the settings file.
setProgram() { # $1: the preset name
    python3 - "$settings" "$1" <<'PY'
import sys, xml.etree.ElementTree as ET
tree = ET.parse(sys.argv[1])
for v in tree.getroot().iter("VALUE"):
    if v.get("name") == "program":
        v.set("val", sys.argv[2])
tree.write(sys.argv[1])
PY
}

setting() { # $1: key; prints the stored value
    python3 - "$settings" "$1" <<'PY'
import sys, xml.etree.ElementTree as ET
for v in ET.parse(sys.argv[1]).getroot().iter("VALUE"):
    if v.get("name") == sys.argv[2]:
        print(v.get("val")); break
else:
    print("<missing>")
PY
}

# Exit 1 on a failed check, 77 when only checks that wait on something failed, 0 otherwise.
# $1: what the pending checks wait on.
e2eFinish() {
    if ((failures > 0)); then
        echo "FAILED: $failures check(s)"
        exit 1
    fi
    if ((pending > 0)); then
        echo "SKIPPED: $pending check(s) wait on $1; everything else passed"
        exit 77
    fi
    echo "PASSED"
    exit 0
}
