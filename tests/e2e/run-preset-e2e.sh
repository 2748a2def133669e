#!/bin/bash
# End-to-end run of the preset browser: its own X server, its own JACK server on the dummy driver
# and a private home folder.  Another preset chosen from the preset list changes the sound; SAVE AS
# with a typed name writes a user preset file that the next start lists and loads; quitting while
# a status message shows ends at once.  A FIFO, a folder and a 9 MB file among the user presets, and
# then a FIFO in place of the settings file, neither hold up start-up nor get written over.
# Screenshots of each state go to the artefact folder.
# Usage: run-preset-e2e.sh PROGRAM ARTEFACT_DIR
# Exit codes: 0 passed, 1 failed, 77 skipped (a tool is missing).
set -uo pipefail

program="$1"
artefacts="$2"
prefix=preset-e2e-
source "$(dirname "$0")/e2e-common.sh"
e2eBegin preset-e2e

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

# User preset n: a copy of factory preset $4 under the name $2 in category $3.
userPreset() {
    python3 - "$resources/user$4.tsl" "$(userFile "$1")" "$2" "$3" <<'PY'
import struct, sys
source, target, name, category = sys.argv[1], sys.argv[2], sys.argv[3].encode(), int(sys.argv[4])
data = open(source, "rb").read()
n = struct.unpack_from("<i", data, 4)[0]
assert data[:4] == b"PGNM" and data[8 + n:12 + n] == b"CATG"
text = name + b"\0"
rest = data[8 + n:]
open(target, "wb").write(b"PGNM" + struct.pack("<i", len(text)) + text + b"CATG" +
                         struct.pack("<i", category) + rest[8:])
PY
}
# Seconds from the launch to the window at the editor's size; 99 when it never gets there.
timedStart() { # $1: name of its output file
    local began=$(date +%s%N)
    startTessaly "$1"
    if ((WIDTH >= editorWidth)); then
        started=$(python3 -c "import sys; print('%.1f' % ((int(sys.argv[2]) - int(sys.argv[1])) / 1e9 - 1))" \
            "$began" "$(date +%s%N)")
    else
        started=99
    fi
}

# In "Pads": "E2E After" (Space Invaders Lead's sound) and "E2E Before" (Sin Wave's), with a FIFO, a
# folder and a 9 MB file whose header names "E2E Huge" between them; "E2E After" is the program.
rm -rf "$HOME/.config/Tessaly"/user*.tsl
userPreset 0 "E2E Before" 2 16
mkfifo "$(userFile 1)"
mkdir "$(userFile 2)"
userPreset 3 "E2E Huge" 2 4
truncate -s 9M "$(userFile 3)"
userPreset 4 "E2E After" 2 4
setProgram "E2E After"
oddSums="$(md5sum "$(userFile 0)" "$(userFile 3)" "$(userFile 4)")"

timedStart odd-files
shot odd-files-start
if python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) < 5 else 1)" "$started"; then
    pass "with a FIFO, a folder and a 9 MB file among the user presets the window came up in ${started} s"
else
    fail "with a FIFO, a folder and a 9 MB file among the user presets the window took ${started} s"
fi
clickEditor 600 38
shot odd-files-preset-list
xdotool key Escape
sleep 0.3
# NEXT steps from "E2E After" to "E2E Before", which lies past the odd files; SAVE AS keeps it as
# "E2E New", which goes to the first free number after them.
clickEditor 702 46
sleep 0.5
shot odd-files-next
xdotool mousemove $(at 638 68) click 1
sleep 0.4
xdotool key ctrl+a
xdotool type --delay 20 "E2E New"
xdotool key Return
sleep 0.4
clickEditor 638 68
shot odd-files-saved
quitThroughMenu odd-files
if ((appStatus == 0)); then
    pass "the program quit with status 0"
else
    fail "the program quit with status $appStatus"
fi
if [[ -f "$(userFile 5)" ]] && grep -q "E2E New" "$(userFile 5)" && grep -q "sin(VCO1)" "$(userFile 5)"; then
    pass "both readable presets were listed: NEXT reached \"E2E Before\" and SAVE AS wrote it to user5.tsl"
else
    fail "no user5.tsl holding \"E2E New\" with the sound of \"E2E Before\""
fi
if [[ -p "$(userFile 1)" && -d "$(userFile 2)" ]] && (($(stat -c %s "$(userFile 3)") == 9437184)) &&
    [[ "$(md5sum "$(userFile 0)" "$(userFile 3)" "$(userFile 4)")" == "$oddSums" ]]; then
    pass "the FIFO, the folder, the 9 MB file and the two presets are as they were"
else
    fail "a user preset entry changed: $(ls -l "$HOME/.config/Tessaly" | tr '\n' ';')"
fi
storedProgram="$(setting program)"
if [[ "$storedProgram" == "E2E New" ]]; then
    pass "the stored program is the new preset"
else
    fail "the stored program is \"$storedProgram\""
fi

# A FIFO in place of the settings file: the program starts with the defaults and leaves it.
rm -f "$settings"
mkfifo "$settings"
timedStart settings-fifo
shot settings-fifo-start
if python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) < 5 else 1)" "$started"; then
    pass "with a FIFO as the settings file the window came up in ${started} s"
else
    fail "with a FIFO as the settings file the window took ${started} s"
fi
quitThroughMenu settings-fifo
if ((appStatus == 0)) && [[ -p "$settings" ]]; then
    pass "the program quit with status 0 and left the FIFO"
else
    fail "quit with status $appStatus; the settings entry: $(ls -l "$settings")"
fi

e2eFinish "nothing"
