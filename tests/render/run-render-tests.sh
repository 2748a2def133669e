#!/bin/bash
# The render tool on inputs it must refuse: each prints what is wrong and exits non-zero.
# Usage: run-render-tests.sh TESSALY_RENDER WORK_DIR
set -uo pipefail
render="$1"
work="$2/render-tests"
rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1

python3 - <<'PY'
import struct

def record(tag, payload):
    return tag.encode() + payload

def text(tag, value):
    data = value.encode() + b"\0"
    return record(tag, struct.pack("<i", len(data)) + data)

def integer(tag, value):
    return record(tag, struct.pack("<i", value))

# A sound whose Wave Form does not compile, and one whose VCO1 does not.
open("refused-wave.tsl", "wb").write(
    text("PGNM", "Broken") + integer("CATG", 1) + text("WVFM", "sin(VCO1") + text("FREQ", "1000"))
open("refused-vco.tsl", "wb").write(
    text("PGNM", "Broken") + integer("CATG", 1) + text("WVFM", "sin(VCO1)") + text("VCO1", "f * ("))
open("good.tsl", "wb").write(text("PGNM", "Good") + integer("CATG", 1) + text("WVFM", "sin(VCO1)"))

def midi(division, events):
    track = b"".join(events) + b"\x00\xff\x2f\x00"
    return (b"MThd" + struct.pack(">ihh", 6, 0, 1) + struct.pack(">h", division) +
            b"MTrk" + struct.pack(">i", len(track)) + track)

note = [b"\x00\x90\x3c\x64", b"\x60\x80\x3c\x00"]
slowest_tempo = b"\x00\xff\x51\x03\xff\xff\xff"
# A note some 4.5e9 seconds in: the longest delta at the slowest tempo and one tick a quarter.
open("far.mid", "wb").write(midi(1, [slowest_tempo, b"\xff\xff\xff\x7f\x90\x3c\x64"]))
# SMPTE division of 25 frames a second and no ticks a frame.
open("no-ticks.mid", "wb").write(midi(-(25 << 8), note))
open("no-division.mid", "wb").write(midi(0, note))
open("short-tempo.mid", "wb").write(midi(96, [b"\x00\xff\x51\x01\x07"] + note))
open("good.mid", "wb").write(midi(96, note))
PY

printf '0 on 60\n0.2 off 60\n' > notes.txt

failures=0
# expect NAME STATUS TEXT -- ARGS...: the exit status (nonzero: any but 0) and a text in the output.
expect() {
    local name="$1" status="$2" pattern="$3"
    shift 4
    "$render" "$@" > "$name.out" 2>&1
    local got=$?
    if [[ "$status" == nonzero && $got -eq 0 ]] || [[ "$status" != nonzero && $got -ne "$status" ]] ||
        ! grep -qF -- "$pattern" "$name.out"; then
        echo "FAIL $name: exit $got, expected $status and \"$pattern\"; output:"
        cat "$name.out"
        failures=$((failures + 1))
    else
        echo "ok   $name"
    fi
}

expect refused-wave nonzero 'formula error in Wave Form of refused-wave.tsl: "sin(VCO1"' -- \
    --sound refused-wave.tsl --notes notes.txt --out a.wav
expect refused-vco nonzero 'formula error in VCO1 freq of refused-vco.tsl: "f * ("' -- \
    --sound refused-vco.tsl --notes notes.txt --out b.wav
expect far-midi nonzero "the longest the tool renders is" -- --sound good.tsl --midi far.mid --out c.wav
expect no-ticks nonzero "time division is zero" -- --sound good.tsl --midi no-ticks.mid --out d.wav
expect no-division nonzero "time division is zero" -- --sound good.tsl --midi no-division.mid --out e.wav
expect short-tempo nonzero "shorter than three bytes" -- --sound good.tsl --midi short-tempo.mid --out f.wav
expect long-tail nonzero "the longest the tool renders is" -- --sound good.tsl --notes notes.txt --tail 60000 \
    --out g.wav
expect infinite-tail nonzero "the longest the tool renders is" -- --sound good.tsl --notes notes.txt --tail inf \
    --out h.wav
expect good-sound 0 "samples at 44100 Hz" -- --sound good.tsl --midi good.mid --out good.wav

# The good rendering is a WAV file of the expected length: 0.5 s of MIDI and 1 s of tail.
frames=$(python3 -c 'import wave; print(wave.open("good.wav").getnframes())')
if [[ "$frames" != 66150 ]]; then
    echo "FAIL good.wav has $frames frames, expected 66150"
    failures=$((failures + 1))
fi

if ((failures > 0)); then
    echo "$failures render tool case(s) failed"
    exit 1
fi
echo "all render tool cases passed"
