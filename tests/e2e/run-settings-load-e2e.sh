#!/bin/bash
# End-to-end run of loading a settings file while the editor is open: its own X server, its own
# JACK server on the dummy driver and a private home folder.  Sin Wave's sound is saved through the
# menu; the program starts again with Space Invaders Lead and loads that file through the real open
# dialog.  The panel then shows Sin Wave's sound (its pixels are those of a start with Sin Wave,
# Space Invaders Lead's are gone) and a held key plays it; a click on the empty panel and Return
# switch nothing.  Screenshots of each state and the recordings go to the artefact folder.
# Usage: run-settings-load-e2e.sh PROGRAM ARTEFACT_DIR
# Exit codes: 0 passed, 1 failed, 77 skipped (a tool is missing).
set -uo pipefail

program="$1"
artefacts="$2"
prefix=settings-load-e2e-
source "$(dirname "$0")/e2e-common.sh"
e2eBegin settings-load-e2e convert compare

# The start-up preset named in the program's settings file.
startWith() { # $1: preset name
    mkdir -p "$(dirname "$settings")"
    python3 - "$settings" "$1" <<'PY'
import os, re, sys
from xml.sax.saxutils import quoteattr
path, name = sys.argv[1], sys.argv[2]
value = '<VALUE name="program" val=%s/>' % quoteattr(name)
text = open(path).read() if os.path.exists(path) else ""
if '<VALUE name="program"' in text:
    text = re.sub(r'<VALUE name="program" val="[^"]*"/>', lambda m: value, text)
elif "</PROPERTIES>" in text:
    text = text.replace("</PROPERTIES>", "  %s\n</PROPERTIES>" % value)
else:
    text = '<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\n  %s\n</PROPERTIES>\n' % value
open(path, "w").write(text)
PY
    launchProgram "$2"
    sleep 1.5
}

# The panel below the preset browser and the message field, where only the sound shows: the
# number of its pixels that differ between two shots by more than a few per cent.
panelDifference() { # $1 $2: shot names
    local area="${WIDTH}x$((editorHeight - 122))+0+$((menuBar + 122))"
    convert "$artefacts/$prefix$1.png" -crop "$area" +repage "$work/panel-a.png"
    convert "$artefacts/$prefix$2.png" -crop "$area" +repage "$work/panel-b.png"
    compare -fuzz 3% -metric AE "$work/panel-a.png" "$work/panel-b.png" null: 2>&1 | cut -d' ' -f1
}

above() { python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) > float(sys.argv[2]) else 1)" "$1" "$2"; }
below() { python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) < float(sys.argv[2]) else 1)" "$1" "$2"; }
near() { # $1 $2: frequencies; true when within 3 per cent
    python3 -c "import sys; a, b = map(float, sys.argv[1:]); sys.exit(0 if b > 0 and abs(a - b) / b < 0.03 else 1)" "$1" "$2"
}
within3dB() { python3 -c "import sys; a, b = map(float, sys.argv[1:]); sys.exit(0 if abs(a - b) < 3 else 1)" "$1" "$2"; }

# 1. Sin Wave at start-up: what its panel and its A4 are; its sound saved through the menu.
saved="$HOME/Documents/Sin Wave.tsl"
startWith "Sin Wave" sin-wave
shot sin-wave-start
read -r sinLevel sinFrequency <<<"$(playAndRecord 69 sin-wave)"
echo "Sin Wave at start-up: ${sinLevel} dBFS at ${sinFrequency} Hz"
if saveSettingsThroughMenu "$saved"; then
    pass "Sin Wave's sound saved as $saved"
else
    fail "saving Sin Wave's sound left no $saved"
fi
quitThroughMenu sin-wave

# 2. Space Invaders Lead at start-up, then the file loaded through the open dialog.
startWith "Space Invaders Lead" space-invaders
shot space-invaders-start
read -r leadLevel leadFrequency <<<"$(playAndRecord 69 space-invaders)"
echo "Space Invaders Lead at start-up: ${leadLevel} dBFS at ${leadFrequency} Hz"
differing="$(panelDifference space-invaders-start sin-wave-start)"
if [[ "$differing" =~ ^[0-9]+$ ]] && ((differing > 2000)); then
    pass "the two start-up panels differ in $differing pixels"
