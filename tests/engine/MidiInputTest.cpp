/*
 * Tests how BvnMidiInput turns raw MIDI into note operations and per-voice event queues.
 * handleMidiMessage sends note-on, note-off, all-notes-off and sustain-pedal messages to virtual
 * operations, and everything else to handleOtherMessage. ToyMidiInput overrides these to log each
 * call and to put a note on voice key % numVoices. Each voice has an eventQueue of pending events
 * for the block and a voiceState holding the last applied one. latestEvent returns the newer of
 * the two, and queueNoteRelease uses it to queue a released or sustained copy. The last tests
 * check fillNoteEvent in the base class and in the processor.
 */
#include "engine/BvnMidiInput.h"
#include "TestProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

namespace
{
juce::MidiMessage rawMessage(std::initializer_list<int> bytes)
{
    std::vector<juce::uint8> data;
    for (int byte : bytes)
        data.push_back((juce::uint8)byte);
    return juce::MidiMessage(data.data(), (int)data.size());
}

// Records every note operation and keeps trivial voices: a note goes to voice
// key % 8, a key release is queued on every voice, the pedal's release
// releases every sustained voice.
class ToyMidiInput : public BvnMidiInput
{
public:
    // Logs the time and sustainPedalDown, which already reads "up" when this runs. It then queues
    // a pending released copy, at the pedal's time, for every voice whose latest event is
    // sustained.
    void sustainPedalReleased(int time) override
    {
        calls.push_back("pedalReleased " + std::to_string(time) + (sustainPedalDown ? " down" : " up"));
        for (int v = 0; v < numVoices; ++v)
            if (latestEvent(v).kind == VoiceEventKind::sustained)
            {
                // Taken by value: latestEvent can refer into eventQueue[v] itself, which the
                // push_back below may reallocate. The copy keeps the note's key, velocity and
                // frequency.
                VoiceEvent release = latestEvent(v);
                release.time = time;
                release.kind = VoiceEventKind::released;
                release.pending = true;
                eventQueue[v].push_back(release);
            }
    }

    // Logs the note, then starts it with no octave shift.
    void noteOn(int key, int velocity, int time) override
    {
        calls.push_back("noteOn " + std::to_string(key) + " " + std::to_string(velocity) + " " +
                        std::to_string(time));
        startNote(key, velocity, time, 0);
    }

    // The voice is chosen from the key alone, so in the tests key 60 goes to voice 4, 65 to voice
    // 1 and 66 to voice 2.
    void startNote(int key, int velocity, int time, int octaveShift) override
    {
        VoiceEvent event;
        fillNoteEvent(event, key, velocity, time, octaveShift);
        eventQueue[key % numVoices].push_back(event);
    }

    // Offers the release to every voice; queueNoteRelease queues only where the latest event holds
    // this key, so other voices get nothing. The null pointer asks for no velocity back.
    void noteOff(int key, int time) override
    {
        if (logNoteOffs)
            calls.push_back("noteOff " + std::to_string(key) + " " + std::to_string(time));
        for (int v = 0; v < numVoices; ++v)
            queueNoteRelease(v, key, time, nullptr);
    }

    // Logs the message size and host position, then keeps the base behaviour.
    void handleOtherMessage(const juce::MidiMessage& message, int hostPosition) override
    {
        calls.push_back("other " + std::to_string(message.getRawDataSize()) + " " +
                        std::to_string(hostPosition));
        BvnMidiInput::handleOtherMessage(message, hostPosition);
    }

    // Times default to 5 and the host position to 3, the values the dispatch expectations are
    // written against.
    void send(std::initializer_list<int> bytes, int time = 5, int hostPosition = 3)
    {
        handleMidiMessage(rawMessage(bytes), time, hostPosition);
    }

    // Applies the queued events as the renderer does at the end of a block.
    void endBlock()
    {
        for (int v = 0; v < numVoices; ++v)
        {
            if (!eventQueue[v].empty())
            {
                // The newest queued event becomes the voice's state with pending cleared. From
                // then on latestEvent falls back to voiceState until something new is queued.
                voiceState[v] = eventQueue[v].back();
                voiceState[v].pending = false;
            }
            eventQueue[v].clear();
        }
    }

    std::vector<std::string> calls;
    // Turned off where the per-voice queues, not the log, are being checked.
    bool logNoteOffs = true;
};

// Distinct field values let the tests confirm that a release copies the held note's data.
VoiceEvent heldNote(int key, int kind)
{
    VoiceEvent event;
    event.key = key;
    event.kind = kind;
    event.velocity = 0.75;
    event.frequency = 261.5;
    event.keyTrack = 0.25;
    event.rdm[4] = 0.42;
    event.swapLead = true;
    event.time = 7;
    return event;
}
} // namespace

