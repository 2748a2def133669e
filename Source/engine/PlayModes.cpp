#include "engine/TessalyAudioProcessor.h"

#include <algorithm>
#include <cmath>

void TessalyAudioProcessor::fillNoteEvent(VoiceEvent& event, int key, int velocity, int time, int octaveShift)
{
    event.key = key;
    const double frequency = noteFrequency[key];
    event.frequency = octaveShift == -1 ? frequency * 2.0 : frequency / std::pow(2.0, octaveShift);
    event.kind = VoiceEventKind::noteOn;
    event.pending = true;
    event.retriggered = false;
    event.swapLead = false;
    event.time = time;
    event.velocity = velocity / 127.0;
    event.keyTrack = std::clamp(key - 12 * octaveShift - 21, 0, 87) / 88.0;
}

void TessalyAudioProcessor::sustainPedalReleased(int) {}

void TessalyAudioProcessor::noteOn(int, int, int) {}

void TessalyAudioProcessor::startNote(int, int, int, int) {}

void TessalyAudioProcessor::noteOff(int, int) {}

void TessalyAudioProcessor::monoNoteOn(const VoiceEvent&) {}
