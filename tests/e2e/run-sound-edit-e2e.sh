#!/bin/bash
# End-to-end run of editing the sound in the editor window: its own X server, its own JACK server
# on the dummy driver and a private home folder.  A Wave Form formula typed and confirmed with
# Return changes what a held key sounds like; a refused formula shows its message and keeps the
# sound; UNDO brings the earlier sound back; a drag on a WAVE curve editor changes the sound.
# Screenshots of each state go to the artefact folder.
# Usage: run-sound-edit-e2e.sh PROGRAM ARTEFACT_DIR
# Exit codes: 0 passed, 1 failed, 77 skipped (a tool is missing).
set -uo pipefail

program="$1"
artefacts="$2"
prefix=sound-edit-e2e-
source "$(dirname "$0")/e2e-common.sh"
e2eBegin sound-edit-e2e convert

startProgram() {
    launchProgram program
    sleep 1
}

# Clicks the Wave Form field, replaces its text and confirms with Return.
typeWaveForm() { # $1: text
    xdotool mousemove $(at 400 136) click 1
    sleep 0.4
    xdotool key ctrl+a
    xdotool type --delay 15 "$1"
    xdotool key Return
    sleep 0.6
}

# The message field's pixels, saved under a name.
messageShot() { # $1: name
    import -window root -crop "536x22+$((X + 250))+$((Y + menuBar + 99))" +repage "$work/message-$1.png" 2>/dev/null
}

# The mean difference of two message field shots, 0..1.
messageChange() {
    convert "$work/message-$1.png" "$work/message-$2.png" -compose difference -composite -colorspace Gray \
        -format '%[fx:mean]' info:
}

near() { # $1 $2: values; true when within 3 per cent
    python3 -c "import sys; a, b = map(float, sys.argv[1:]); sys.exit(0 if b > 0 and abs(a - b) / b < 0.03 else 1)" "$1" "$2"
}
above() { python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) > float(sys.argv[2]) else 1)" "$1" "$2"; }

startProgram
shot start

# A4: the start-up preset's sound.
read -r startLevel startFrequency <<<"$(playAndRecord 69 start)"
echo "start-up sound: ${startLevel} dBFS at ${startFrequency} Hz"

# A formula one octave up.
typeWaveForm "0.5 * sin(VCO1 * 2)"
shot formula
read -r level frequency <<<"$(playAndRecord 69 formula)"
if above "$level" -40 && near "$frequency" 880; then
    pass "the typed formula sounds an octave above A4 (${level} dBFS at ${frequency} Hz)"
else
    fail "after typing the formula A4 recorded ${level} dBFS at ${frequency} Hz, expected 880 Hz"
fi

# A refused formula: its message shows and the sound stays.
messageShot before
typeWaveForm "0.5 * foo(VCO1)"
shot refused
messageShot refused
change="$(messageChange before refused)"
if above "$change" 0.01; then
    pass "the refused formula's message shows in the message field (mean change $change)"
else
    fail "no message in the message field after a refused formula (mean change $change)"
fi
read -r level frequency <<<"$(playAndRecord 69 refused)"
if above "$level" -40 && near "$frequency" 880; then
    pass "the sound stays after the refused formula (${frequency} Hz)"
else
    fail "after the refused formula A4 recorded ${level} dBFS at ${frequency} Hz, expected 880 Hz"
fi

# UNDO twice: the refused entry, then the formula.
clickEditor 419 77
clickEditor 419 77
shot undo
read -r level frequency <<<"$(playAndRecord 69 undo)"
if [[ "$startFrequency" != 0 ]] && near "$frequency" "$startFrequency"; then
    pass "UNDO brings the start-up sound back (${level} dBFS at ${frequency} Hz)"
elif [[ "$startFrequency" == 0 ]] && ! above "$level" -60; then
    pass "UNDO brings the silent start-up sound back"
else
    fail "after UNDO A4 recorded ${level} dBFS at ${frequency} Hz, the start-up sound was ${startLevel} dBFS at ${startFrequency} Hz"
fi

# WAVE1 read forwards and backwards: its first shape, a saw, cancels itself out; a point dragged
# up on its curve editor breaks the symmetry and the note sounds.
typeWaveForm "0.5 * (WAVE1(VCO1) + WAVE1(1 - VCO1))"
read -r level _ <<<"$(playAndRecord 69 symmetric-wave)"
if ! above "$level" -60; then
    pass "the symmetric WAVE1 sound is silent (${level} dBFS)"
else
    fail "the symmetric WAVE1 sound plays at ${level} dBFS"
fi
xdotool mousemove $(at 63 352) mousedown 1
for y in 330 300 260 220 180 140 100 60; do
    xdotool mousemove $(at 63 "$y")
    sleep 0.05
done
shot drawing
xdotool mouseup 1
sleep 0.5
shot drawn
read -r level frequency <<<"$(playAndRecord 69 drawn-wave)"
if above "$level" -40 && near "$frequency" 440; then
    pass "the drawn WAVE1 sounds A4 (${level} dBFS at ${frequency} Hz)"
else
    fail "after the drag on WAVE1 A4 recorded ${level} dBFS at ${frequency} Hz, expected 440 Hz"
fi

# The symbol list window.
clickEditor 1070 545
sleep 0.5
import -window root "$artefacts/sound-edit-e2e-symbol-list.png" 2>/dev/null
clickEditor 1070 545

kill "$appPid" 2>/dev/null
wait "$appPid" 2>/dev/null

e2eFinish "nothing"