struct DispatchCase
{
    std::vector<int> bytes;
    std::vector<std::string> calls;
};

// A fresh input per case. Note-on with velocity 0 counts as note-off, and the channel nibble is
// ignored. Truncated messages, controllers other than 64 and 123, and system bytes go to
// handleOtherMessage. Keys above 127 reach no operation at all.
TEST(MidiInputTest, DispatchesEachMessageKindToItsOperation)
{
    const DispatchCase cases[] = {
        {{0x90, 60, 100}, {"noteOn 60 100 5"}},
        {{0x9f, 60, 1}, {"noteOn 60 1 5"}}, // the channel is not looked at
        {{0x90, 60, 0}, {"noteOff 60 5"}},
        {{0x80, 60, 64}, {"noteOff 60 5"}},
        {{0x8a, 0, 0}, {"noteOff 0 5"}},
        {{0x90, 127, 127}, {"noteOn 127 127 5"}},
        {{0xb0, 1, 64}, {"other 3 3"}},    // mod wheel
        {{0xe0, 0, 64}, {"other 3 3"}},    // pitch bend
        {{0xa0, 70, 10}, {"other 3 3"}},   // key pressure
        {{0xd0, 10}, {"other 2 3"}},       // channel pressure
        {{0xf8}, {"other 1 3"}},           // clock
        {{0xb0, 0xc0, 64}, {"other 3 3"}}, // controller byte out of range
        // Truncated messages are read no further than their bytes.
        {{0x90, 60}, {"other 2 3"}},
        {{0x90}, {"other 1 3"}},
        {{0xb0, 64}, {"other 2 3"}},
        {{0xb0, 123}, {"other 2 3"}},
        // A key byte above 127 names no note: ignored entirely.
        {{0x90, 128, 100}, {}},
        {{0x90, 255, 100}, {}},
        {{0x80, 200, 0}, {}},
        {{0x90, 0x80, 0}, {}},
    };

    for (const auto& c : cases)
    {
        ToyMidiInput input;
        std::vector<juce::uint8> data(c.bytes.begin(), c.bytes.end());
        input.handleMidiMessage(juce::MidiMessage(data.data(), (int)data.size()), 5, 3);
        EXPECT_EQ(input.calls, c.calls) << "first byte " << c.bytes[0] << ", size " << c.bytes.size();
        // Only a note-on should leave a queued event, since a note-off finds no held note on a
        // fresh input.
        size_t queued = 0;
        for (const auto& queue : input.eventQueue)
            queued += queue.size();
        // rfind with start 0 is a starts-with test on the first logged call.
        const bool noteOn = !c.calls.empty() && c.calls[0].rfind("noteOn", 0) == 0;
        EXPECT_EQ(queued, noteOn ? 1u : 0u);
        EXPECT_FALSE(input.sustainPedalDown);
    }
}

// Controller 123 on any channel releases keys 0 to 127, in ascending order, at the message's time;
// its value byte, here 99, plays no part.
TEST(MidiInputTest, AllNotesOffReleasesEveryKeyInOrder)
{
    ToyMidiInput input;
    input.send({0xb3, 123, 99}, 17);
    ASSERT_EQ(input.calls.size(), 128u);
    for (int key = 0; key < 128; ++key)
        EXPECT_EQ(input.calls[(size_t)key], "noteOff " + std::to_string(key) + " 17");
}

// The pedal counts as down at values of 64 and above. Only a down-to-up transition calls
// sustainPedalReleased; pressing the pedal, or repeating its current state, logs nothing.
TEST(MidiInputTest, SustainPedalStoresItsStateAndReportsOnlyItsRelease)
{
    struct Step
    {
        int value;
        bool downAfter;
        std::vector<std::string> calls;
    };
    const Step steps[] = {
        {63, false, {}}, // up while up: nothing
        {64, true, {}},  // 64 counts as down
        {127, true, {}}, // down while down: nothing
        {63, false, {"pedalReleased 9 up"}},
        {0, false, {}},
        {100, true, {}},
        {0, false, {"pedalReleased 9 up"}},
    };

    ToyMidiInput input;
    for (const auto& step : steps)
    {
        input.calls.clear();
        input.send({0xb0, 64, step.value}, 9);
        EXPECT_EQ(input.sustainPedalDown, step.downAfter) << "value " << step.value;
        EXPECT_EQ(input.calls, step.calls) << "value " << step.value;
    }
}

