/*
 * Decodes raw MIDI bytes into calls on the play-mode hooks. Note-ons go to noteOn and note-offs to
 * noteOff. Controller 123 releases every key, and controller 64 tracks the pedal. Anything else
 * goes to handleOtherMessage. Each voice has a queue of VoiceEvent for the block. latestEvent and
 * queueNoteRelease read and extend that queue, so a release is built from the newest event on its
 * voice.
 */
#include "engine/BvnMidiInput.h"

#include <algorithm>

namespace
{
// Room reserved in each queue so that playing, even a burst of a few hundred
// events in one block, does not allocate on the audio thread.
constexpr size_t initialQueueCapacity = 512;

constexpr int highestKey = 127;
constexpr int allNotesOffController = 123;
constexpr int sustainPedalController = 64;
} // namespace

BvnMidiInput::BvnMidiInput()
{
    for (auto& queue : eventQueue)
        queue.reserve(initialQueueCapacity);
}

BvnMidiInput::~BvnMidiInput() = default;

void BvnMidiInput::fillNoteEvent(VoiceEvent& event, int key, int velocity, int time, int octaveShift)
{
    event.key = key;
    event.frequency = 0.0;
    event.kind = VoiceEventKind::noteOn;
    event.pending = true;
    event.time = time;
    // Scales velocity into 0..1, so 127 gives 1.0 and 64 gives about 0.504.
    event.velocity = velocity / 127.0;
    // Key 21, the lowest of 88 keys, maps to 0, and the top of the range is 87/88 rather than 1.
    // For example, key 60 with shift 0 gives 39/88 ≈ 0.443, and with shift 1 it gives 27/88.
    event.keyTrack = std::clamp(key - 12 * octaveShift - 21, 0, 87) / 88.0;
}

void BvnMidiInput::handleOtherMessage(const juce::MidiMessage&, int) {}

void BvnMidiInput::handleMidiMessage(const juce::MidiMessage& message, int time, int hostPosition)
{
    const juce::uint8* data = message.getRawData();
    const int size = message.getRawDataSize();
    // The low nibble (the channel) is masked off. An empty message gets status 0, matches nothing
    // below and goes to handleOtherMessage.
    const int status = size >= 1 ? (data[0] & 0xf0) : 0;

    if ((status == 0x90 || status == 0x80) && size >= 3)
    {
        const int key = data[1];
        const int velocity = data[2];
        // A key byte above 127 names no note.
        if (key > highestKey)
            return;

        // By MIDI convention a note-on with velocity 0 is a note-off.
        if (status == 0x90 && velocity > 0)
            noteOn(key, velocity, time);
        else
            noteOff(key, time);
        return;
    }

    if (status == 0xb0 && size >= 3)
    {
        const int controller = data[1];
        const int value = data[2];

        if (controller == allNotesOffController)
        {
            for (int key = 0; key <= highestKey; ++key)
                noteOff(key, time);
            return;
        }

        if (controller == sustainPedalController)
        {
            // Values 64..127 count as down.
            const bool down = value >= 64;
            // Only a down-to-up change calls the hook. The flag is cleared first, so releases
            // queued from inside the hook come out as released events rather than sustained ones.
            if (sustainPedalDown && !down)
            {
                sustainPedalDown = false;
                sustainPedalReleased(time);
            }
            else
            {
                sustainPedalDown = down;
            }
            return;
        }
    }

    // Short messages and every controller other than 123 and 64 arrive here, with the host-rate
    // position.
    handleOtherMessage(message, hostPosition);
}

VoiceEvent& BvnMidiInput::latestEvent(int voice)
{
    // An empty queue means nothing was queued for the voice this block, so its current state is
    // returned.
    return eventQueue[voice].empty() ? voiceState[voice] : eventQueue[voice].back();
}

bool BvnMidiInput::queueNoteRelease(int voice, int key, int time, double* releasedVelocity)
{
    const VoiceEvent& latest = latestEvent(voice);
    // A voice whose latest event holds another key, or is already released, returns false with
    // nothing queued.
    if (latest.key != key ||
        (latest.kind != VoiceEventKind::noteOn && latest.kind != VoiceEventKind::sustained))
        return false;

    // Copy before appending: the append may move the queue that holds the latest event.
    VoiceEvent release = latest;
    release.time = time;
    release.pending = true;
    release.swapLead = false;
    release.kind = sustainPedalDown ? VoiceEventKind::sustained : VoiceEventKind::released;

    if (!sustainPedalDown && releasedVelocity != nullptr)
        *releasedVelocity = latest.velocity;

    eventQueue[voice].push_back(release);
    // With the pedal down, a sustained event is queued, false is returned, and releasedVelocity is
    // left untouched.
    return !sustainPedalDown;
}
