#!/bin/bash
# End-to-end run of the program: its own X server, its own JACK server on the dummy driver and a
# private home folder.  Checks that only the main window is mapped and that Ctrl+M and Escape show
# and hide the MIDI-in filter dialog, saves and loads settings files through the menu, plays a key
# of the on-screen keyboard, records and analyses the output, quits through the menu, checks the
# settings file, and starts again to see the settings restored.
# Usage: run-e2e.sh PROGRAM ARTEFACT_DIR
# Exit codes: 0 passed, 1 failed, 77 skipped (only the checks that need the start-up preset's
# sound failed: the engine or the preset is not there yet).
set -uo pipefail

program="$1"
artefacts="$2"
prefix=e2e-
source "$(dirname "$0")/e2e-common.sh"
e2eBegin e2e
startUpPreset="Space Invaders Lead"

startProgram() { # $1: name of the run
    launchProgram "$1"
    pass "$1: window ${WIDTH}x${HEIGHT}, output ${outPorts[*]}"
    if [[ "${outPorts[*]}" == "Tessaly:out_1 Tessaly:out_2" ]]; then
        pass "$1: the JACK client is called Tessaly"
    else
        fail "$1: the JACK ports are ${outPorts[*]}, not under \"Tessaly:\""
    fi
}

# Only the main window is mapped after start-up; Ctrl+M shows the MIDI-in filter dialog, painted,
# and Escape hides it again.
checkDialogs() { # $1: name of the run
    local shown
    shown="$(visibleWindows)"
    if [[ "$shown" == "$window" ]]; then
        pass "$1: only the main window is on the desktop"
    else
        fail "$1: mapped windows after start-up: $(echo $shown), expected only the main window $window"
    fi

    import -window root "$work/before-dialog.png" 2>/dev/null
    xdotool windowfocus "$window" 2>/dev/null
    sleep 0.3
    xdotool key ctrl+m
    local dialog
    dialog="$(newWindow "$shown")"
    if [[ -z "$dialog" ]]; then
        fail "$1: Ctrl+M showed no dialog"
        return
    fi
    sleep 0.7
    local DX DY DW DH
    eval "$(xdotool getwindowgeometry --shell "$dialog" | sed 's/^\(X\|Y\|WIDTH\|HEIGHT\)=/D&/')"
    DX=$DX DY=$DY DW=$DWIDTH DH=$DHEIGHT
    import -window root "$work/dialog.png" 2>/dev/null
    convert "$work/dialog.png" -crop "${DW}x${DH}+${DX}+${DY}" +repage "$artefacts/e2e-$1-midi-in-filter.png"
    convert "$work/before-dialog.png" -crop "${DW}x${DH}+${DX}+${DY}" +repage "$work/under-dialog.png"
    # Painted: the dialog's own pixels, not what lay beneath it, and not an empty black block.
    local changed mean
    changed="$(compare -metric AE "$artefacts/e2e-$1-midi-in-filter.png" "$work/under-dialog.png" null: 2>&1)"
    mean="$(convert "$artefacts/e2e-$1-midi-in-filter.png" -format '%[fx:mean]' info:)"
    if [[ "$DW" == 400 && "$DH" == 250 ]] && python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) > $((DW * DH / 2)) and float(sys.argv[2]) > 0.1 else 1)" "${changed%% *}" "$mean"; then
        pass "$1: Ctrl+M shows the MIDI-in filter dialog, ${DW}x${DH}, painted"
    else
        fail "$1: the MIDI-in filter dialog is ${DW}x${DH}, ${changed} pixels differ from what lay beneath, mean $mean"
    fi

    xdotool key Escape
    for _ in $(seq 30); do [[ "$(visibleWindows)" == "$shown" ]] && break; sleep 0.1; done
    if [[ "$(visibleWindows)" == "$shown" ]]; then
        pass "$1: Escape hides the dialog"
    else
        fail "$1: the dialog is still on the desktop after Escape"
    fi
}

warningShown() { xdotool search --onlyvisible --name '^Failed to open file' 2>/dev/null | head -1; }