// latestEvent returns a reference: to the back of the queue when the queue is non-empty, otherwise
// to voiceState, as voice 3 with its empty queue shows.
TEST(MidiInputTest, LatestEventIsTheLastQueuedEventElseTheVoiceState)
{
    ToyMidiInput input;
    input.voiceState[2] = heldNote(50, VoiceEventKind::noteOn);
    EXPECT_EQ(&input.latestEvent(2), &input.voiceState[2]);

    input.eventQueue[2].push_back(heldNote(51, VoiceEventKind::noteOn));
    input.eventQueue[2].push_back(heldNote(52, VoiceEventKind::released));
    EXPECT_EQ(&input.latestEvent(2), &input.eventQueue[2].back());
    EXPECT_EQ(input.latestEvent(2).key, 52);
    EXPECT_EQ(&input.latestEvent(3), &input.voiceState[3]);
}

// One release attempt: the voice's latest kind and key, the pedal, whether a velocity pointer is
// passed, then what should be queued and returned and the velocity afterwards.
struct ReleaseCase
{
    int latestKind;
    int latestKey;
    bool pedalDown;
    bool withVelocity;
    bool queued;
    int queuedKind;
    bool result;
    double velocityAfter;
};

// Only a latest noteOn or sustained event with the same key 60 is released. With the pedal down a
// sustained copy is queued, false is returned and the velocity is left alone. With the pedal up a
// released copy is queued, true is returned and 0.75 is written if a pointer was given. K(0) is
// never read, since nothing is queued in those cases.
TEST(MidiInputTest, QueueNoteReleaseQueuesOnlyForAHeldMatchingKey)
{
    using K = int;
    const ReleaseCase cases[] = {
        {VoiceEventKind::noteOn, 60, false, true, true, VoiceEventKind::released, true, 0.75},
        {VoiceEventKind::noteOn, 60, false, false, true, VoiceEventKind::released, true, -1.0},
        {VoiceEventKind::noteOn, 60, true, true, true, VoiceEventKind::sustained, false, -1.0},
        {VoiceEventKind::sustained, 60, false, true, true, VoiceEventKind::released, true, 0.75},
        {VoiceEventKind::sustained, 60, true, true, true, VoiceEventKind::sustained, false, -1.0},
        {VoiceEventKind::released, 60, false, true, false, K(0), false, -1.0},
        {VoiceEventKind::free, 60, false, true, false, K(0), false, -1.0},
        {VoiceEventKind::noteOn, 61, false, true, false, K(0), false, -1.0},
        {VoiceEventKind::noteOn, 61, true, true, false, K(0), false, -1.0},
    };

    for (const auto& c : cases)
    {
        ToyMidiInput input;
        input.voiceState[4] = heldNote(c.latestKey, c.latestKind);
        input.sustainPedalDown = c.pedalDown;
        double velocity = -1.0;

        const bool result = input.queueNoteRelease(4, 60, 33, c.withVelocity ? &velocity : nullptr);

        SCOPED_TRACE("kind " + std::to_string(c.latestKind) + " key " + std::to_string(c.latestKey) +
                     " pedal " + std::to_string(c.pedalDown));
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(velocity, c.velocityAfter);
        ASSERT_EQ(input.eventQueue[4].size(), c.queued ? 1u : 0u);
        for (int v : {0, 1, 2, 3, 5, 6, 7})
            EXPECT_TRUE(input.eventQueue[v].empty());
        if (!c.queued)
            continue;

        // The queued copy keeps the note's data, takes the new time, is marked pending and has
        // swapLead cleared.
        const VoiceEvent& release = input.eventQueue[4][0];
        EXPECT_EQ(release.kind, c.queuedKind);
        EXPECT_EQ(release.time, 33);
        EXPECT_TRUE(release.pending);
        EXPECT_FALSE(release.swapLead);
        EXPECT_EQ(release.key, 60);
        EXPECT_EQ(release.velocity, 0.75);
        EXPECT_EQ(release.frequency, 261.5);
        EXPECT_EQ(release.keyTrack, 0.25);
        EXPECT_EQ(release.rdm[4], 0.42);
        EXPECT_EQ(input.voiceState[4].kind, c.latestKind); // the state itself is left alone
    }
}

