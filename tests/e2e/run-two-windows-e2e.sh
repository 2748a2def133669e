#!/bin/bash
# End-to-end run of two instances of the program on one preset folder: each window does SAVE AS of a
# new name, the second one from a list made before the first one saved.  Both presets must be on
# disk, each in a file of its own, and after a restart each is loaded by its name and shown in the
# preset list.  Screenshots of each state go to the artefact folder.
# Usage: run-two-windows-e2e.sh PROGRAM ARTEFACT_DIR
# Exit codes: 0 passed, 1 failed, 77 skipped (a tool is missing).
set -uo pipefail

program="$1"
artefacts="$2"
prefix=two-windows-e2e-
source "$(dirname "$0")/e2e-common.sh"
e2eBegin two-windows-e2e convert

userFile() { echo "$HOME/.config/Tessaly/user$1.tsl"; }
below() { python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) < float(sys.argv[2]) else 1)" "$1" "$2"; }

# Starts an instance; sets the variables of window $1 (pid, window, X, Y, menu bar).  $1: A or B.
startInstance() {
    "$program" >"$work/$1.out" 2>&1 &
    local pid=$! win=
    for _ in $(seq 200); do
        win="$(xdotool search --all --onlyvisible --pid "$pid" --name '^Tessaly$' 2>/dev/null | head -1)"
        [[ -n "$win" ]] && break
        sleep 0.1
    done
    [[ -n "$win" ]] || { echo "FAIL: $1: no window"; exit 1; }
    for _ in $(seq 50); do
        eval "$(xdotool getwindowgeometry --shell "$win")"
        ((WIDTH == editorWidth)) && break
        sleep 0.1
    done
    printf -v "pid$1" %s "$pid"
    printf -v "X$1" %s "$X"
    printf -v "Y$1" %s "$Y"
    printf -v "menuBar$1" %s "$((HEIGHT - editorHeight - keyboardHeight))"
    printf -v "height$1" %s "$HEIGHT"
}

# Brings window $1 to the front and makes it the one that at, clickEditor and shot act on.
use() {
    local v win
    v="pid$1"; appPid="${!v}"
    win="$(xdotool search --all --onlyvisible --pid "$appPid" --name '^Tessaly$' 2>/dev/null | head -1)"
    if [[ -n "$win" ]]; then
        xdotool windowraise "$win"
        xdotool windowfocus "$win" 2>/dev/null
    fi
    sleep 0.5
    v="X$1"; X="${!v}"
    v="Y$1"; Y="${!v}"
    v="menuBar$1"; menuBar="${!v}"
    v="height$1"; HEIGHT="${!v}"
    WIDTH=$editorWidth
}

# SAVE AS with a typed name in window $1.
saveAsIn() { # $1: window, $2: name
    use "$1"
    clickEditor 638 68
    xdotool key ctrl+a
    xdotool type --delay 20 "$2"
    xdotool key Return
    sleep 0.4
    clickEditor 638 68
}

holds() { [[ -f "$1" ]] && grep -q "$2" "$1"; } # $1: file, $2: preset name

# Both instances start on the same folder, their windows one above the other.
startInstance A
startInstance B
use A
shot A-start
use B
shot B-start

# B saves first; A's list was made before that.
saveAsIn B "E2E Theirs"
shot B-saved
saveAsIn A "E2E Mine"
shot A-saved

if holds "$(userFile 0)" "E2E Theirs" && holds "$(userFile 1)" "E2E Mine"; then
    pass "the second window's SAVE AS took the next free number: user0.tsl holds E2E Theirs, user1.tsl E2E Mine"
else
    fail "the presets on disk: $(for f in "$HOME/.config/Tessaly"/user*.tsl; do
        printf '%s: %s; ' "$(basename "$f")" "$(head -c 40 "$f" | tr -dc '[:print:]')"
    done)"
fi

use A
quitThroughMenu A
use B
quitThroughMenu B

# After a restart each preset loads by its name and the preset list shows it, as in its own window
# after the save.
for pair in "A:E2E Mine" "B:E2E Theirs"; do
    saver="${pair%%:*}"
    name="${pair#*:}"
    setProgram "$name"
    startInstance R
    use R
    shot "restart-$saver"
    clickEditor 600 38
    shot "restart-$saver-list"
    xdotool key Escape
    sleep 0.3
    # The preset box of the restarted window against the one that saved it.
    change="$(convert "$artefacts/${prefix}${saver}-saved.png" "$artefacts/${prefix}restart-$saver.png" \
        -crop "150x24+526+$((26 + menuBar))" +repage -compose difference -composite -colorspace Gray \
        -format '%[fx:mean]' info:)"
    if below "$change" 0.002; then
        pass "after a restart \"$name\" is loaded by its name and shown in the preset list (change $change)"
    else
        fail "after a restart the preset box does not show \"$name\" (change $change)"
    fi
    quitThroughMenu "restart-$saver"
done

if holds "$(userFile 0)" "E2E Theirs" && holds "$(userFile 1)" "E2E Mine" && [[ ! -e "$(userFile 2)" ]]; then
    pass "both presets are still on disk, and no other preset file appeared"
else
    fail "the preset files changed: $(ls "$HOME/.config/Tessaly")"
fi

e2eFinish "nothing"
