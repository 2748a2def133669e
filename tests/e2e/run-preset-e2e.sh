#!/bin/bash
# End-to-end run of the preset browser: its own X server, its own JACK server on the dummy driver
# and a private home folder.  Another preset chosen from the preset list changes the sound; SAVE AS
# with a typed name writes a user preset file that the next start lists and loads; quitting while
# a status message shows ends at once.  Screenshots of each state go to the artefact folder.
# Usage: run-preset-e2e.sh PROGRAM ARTEFACT_DIR
# Exit codes: 0 passed, 1 failed, 77 skipped (a tool is missing).
set -uo pipefail

program="$1"
artefacts="$2"
prefix=preset-e2e-
source "$(dirname "$0")/e2e-common.sh"
e2eBegin preset-e2e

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

# The mean difference of one area of two shots, 0..1.  $1 $2: shot names; $3: WxH+X+Y in the editor.
areaChange() {
    local w="${3%%+*}" rest="${3#*+}"
    local x="${rest%%+*}" y="${rest#*+}"
    convert "$artefacts/$prefix$1.png" "$artefacts/$prefix$2.png" -crop "$w+$x+$((y + menuBar))" +repage \
        -compose difference -composite -colorspace Gray -format '%[fx:mean]' info:
}

below() { python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) < float(sys.argv[2]) else 1)" "$1" "$2"; }
userFile() { echo "$HOME/.config/Tessaly/user$1.tsl"; }

# The program's main window at its full size (a window may first show small).
startTessaly() { # $1: name of its output file
    launchProgram "$1"
    for _ in $(seq 50); do
        window="$(xdotool search --onlyvisible --pid "$appPid" --name '^Tessaly$' 2>/dev/null | head -1)"
        [[ -n "$window" ]] && eval "$(xdotool getwindowgeometry --shell "$window")"
        ((WIDTH >= editorWidth)) && break
        sleep 0.1
    done
    menuBar=$((HEIGHT - editorHeight - keyboardHeight))
    sleep 1
}

startTessaly first
shot start
read -r startLevel startFrequency <<<"$(playAndRecord 69 start)"
echo "start-up sound: ${startLevel} dBFS at ${startFrequency} Hz"

# The category list, then the preset list, opened.
clickEditor 460 38
shot category-list-open
xdotool key Escape
sleep 0.3
clickEditor 600 38
shot preset-list-open
# Another preset of the list: two items down, chosen with Return.
xdotool key Down Down Return
sleep 1
shot another-preset
read -r level frequency <<<"$(playAndRecord 69 another)"
apart="$(distance start another)"
if ! below "$apart" 6; then
    pass "another preset chosen from the list sounds different (spectra ${apart} dB apart; ${level} dBFS at ${frequency} Hz)"
else
    fail "after choosing another preset the sound stayed (spectra ${apart} dB apart)"
fi

# "All", the last item of the category list; the preset list opened on it.
before="$(visibleWindows)"
xdotool mousemove $(at 460 38) click 1
popup="$(newWindow "$before")"
if [[ -n "$popup" ]]; then
    sleep 0.3
    eval "$(xdotool getwindowgeometry --shell "$popup" | sed 's/^/P/')"
    xdotool mousemove $((PX + 40)) $((PY + PHEIGHT - 13)) click 1
    sleep 0.6
else
    fail "the category list did not open"
fi
clickEditor 600 38
shot all-list-open
xdotool key Escape
sleep 0.3

# SAVE AS with a typed name; its caption blinks.
xdotool mousemove $(at 638 68) click 1
xdotool mousemove $(at 640 400)
for i in 1 2 3 4 5; do shot "save-as-$i" 0.13; done
blink="$(for i in 1 2 3 4 5; do
    convert "$artefacts/${prefix}save-as-$i.png" -crop "60x14+610+$((menuBar + 61))" -format '%[fx:mean]\n' info:
done | sort -n | sed -n '1p;$p' | tr '\n' ' ')"
if python3 -c "import sys; a, b = map(float, sys.argv[1:3]); sys.exit(0 if b - a > 0.02 else 1)" $blink; then
    pass "SAVE AS blinks (caption brightness $blink)"
else
    fail "SAVE AS does not blink (caption brightness $blink)"
fi
xdotool key ctrl+a
xdotool type --delay 20 "E2E Saved Sound"
xdotool key Return
sleep 0.4
clickEditor 638 68
shot saved
if [[ -f "$(userFile 0)" ]] && grep -q "E2E Saved Sound" "$(userFile 0)"; then
    pass "SAVE AS wrote the typed name into user0.tsl"
else
    fail "SAVE AS wrote no user0.tsl holding the typed name"
fi

# Quitting while "Saving done" shows ends at once.
start=$(date +%s%N)
quitThroughMenu first
took=$((($(date +%s%N) - start) / 1000000))
if ((took < 4000)); then
    pass "quitting while a status message shows took ${took} ms"
else
    fail "quitting while a status message shows took ${took} ms"
fi
storedProgram="$(setting program)"
if [[ "$storedProgram" == "E2E Saved Sound" ]]; then
    pass "the saved preset is the stored program"
else
    fail "the stored program is \"$storedProgram\""
fi

# The next start lists the saved preset and loads it.
startTessaly second
shot second-start
clickEditor 600 38
shot second-preset-list
xdotool key Escape
sleep 0.3
nameChange="$(areaChange saved second-start 150x24+526+26)"
waveChange="$(areaChange saved second-start 694x24+176+124)"
if below "$nameChange" 0.002 && below "$waveChange" 0.002; then
    pass "the next start shows the saved preset's name and Wave Form (changes $nameChange, $waveChange)"
else
    fail "the next start shows another name or Wave Form (changes $nameChange, $waveChange)"
fi
read -r level frequency <<<"$(playAndRecord 69 reloaded)"
apart="$(distance another reloaded)"
if below "$apart" 3; then
    pass "the next start sounds like the saved preset (spectra ${apart} dB apart; ${level} dBFS at ${frequency} Hz)"
else
    fail "the next start does not sound like the saved preset (spectra ${apart} dB apart)"
fi
quitThroughMenu second

e2eFinish "nothing"