// With the capacity at one, queueing the release reallocates the very queue latestEvent refers
// into; the fields must still come through intact.
TEST(MidiInputTest, ReleaseCopiesTheLatestEventWhenTheQueueMustGrow)
{
    ToyMidiInput input;
    input.eventQueue[1].push_back(heldNote(60, VoiceEventKind::noteOn));
    input.eventQueue[1].shrink_to_fit(); // the release moves the queue's storage
    ASSERT_EQ(input.eventQueue[1].capacity(), 1u);

    double velocity = 0.0;
    EXPECT_TRUE(input.queueNoteRelease(1, 60, 40, &velocity));
    ASSERT_EQ(input.eventQueue[1].size(), 2u);
    EXPECT_EQ(input.eventQueue[1][1].kind, VoiceEventKind::released);
    EXPECT_EQ(input.eventQueue[1][1].key, 60);
    EXPECT_EQ(input.eventQueue[1][1].frequency, 261.5);
    EXPECT_EQ(velocity, 0.75);
}

// With the pedal up, the second note-off finds the voice already released and queues nothing. With
// the pedal down, a sustained event still counts as held, so every note-off queues another
// sustained copy.
TEST(MidiInputTest, ReleasingAKeyTwice)
{
    ToyMidiInput pedalUp;
    pedalUp.send({0x90, 60, 127}, 1);
    pedalUp.send({0x80, 60, 0}, 2);
    pedalUp.send({0x80, 60, 0}, 3);
    ASSERT_EQ(pedalUp.eventQueue[4].size(), 2u); // note-on and one release
    EXPECT_EQ(pedalUp.latestEvent(4).kind, VoiceEventKind::released);
    EXPECT_EQ(pedalUp.latestEvent(4).time, 2);

    ToyMidiInput pedalDown;
    pedalDown.send({0xb0, 64, 127}, 0);
    pedalDown.send({0x90, 60, 127}, 1);
    pedalDown.send({0x80, 60, 0}, 2);
    pedalDown.send({0x80, 60, 0}, 3);
    ASSERT_EQ(pedalDown.eventQueue[4].size(), 3u); // each release queues another sustained copy
    EXPECT_EQ(pedalDown.eventQueue[4][1].kind, VoiceEventKind::sustained);
    EXPECT_EQ(pedalDown.eventQueue[4][2].kind, VoiceEventKind::sustained);
}

// Runs three blocks through endBlock so that states carry from one block to the next.
TEST(MidiInputTest, QueuesAndStatesThroughNotePedalAndAllNotesOff)
{
    ToyMidiInput input;
    input.logNoteOffs = false;

    // Block 1: two notes, one released with the pedal up.
    input.send({0x90, 60, 127}, 0); // voice 4
    input.send({0x90, 65, 64}, 3);  // voice 1
    input.send({0x80, 60, 0}, 10);
    ASSERT_EQ(input.eventQueue[4].size(), 2u);
    EXPECT_EQ(input.eventQueue[4][0].kind, VoiceEventKind::noteOn);
    EXPECT_EQ(input.eventQueue[4][1].kind, VoiceEventKind::released);
    EXPECT_EQ(input.eventQueue[4][1].time, 10);
    EXPECT_EQ(input.latestEvent(1).kind, VoiceEventKind::noteOn);
    // Velocity is scaled by 1/127, so 64 becomes 64/127.
    EXPECT_NEAR(input.latestEvent(1).velocity, 64.0 / 127.0, 1e-15);
    input.endBlock();
    EXPECT_EQ(input.voiceState[4].kind, VoiceEventKind::released);
    EXPECT_EQ(input.voiceState[1].kind, VoiceEventKind::noteOn);
    EXPECT_FALSE(input.voiceState[1].pending);

    // Block 2: pedal down, all notes off: the held note is sustained, not released.
    input.send({0xb0, 64, 127}, 0);
    input.send({0x90, 66, 90}, 1); // voice 2
    // All-notes-off while the pedal is down turns both held notes, voices 1 and 2, into sustained
    // events at time 4. Voice 4's state is released, so it is not held.
    input.send({0xb0, 123, 0}, 4);
    EXPECT_EQ(input.latestEvent(1).kind, VoiceEventKind::sustained);
    EXPECT_EQ(input.latestEvent(2).kind, VoiceEventKind::sustained);
    EXPECT_EQ(input.latestEvent(2).time, 4);
    EXPECT_TRUE(input.eventQueue[4].empty()); // an already released voice gets nothing
    input.endBlock();
    EXPECT_EQ(input.voiceState[1].kind, VoiceEventKind::sustained);

    // Block 3: the pedal's release releases the sustained notes.
    input.send({0xb0, 64, 0}, 6);
    for (int v : {1, 2})
    {
        ASSERT_EQ(input.eventQueue[v].size(), 1u);
        EXPECT_EQ(input.eventQueue[v][0].kind, VoiceEventKind::released);
        EXPECT_EQ(input.eventQueue[v][0].time, 6);
    }
    for (int v : {0, 3, 4, 5, 6, 7})
        EXPECT_TRUE(input.eventQueue[v].empty());
}

