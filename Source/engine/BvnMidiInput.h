#pragma once

#include "engine/VoiceEvent.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <vector>

// Turns MIDI messages into note events queued on eight voices.  What depends
// on the play mode is left to the pure virtual note operations.
class BvnMidiInput
{
public:
    static constexpr int numVoices = 8;

    BvnMidiInput();
    virtual ~BvnMidiInput();

    // Fills a note-on event; the base version leaves the frequency at 0.
    virtual void fillNoteEvent(VoiceEvent& event, int key, int velocity, int time, int octaveShift);
    virtual void handleOtherMessage(const juce::MidiMessage& message, int hostPosition);
    virtual void sustainPedalReleased(int time) = 0;
    virtual void noteOn(int key, int velocity, int time) = 0;
    virtual void startNote(int key, int velocity, int time, int octaveShift) = 0;
    virtual void noteOff(int key, int time) = 0;

    // time: offset in the block at the internal rate; hostPosition: at the host rate.
    void handleMidiMessage(const juce::MidiMessage& message, int time, int hostPosition);

    // The last event queued on the voice in this block, else its current state.
    VoiceEvent& latestEvent(int voice);

    // Queues a release (sustained while the pedal is down) of the voice's
    // latest event when that holds the key; true when a released event was queued.
    bool queueNoteRelease(int voice, int key, int time, double* releasedVelocity);

    VoiceEvent voiceState[numVoices];
    bool sustainPedalDown = false;
    std::vector<VoiceEvent> eventQueue[numVoices];
};