else
    fail "the Space Invaders Lead and Sin Wave panels differ in only $differing pixels"
fi

loaded=
if [[ -s "$saved" ]] && openMenuItem 3 "Load synth's settings"; then
    sleep 0.5
    eval "$(xdotool getwindowgeometry --shell "$dialog" | sed 's/^/D/')"
    import -window root -crop "${DWIDTH}x${DHEIGHT}+${DX}+${DY}" +repage "$artefacts/${prefix}open-dialog.png" 2>/dev/null
    # The documents folder holds the one saved file, first in the list: a double click opens it.
    xdotool mousemove $((DX + 100)) $((DY + 94)) click --repeat 2 --delay 80 1
    for _ in $(seq 30); do
        [[ -z "$(xdotool search --onlyvisible --name "^Load synth" 2>/dev/null)" ]] && break
        sleep 0.1
    done
    if [[ -z "$(xdotool search --onlyvisible --name "^Load synth" 2>/dev/null)" &&
        -z "$(xdotool search --onlyvisible --name '^Failed to open file' 2>/dev/null)" ]]; then
        loaded=1
        pass "the open dialog loaded $saved"
    else
        fail "the open dialog did not load $saved"
        xdotool key Escape
    fi
else
    fail "no open dialog for the settings file"
fi

if [[ -n "$loaded" ]]; then
    xdotool mousemove $((X + WIDTH - 5)) $((Y + menuBar + editorHeight - 5))
    shot loaded 0.8
    differing="$(panelDifference loaded sin-wave-start)"
    if [[ "$differing" =~ ^[0-9]+$ ]] && ((differing < 300)); then
        pass "after the load the panel shows Sin Wave's sound ($differing pixels differ from a start with it)"
    else
        fail "after the load the panel differs from Sin Wave's in $differing pixels"
    fi
    differing="$(panelDifference loaded space-invaders-start)"
    if [[ "$differing" =~ ^[0-9]+$ ]] && ((differing > 2000)); then
        pass "after the load Space Invaders Lead's panel is gone ($differing pixels changed)"
    else
        fail "after the load the panel still looks like Space Invaders Lead's ($differing pixels changed)"
    fi

    read -r level frequency <<<"$(playAndRecord 69 loaded)"
    toSin="$(distance loaded sin-wave)"
    toLead="$(distance loaded space-invaders)"
    if above "$level" -40 && near "$frequency" "$sinFrequency" && within3dB "$level" "$sinLevel" &&
        below "$toSin" 3 && above "$toLead" "$toSin"; then
        pass "a held A4 plays Sin Wave's sound (${level} dBFS at ${frequency} Hz; spectra ${toSin} dB from Sin Wave's, ${toLead} dB from Space Invaders Lead's)"
    else
        fail "after the load A4 recorded ${level} dBFS at ${frequency} Hz, spectra ${toSin} dB from Sin Wave's (${sinLevel} dBFS at ${sinFrequency} Hz) and ${toLead} dB from Space Invaders Lead's"
    fi

    # A click on the empty panel, then Return: no button takes the key.
    clickEditor 640 450
    shot before-return
    xdotool key Return
    sleep 0.5
    shot after-return
    differing="$(compare -metric AE "$artefacts/${prefix}before-return.png" "$artefacts/${prefix}after-return.png" null: 2>&1 | cut -d' ' -f1)"
    if [[ "$differing" == 0 ]]; then
        pass "Return after a click on the empty panel changes nothing"
    else
        fail "Return after a click on the empty panel changed $differing pixels"
    fi
fi

quitThroughMenu space-invaders
[[ -s "$work/sin-wave.out" ]] && fail "the program printed: $(head -5 "$work/sin-wave.out")"
[[ -s "$work/space-invaders.out" ]] && fail "the program printed: $(head -5 "$work/space-invaders.out")"

e2eFinish "nothing"