// The base version sets key, kind, pending, time, velocity (127 becomes 1.0) and key tracking,
// here (69-21)/88 = 48/88. It writes 0 over the frequency and leaves the other fields as they
// were.
TEST(MidiInputTest, BaseFillNoteEventLeavesFrequencyAtZero)
{
    ToyMidiInput input;
    VoiceEvent event;
    event.retriggered = true;
    event.swapLead = true;
    event.glideStep = 3.5;
    event.frequency = 99.0;

    input.fillNoteEvent(event, 69, 127, 12, 0);
    EXPECT_EQ(event.key, 69);
    EXPECT_EQ(event.frequency, 0.0);
    EXPECT_EQ(event.kind, VoiceEventKind::noteOn);
    EXPECT_TRUE(event.pending);
    EXPECT_EQ(event.time, 12);
    EXPECT_EQ(event.velocity, 1.0);
    EXPECT_EQ(event.keyTrack, 48.0 / 88.0);
    EXPECT_TRUE(event.retriggered);
    EXPECT_TRUE(event.swapLead);
    EXPECT_EQ(event.glideStep, 3.5);
}

struct KeyTrackCase
{
    int key;
    int octaveShift;
    double keyTrack;
};

// Key tracking is (key - 12*octaveShift - 21)/88, kept between 0 and 87/88. For key 60 with shift
// -1: (60+12-21)/88 = 51/88; key 127 is held at 87/88. The frequency is noteFrequency[key] divided
// by 2 to the power of the shift, so a shift of -1 doubles it. Unlike the base version,
// retriggered and swapLead are cleared.
TEST(MidiInputTest, ProcessorFillNoteEventSetsFrequencyAndKeyTracking)
{
    TestProcessor processor;
    const KeyTrackCase cases[] = {
        {0, 0, 0.0},          {20, 0, 0.0},          {21, 0, 0.0},          {22, 0, 1.0 / 88.0},
        {69, 0, 48.0 / 88.0}, {108, 0, 87.0 / 88.0}, {127, 0, 87.0 / 88.0}, {9, -1, 0.0},
        {10, -1, 1.0 / 88.0}, {96, -1, 87.0 / 88.0}, {60, -1, 51.0 / 88.0}, {60, 1, 27.0 / 88.0},
    };

    for (const auto& c : cases)
    {
        VoiceEvent event;
        event.retriggered = true;
        event.swapLead = true;
        event.glideActive = true;
        event.glideStep = 2.0;
        event.rdm[0] = 0.5;

        processor.fillNoteEvent(event, c.key, 64, 21, c.octaveShift);

        SCOPED_TRACE("key " + std::to_string(c.key) + " shift " + std::to_string(c.octaveShift));
        const double base = processor.noteFrequency[c.key];
        const double expected = c.octaveShift == -1 ? base * 2.0 : base / std::pow(2.0, c.octaveShift);
        EXPECT_EQ(event.frequency, expected);
        EXPECT_TRUE(std::isfinite(event.frequency));
        EXPECT_EQ(event.keyTrack, c.keyTrack);
        EXPECT_EQ(event.key, c.key);
        EXPECT_EQ(event.kind, VoiceEventKind::noteOn);
        EXPECT_TRUE(event.pending);
        EXPECT_FALSE(event.retriggered);
        EXPECT_FALSE(event.swapLead);
        EXPECT_EQ(event.time, 21);
        EXPECT_EQ(event.velocity, 64.0 / 127.0);
        // Left to the note operations and the renderer.
        EXPECT_TRUE(event.glideActive);
        EXPECT_EQ(event.glideStep, 2.0);
        EXPECT_EQ(event.rdm[0], 0.5);
    }

    VoiceEvent a440;
    processor.fillNoteEvent(a440, 69, 127, 0, 0);
    // Key 69 gives exactly 440 Hz.
    EXPECT_EQ(a440.frequency, 440.0);
    EXPECT_EQ(a440.velocity, 1.0);
}

// Note messages with keys 128 to 255 leave the queue of every voice empty, for note-on and
// note-off alike.
TEST(MidiInputTest, ProcessorIgnoresNoteMessagesWithKeysAbove127)
{
    TestProcessor processor;
    for (int key : {128, 200, 255})
    {
        processor.handleMidiMessage(rawMessage({0x90, key, 100}), 0, 0);
        processor.handleMidiMessage(rawMessage({0x80, key, 0}), 0, 0);
    }
    for (int v = 0; v < BvnMidiInput::numVoices; ++v)
        EXPECT_TRUE(processor.eventQueue[v].empty());
}