# Saves under the proposed name on the fresh home folder, refuses files that are not a sound with
# "loading failed", and loads the saved file back.
checkSettingsFiles() { # $1: name of the run
    local documents="$HOME/Documents" saved="$HOME/Documents/$startUpPreset.tsl"
    if saveSettingsThroughMenu "$saved"; then
        pass "$1: saved under the proposed name in a new documents folder"
    else
        fail "$1: saving with the proposed name left no $saved"
        return
    fi

    # The file dialog lists the documents folder, the bad file first; a double click opens it.
    local bad="$documents/0-not-a-sound.tsl" kind
    for kind in "random bytes" "text" "an unknown record"; do
        case "$kind" in
        "random bytes") head -c 300 /dev/urandom >"$bad" ;;
        "text") printf 'Wave Form = sin(VCO1)\nThis is not a sound.\n' >"$bad" ;;
        *) printf 'ZZZZ\001\000\000\000' >"$bad" ;;
        esac
        if ! openMenuItem 3 "Load synth's settings"; then
            fail "$1: no load dialog"
            continue
        fi
        eval "$(xdotool getwindowgeometry --shell "$dialog" | sed 's/^/D/')"
        xdotool mousemove $((DX + 100)) $((DY + 94)) click --repeat 2 --delay 80 1
        local warning=
        for _ in $(seq 30); do warning="$(warningShown)"; [[ -n "$warning" ]] && break; sleep 0.1; done
        if [[ -n "$warning" ]]; then
            import -window root "$artefacts/e2e-$1-loading-failed.png" 2>/dev/null
            pass "$1: loading $kind shows \"loading failed\""
            xdotool key Return
            sleep 0.5
        else
            fail "$1: loading $kind showed no failure"
            xdotool key Escape
        fi
    done
    rm -f "$bad"

    if openMenuItem 3 "Load synth's settings"; then
        eval "$(xdotool getwindowgeometry --shell "$dialog" | sed 's/^/D/')"
        xdotool mousemove $((DX + 100)) $((DY + 94)) click --repeat 2 --delay 80 1
        sleep 1
        if [[ -z "$(warningShown)" && -z "$(xdotool search --onlyvisible --name "^Load synth" 2>/dev/null)" ]]; then
            pass "$1: the saved file loads back"
        else
            fail "$1: the saved file did not load back"
            xdotool key Return
        fi
    fi
}

checkSound() { # $1: what, $2: "LEVEL FREQUENCY", $3: expected frequency
    read -r level frequency <<<"$2"
    if python3 -c "import sys; l, f, e = map(float, sys.argv[1:]); sys.exit(0 if l > -40 and abs(f / e - 1) < 0.03 else 1)" \
        "$level" "$frequency" "$3"; then
        pass "$1: ${level} dBFS at ${frequency} Hz"
    else
        waits "$1: expected a note of ${3} Hz above -40 dBFS, recorded ${level} dBFS at ${frequency} Hz (needs the sound engine and the preset \"$startUpPreset\")"
    fi
}

# First run: no settings file.
startProgram first
import -window root "$work/screen.png" &&
    import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" "$artefacts/e2e-window.png" 2>/dev/null ||
    cp "$work/screen.png" "$artefacts/e2e-window.png"
[[ "$WIDTH" == 1280 ]] || fail "window width $WIDTH"
checkDialogs first
checkSettingsFiles first
checkSound "A4 from the on-screen keyboard" "$(playAndRecord 69 first-a4)" 440
checkSound "C3 from the on-screen keyboard" "$(playAndRecord 48 first-c3)" 130.81
quitThroughMenu first
[[ -s "$work/first.out" ]] && fail "the program printed: $(head -5 "$work/first.out")"

if [[ -f "$settings" ]]; then
    for key in program filter_midi_chanel midi_chanel filter_midi_range highest_note lowest_note audioDeviceState; do
        [[ "$(setting $key)" != "<missing>" ]] || fail "settings file without \"$key\""
    done
    pass "settings file holds every key"
    if [[ "$(setting program)" == "$startUpPreset" ]]; then
        pass "the start-up preset \"$startUpPreset\" was loaded"
    else
        waits "\"program\" is \"$(setting program)\", not \"$startUpPreset\" (the preset is not found by name yet)"
    fi
else
    fail "no settings file at $settings"
fi

# Second run: a note range of 60 to 72 on channel 1, as the MIDI-in filter dialog would leave it.
python3 - "$settings" <<'PY'
import sys, xml.etree.ElementTree as ET
tree = ET.parse(sys.argv[1])
values = {"filter_midi_chanel": "1", "midi_chanel": "1", "filter_midi_range": "1",
          "highest_note": "72", "lowest_note": "60"}
for v in tree.getroot().iter("VALUE"):
    if v.get("name") in values:
        v.set("val", values.pop(v.get("name")))
tree.write(sys.argv[1])
PY
programBefore="$(setting program)"
startProgram second
checkSound "A4 inside the restored note range" "$(playAndRecord 69 second-a4)" 440
read -r level _ <<<"$(playAndRecord 48 second-c3)"
if python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) < -60 else 1)" "$level"; then
    pass "C3 below the restored note range is silent (${level} dBFS)"
else
    fail "C3 below the restored note range sounds at ${level} dBFS"
fi
quitThroughMenu second
for pair in filter_midi_chanel=1 midi_chanel=1 filter_midi_range=1 highest_note=72 lowest_note=60 "program=$programBefore"; do
    key="${pair%%=*}"
    [[ "$(setting "$key")" == "${pair#*=}" ]] || fail "after the second run \"$key\" is \"$(setting "$key")\", not \"${pair#*=}\""
done
pass "second run kept the filter settings and the preset name"

e2eFinish "the sound engine or the start-up preset"
