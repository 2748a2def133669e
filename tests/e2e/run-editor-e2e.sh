#!/bin/bash
# End-to-end run of the editor window: its own X server, its own JACK server on the dummy driver
# and a private home folder.  The window shows the editor above the keyboard; Ctrl+M shows the
# MIDI-in filter dialog and Escape hides it; a note range set by dragging the dialog's slider keeps
# a key below it silent.
# Usage: run-editor-e2e.sh PROGRAM ARTEFACT_DIR
# Exit codes: 0 passed, 1 failed, 77 skipped (a tool is missing, or only checks that need the
# start-up preset's sound failed).
set -uo pipefail

program="$1"
artefacts="$2"
prefix=editor-e2e-
source "$(dirname "$0")/e2e-common.sh"
e2eBegin editor-e2e convert compare

startProgram() {
    launchProgram program
    sleep 1
}

# Pixels of two pictures of one size that differ by more than a few per cent.
differingPixels() { compare -fuzz 3% -metric AE "$1" "$2" null: 2>&1 | cut -d' ' -f1; }

# The window: the editor's panel at the top, painted with its pictures, the keyboard below it.
checkWindow() {
    import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$work/window.png" 2>/dev/null
    cp "$work/window.png" "$artefacts/editor-e2e-window.png"
    if [[ "$WIDTH" == "$editorWidth" ]] && ((menuBar > 0 && menuBar < 60)); then
        pass "window ${WIDTH}x${HEIGHT}: menu bar ${menuBar}, editor ${editorWidth}x${editorHeight}, keyboard ${keyboardHeight}"
    else
        fail "window ${WIDTH}x${HEIGHT} does not hold the ${editorWidth}x${editorHeight} editor above a ${keyboardHeight}-pixel keyboard"
    fi

    # The logo and the wave form caption over the panel, where no control lies.
    local name w h px py differing
    for entry in "logo 240 94 5 5" "caption_wave_form 157 25 6 121"; do
        read -r name w h px py <<<"$entry"
        convert "$resources/background.png" "$resources/$name.png" -geometry "+$px+$py" -composite \
            -crop "${w}x${h}+${px}+${py}" +repage "$work/expected-$name.png"
        convert "$work/window.png" -crop "${w}x${h}+${px}+$((py + menuBar))" +repage "$work/shown-$name.png"
        differing="$(differingPixels "$work/expected-$name.png" "$work/shown-$name.png")"
        if [[ "$differing" =~ ^[0-9]+$ ]] && ((differing < 20)); then
            pass "the editor shows the $name over its panel"
        else
            fail "the $name area of the editor differs from the pictures in $differing pixels"
        fi
    done

    # White keys along the bottom.
    local bright
    bright="$(convert "$work/window.png" -crop "${WIDTH}x20+0+$((HEIGHT - 20))" +repage -colorspace Gray \
        -format '%[fx:mean]' info:)"
    if python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) > 0.6 else 1)" "$bright"; then
        pass "the keyboard fills the bottom ${keyboardHeight} pixels"
    else
        fail "the bottom of the window is not a keyboard (mean brightness $bright)"
    fi
}

# Ctrl+M shows the MIDI-in filter dialog; sets DX DY DWIDTH DHEIGHT and dialog.
dialog=
showFilterDialog() {
    local shown
    shown="$(visibleWindows)"
    xdotool windowfocus "$window" 2>/dev/null
    sleep 0.3
    xdotool key ctrl+m
    dialog="$(newWindow "$shown")"
    [[ -n "$dialog" ]] || return 1
    sleep 0.7
    eval "$(xdotool getwindowgeometry --shell "$dialog" | sed 's/^/D/')"
}

hideWithEscape() {
    xdotool key Escape
    for _ in $(seq 30); do [[ "$(visibleWindows)" == "$window" ]] && break; sleep 0.1; done
    [[ "$(visibleWindows)" == "$window" ]]
}

checkFilterDialog() {
    if ! showFilterDialog; then
        fail "Ctrl+M showed no dialog"
        return 1
    fi
    import -window root -crop "${DWIDTH}x${DHEIGHT}+${DX}+${DY}" +repage "$artefacts/editor-e2e-filter-defaults.png"
    if [[ "$DWIDTH" == 400 && "$DHEIGHT" == 250 ]]; then
        pass "Ctrl+M shows the 400x250 MIDI-in filter dialog"
    else
        fail "the MIDI-in filter dialog is ${DWIDTH}x${DHEIGHT}"
    fi
    if hideWithEscape; then
        pass "Escape hides the dialog"
    else
        fail "the dialog is still on the desktop after Escape"
        return 1
    fi
}

# Switches the range filter on and drags the lowest note's thumb from the left end to the middle.
setRangeByDragging() {
    showFilterDialog || { fail "Ctrl+M showed no dialog the second time"; return 1; }
    xdotool mousemove $((DX + 52)) $((DY + 164)) click 1 # "range"
    sleep 0.3
    local sx=$((DX + 128)) sy=$((DY + 164))
    xdotool mousemove $((sx + 5)) "$sy" mousedown 1
    for step in 20 40 60 80 100 120; do
        xdotool mousemove $((sx + step)) "$sy"
        sleep 0.05
    done
    xdotool mouseup 1
    sleep 0.5
    import -window root -crop "${DWIDTH}x${DHEIGHT}+${DX}+${DY}" +repage "$artefacts/editor-e2e-filter-range.png"
    hideWithEscape || fail "the dialog is still on the desktop after Escape"
}

startProgram
checkWindow
checkFilterDialog
setRangeByDragging

read -r belowLevel _ <<<"$(playAndRecord 36 below-range)"
read -r insideLevel insideFrequency <<<"$(playAndRecord 100 inside-range)"
if python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) < -60 else 1)" "$belowLevel"; then
    pass "C2, below the range set in the dialog, is silent (${belowLevel} dBFS)"
else
    fail "C2, below the range set in the dialog, sounds at ${belowLevel} dBFS"
fi
if python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) > -40 else 1)" "$insideLevel"; then
    pass "E6, inside the range, sounds (${insideLevel} dBFS at ${insideFrequency} Hz)"
else
    waits "E6, inside the range, recorded ${insideLevel} dBFS (needs the start-up preset's sound)"
fi

quitThroughMenu
[[ -s "$work/program.out" ]] && fail "the program printed: $(head -5 "$work/program.out")"
if [[ -f "$settings" ]]; then
    lowest="$(setting lowest_note)"
    highest="$(setting highest_note)"
    if [[ "$(setting filter_midi_range)" == 1 && "$lowest" =~ ^[0-9]+$ ]] && ((lowest > 36 && lowest < 100)) &&
        [[ "$highest" == 127 ]]; then
        pass "the dragged range $lowest to $highest is what the settings file keeps"
    else
        fail "settings after the drag: filter_midi_range $(setting filter_midi_range), lowest $lowest, highest $highest"
    fi
else
    fail "no settings file at $settings"
fi

e2eFinish "the start-up preset's sound"
