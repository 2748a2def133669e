/*
 * Tests how the processor's three play modes (polyphonic, monophonic, monopoly) turn MIDI into
 * per-voice events, plus the per-voice random draws and the chord grouping window. Most tests
 * drive a VoiceTestDriver that schedules note, pedal and release messages at sample times and then
 * handles or renders blocks. They then read processor fields directly: voiceState, the per-voice
 * eventQueue, heldKeys, chords and the lead/mono voice indices. The allocation test skips the
 * driver: it writes states, queued events and the last time-since samples by hand, calls noteOn,
 * and finds the chosen voice by which queue grew. The last test renders audio and measures each
 * key's amplitude.
 */
#include "VoiceTestDriver.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
// Sizes every per-voice array in the helpers, so the cases follow the processor's voice count. The
// cases still index voices up to 7.
constexpr int numVoices = TessalyAudioProcessor::numVoices;

// True when the value is one of 0, 0.01, .. 1.
bool isRandomStep(double value)
{
    // The 1e-9 tolerance absorbs rounding in value * 100. For example, 0.29 * 100 gives
    // 28.999999999999996, which rounds to 29 with a difference near 4e-15 and is accepted. 0.295
    // is off by 0.5 and is rejected.
    return value >= 0.0 && value <= 1.0 && std::abs(value * 100.0 - std::round(value * 100.0)) < 1e-9;
}

// The allocation cases share one processor. Without this, the previous case's pending setups and
// its noteOn event would stay queued and count as pending events for the next case.
void clearQueues(TessalyAudioProcessor& p)
{
    for (auto& queue : p.eventQueue)
        queue.clear();
}

// One voice's state just before the test's noteOn. When pending is false, kind and key go into
// voiceState. When it is true, they are queued as an event at time, the sample offset within the
// block. sinceNoteOn and sinceNoteOff go into the final sample of the voice's time-since buffers.
struct VoiceSetup
{
    int kind = VoiceEventKind::noteOn;
    int key = 0;
    bool pending = false;
    int time = 0;
    // Cases that brace-initialise only kind and key keep these defaults: a note on since 1.0 with
    // no time since note-off.
    double sinceNoteOn = 1.0;
    double sinceNoteOff = 0.0;
};

using Voices = std::array<VoiceSetup, numVoices>;

// Eight notes held since earlier blocks on keys 40..47, voice 0 the oldest.
Voices allHeld()
{
    Voices voices;
    // Voice v gets key 40 + v and sinceNoteOn 1.0 - 0.1 v. That gives 1.0 for voice 0 down to 0.3
    // for voice 7, so voice 0 is the oldest unless a case changes it.
    for (int v = 0; v < numVoices; ++v)
        voices[v] = {VoiceEventKind::noteOn, 40 + v, false, 0, 1.0 - 0.1 * v, 0.0};
    return voices;
}

// Only kind is changed. Keys stay 0, so none matches the test key 70.
Voices allFree()
{
    Voices voices;
    for (auto& voice : voices)
        voice.kind = VoiceEventKind::free;
    return voices;
}

// voices is a factory, so each case builds a fresh array instead of sharing mutated state.
struct AllocationCase
{
    const char* name;
    std::function<Voices()> voices;
    // Compared with the index of the one queue that grew, or -1 when no queue grew.
    int expected; // -1: the note is dropped
};
} // namespace

TEST(PlayModesTest, PolyphonicNoteGoesToTheVoiceTheAllocationRulesChoose)
{
    VoiceTestDriver driver;
    TessalyAudioProcessor& p = driver.processor;
    p.setPlayMode(PlayMode::polyphonic);
    const int key = 70;
    // A time beyond the largest internal block. Pending events placed there all come after the new
    // note at sample 12.
    const int late = p.maxInternalBlockSize + 5;

    const AllocationCase cases[] = {
        {"all free: voice 0", allFree, 0},
        {"the key held on voice 3 stays there",
         []
         {
             Voices v = allFree();
             // Voice 3 holds the incoming key itself, so it wins even though voices 0–2 are free.
             v[3] = {VoiceEventKind::noteOn, 70};
             return v;
         },
         3},
        {"the key still fading on voice 5 is taken up by it",
         []
         {
             Voices v = allFree();
             // A released voice on the same key, 0.5 after its note-off. It is chosen over the
             // free voices.
             v[5] = {VoiceEventKind::released, 70, false, 0, 1.0, 0.5};
             return v;
         },
         5},
        {"lowest free voice",
         []
         {
             Voices v = allHeld();
             // Voice 6 is freed before voice 4, yet 4 is expected. The lower index wins, not the
             // order of setting.
             v[6].kind = VoiceEventKind::free;
             v[4].kind = VoiceEventKind::free;
             return v;
         },
         4},
        {"released longest ago",
         []
         {
             Voices v = allHeld();
             // Both released voices have the same sinceNoteOn. Voice 0's larger sinceNoteOff (2.0
             // against 0.5) picks it.
             v[0] = {VoiceEventKind::released, 40, false, 0, 3.0, 2.0};
             v[3] = {VoiceEventKind::released, 43, false, 0, 3.0, 0.5};
             return v;
         },
         0},
        {"equal release times: the lower voice",
         []
         {
             Voices v = allHeld();
             // A tie at 1.0 since note-off between voices 6 and 2 goes to the lower index, 2.
             v[6] = {VoiceEventKind::released, 46, false, 0, 3.0, 1.0};
             v[2] = {VoiceEventKind::released, 42, false, 0, 3.0, 1.0};
             return v;
         },
         2},
        {"released in this block: the earliest release",
         []
         {
             Voices v = allHeld();
             // Voices 4 and 6 carry releases queued in this block at samples 30 and 10. Voice 6's,
             // at 10, is expected to win over both voice 4 and voice 1, whose unqueued release has
             // zero time since note-off.
             v[4] = {VoiceEventKind::released, 44, true, 30};
             v[6] = {VoiceEventKind::released, 46, true, 10};
             v[1] = {VoiceEventKind::released, 41, false, 50, 1.0, 0.0}; // no time since note-off yet
             return v;
         },
         6},
        {"all held: the note that has sounded longest",
         []
         {
             Voices v = allHeld();
             // Voice 5 sounding for 7.0 outlasts voice 0's 1.0, so the longest-sounding note is
             // taken.
             v[5].sinceNoteOn = 7.0;
             return v;
         },
         5},
        {"all struck in this block: the earliest",
         []
         {
             Voices v = allHeld();
             for (int i = 0; i < numVoices; ++i)
                 v[i].pending = true, v[i].time = 40 - i;
             // The other voices are struck at samples 40 down to 33. Voice 2 at sample 3 is the
             // earliest and the only one before the new note at 12.
             v[2].time = 3;
             return v;
         },
         2},
        {"nowhere to go: dropped",
         [late]
         {
             Voices v = allHeld();
             // Every voice has a note queued after the new note's sample 12, and none is free or
             // released, so no voice may take it.
             for (auto& voice : v)
                 voice.pending = true, voice.time = late;
             return v;
         },
         -1},
    };

    // The time-since values are written only at the final sample of the previous block. The
    // expected choices depend on those values.
    const int last = p.previousBlockLength - 1;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        clearQueues(p);
        // The setup is rebuilt for every case. States not overwritten here keep whatever the
        // previous case left, except that the queues were cleared.
        const Voices voices = c.voices();
        for (int v = 0; v < numVoices; ++v)
        {
            VoiceEvent state;
            state.kind = voices[v].kind;
            state.key = voices[v].key;
            state.pending = voices[v].pending;
            state.time = voices[v].time;
            // A pending state stands for an event queued in this block.
            if (voices[v].pending)
                p.eventQueue[v].push_back(state);
            else
                p.voiceState[v] = state;
            p.timeSinceNoteOnBuffers[v][last] = voices[v].sinceNoteOn;
            p.timeSinceNoteOffBuffers[v][last] = voices[v].sinceNoteOff;
        }
        // Sizes are taken after the pending setups are queued. Only growth caused by noteOn itself
        // identifies the chosen voice.
        std::vector<size_t> sizes;
        for (auto& queue : p.eventQueue)
            sizes.push_back(queue.size());

        // Key 70 at velocity 100, at sample 12 of the block. The pending times in the cases are
        // placed around that sample.
        p.noteOn(key, 100, 12);

        // Exactly one queue may grow. A second growth fails as "queued twice". No growth leaves -1
        // for the dropped case.
        int chosen = -1;
        for (int v = 0; v < numVoices; ++v)
            if (p.eventQueue[v].size() > sizes[v])
            {
                EXPECT_EQ(chosen, -1) << "queued twice";
                chosen = v;
            }
        EXPECT_EQ(chosen, c.expected);
        if (chosen >= 0)
        {
            // The queued event must carry the key and sample time of the call, be marked pending,
            // and hold only hundredth-step random values.
            const VoiceEvent& event = p.eventQueue[chosen].back();
            EXPECT_EQ(event.key, key);
            EXPECT_EQ(event.time, 12);
            EXPECT_TRUE(event.pending);
            for (double value : event.rdm)
                EXPECT_TRUE(isRandomStep(value)) << value;
        }
    }
}

// Each voice draws from a stream of its own: hundredths from 0 to 1, evenly.
TEST(PlayModesTest, RandomValuesAreEvenHundredthsOnEveryVoice)
{
    VoiceTestDriver driver;
    TessalyAudioProcessor& p = driver.processor;
    // The first 16 draws of voices 0 and 1 are kept to show that the two streams differ.
    std::vector<double> firstDraws[2];
    for (int v = 0; v < TessalyAudioProcessor::numVoices; ++v)
    {
        int counts[101] = {};
        double sum = 0.0;
        // With 20000 draws over 101 values, each value expects about 198 hits. The check below
        // asks for more than 20000 / 101 / 2 = 99 hits, by integer division.
        const int draws = 20000;
        for (int i = 0; i < draws; ++i)
        {
            const double value = p.drawRandomValue(v);
            ASSERT_TRUE(isRandomStep(value)) << value;
            // lround maps the hundredth back to a bin from 0 to 100. isRandomStep above has
            // already limited value to that range.
            ++counts[(int)std::lround(value * 100.0)];
            sum += value;
            if (v < 2 && i < 16)
                firstDraws[v].push_back(value);
        }
        for (int count : counts)
            EXPECT_GT(count, draws / 101 / 2);
        // An even spread over 0..1 has mean 0.5. A stream biased by more than 0.01 fails.
        EXPECT_NEAR(sum / draws, 0.5, 0.01);
    }
    // Identical opening draws would mean the voices share one stream or one seed.
    EXPECT_NE(firstDraws[0], firstDraws[1]);
}

TEST(PlayModesTest, PolyphonicReleaseFollowsTheSustainPedal)
{
    VoiceTestDriver driver;
    TessalyAudioProcessor& p = driver.processor;
    p.setPlayMode(PlayMode::polyphonic);

    // Keys 60 and 64 take voices 0 and 1. The pedal goes down at sample 10, before key 60 is
    // released at 20, so that release becomes sustained.
    driver.on(0, 60);
    driver.on(0, 64);
    driver.pedal(10, true);
    driver.off(20, 60);
    driver.off(30, 62); // not held: nothing
    driver.block(100);
    EXPECT_EQ(p.voiceState[0].kind, VoiceEventKind::sustained);
    EXPECT_EQ(p.voiceState[1].kind, VoiceEventKind::noteOn);

    // Pedal up at 150 releases the sustained voice 0. Key 64's own release at 160 releases voice
    // 1, and the other voices stay free.
    driver.pedal(150, false);
    driver.off(160, 64);
    driver.block(100);
    EXPECT_EQ(p.voiceState[0].kind, VoiceEventKind::released);
    EXPECT_EQ(p.voiceState[1].kind, VoiceEventKind::released);
    for (int v = 2; v < numVoices; ++v)
        EXPECT_EQ(p.voiceState[v].kind, VoiceEventKind::free);
}

namespace
{
// One scripted MIDI action. key is ignored for pedalDown.
struct Step
{
    enum Kind
    {
        on,
        off,
        pedalDown
    } kind;
    int key;
};

// A monophonic release scenario and the one event, if any, expected from its last step. kind, key
// and overlapReleased are not checked when queued is 0.
struct MonoReleaseCase
{
    const char* name;
    bool retrigger;
    bool susPedMono;
    std::vector<Step> steps; // the last one is looked at
    int queued;              // events the last step queues (0 or 1)
    int kind;
    int key;
    bool overlapReleased;
};

// Three ascending keys. Key-tracking in the checks below maps a key k to (k - 21) / 88.
constexpr int keyA = 57;
constexpr int keyB = 60;
constexpr int keyC = 64;
} // namespace

TEST(PlayModesTest, MonophonicKeyReleaseQueuesByTheHeldKeys)
{
    using S = Step;
    // Each case differs from its neighbour in one setting, such as retrigger, which key is
    // released, how many keys are held, or the sustain-pedal-mono flag. The rows isolate that
    // setting.
    const MonoReleaseCase cases[] = {
        {"legato, newest released, retrigger: back to the held key as a note-on",
         true,
         false,
         {{S::on, keyA}, {S::on, keyB}, {S::off, keyB}},
         1,
         VoiceEventKind::noteOn,
         keyA,
         false},
        {"legato, newest released, no retrigger: the voice releases",
         false,
         false,
         {{S::on, keyA}, {S::on, keyB}, {S::off, keyB}},
         1,
         VoiceEventKind::released,
         keyB,
         false},
        {"older of two released: the sounding note again, overlapping",
         false,
         false,
         {{S::on, keyA}, {S::on, keyB}, {S::off, keyA}},
         1,
         VoiceEventKind::noteOn,
         keyB,
         true},
        {"older of three released: nothing",
         true,
         false,
         {{S::on, keyA}, {S::on, keyB}, {S::on, keyC}, {S::off, keyA}},
         0,
         0,
         0,
         false},
        {"a key not held: nothing", true, false, {{S::on, keyA}, {S::off, keyB}}, 0, 0, 0, false},
        {"pedal down with sus. ped. mono: sustained",
         false,
         true,
         {{S::pedalDown, 0}, {S::on, keyA}, {S::off, keyA}},
         1,
         VoiceEventKind::sustained,
         keyA,
         false},
        {"pedal down without sus. ped. mono: released",
         false,
         false,
         {{S::pedalDown, 0}, {S::on, keyA}, {S::off, keyA}},
         1,
         VoiceEventKind::released,
         keyA,
         false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        VoiceTestDriver driver;
        TessalyAudioProcessor& p = driver.processor;
        p.setPlayMode(PlayMode::monophonic);
        // The processor flags are ints, so the case booleans are written as 1 or 0.
        p.retrigger = c.retrigger ? 1 : 0;
        p.sustainPedalMono = c.susPedMono ? 1 : 0;

        // Reset at every step, so after the loop it holds the queue size before the last step
        // only.
        size_t before = 0;
        int time = 0;
        for (const Step& step : c.steps)
        {
            before = p.eventQueue[0].size();
            // Steps land at samples 10, 20, 30 and so on. The event check below compares against
            // the last step's time.
            time += 10;
            if (step.kind == Step::on)
                p.handleMidiMessage(juce::MidiMessage::noteOn(1, step.key, (juce::uint8)90), time, time);
            else if (step.kind == Step::off)
                p.handleMidiMessage(juce::MidiMessage::noteOff(1, step.key), time, time);
            else
                p.handleMidiMessage(juce::MidiMessage::controllerEvent(1, 64, 127), time, time);
        }

        // Only voice 0 may receive events in monophonic mode. The other queues must stay empty for
        // every case.
        ASSERT_EQ((int)(p.eventQueue[0].size() - before), c.queued);
        for (int v = 1; v < numVoices; ++v)
            EXPECT_TRUE(p.eventQueue[v].empty());
        if (c.queued == 0)
            continue;
        const VoiceEvent& event = p.eventQueue[0].back();
        EXPECT_EQ(event.kind, c.kind);
        EXPECT_EQ(event.key, c.key);
        EXPECT_EQ(event.time, time);
        EXPECT_TRUE(event.pending);
        EXPECT_EQ(event.overlapReleased, c.overlapReleased);
        // The event must carry the key's entry from the processor's own frequency table.
        EXPECT_FLOAT_EQ((float)event.frequency, p.noteFrequency[c.key]);
        // Worked example: keyA 57 gives (57 - 21) / 88 = 36 / 88 ≈ 0.409, and keyB 60 gives 39 /
        // 88 ≈ 0.443.
        EXPECT_DOUBLE_EQ(event.keyTrack, (c.key - 21) / 88.0);
    }
}

// A key still held after its voice has faded out must not bring the faded
// note back when it is released.
TEST(PlayModesTest, MonophonicReleaseOfAFadedVoiceQueuesNothing)
{
    for (const bool pedalDown : {false, true})
    {
        SCOPED_TRACE(pedalDown ? "pedal down" : "pedal up");
        VoiceTestDriver driver;
        TessalyAudioProcessor& p = driver.processor;
        p.setPlayMode(PlayMode::monophonic);
        // sustainPedalMono is on, so the pedal-down pass also covers releases that would otherwise
        // be sustained.
        p.sustainPedalMono = 1;

        driver.on(0, keyA);
        driver.on(100, keyB);
        driver.off(200, keyB); // no retrigger: the voice releases although A is held
        // Rendering 3.1 seconds of samples is expected to let the released voice fade to free. The
        // assert checks that it did before going on.
        driver.renderUntil(driver.samples(3.1));
        ASSERT_EQ(p.voiceState[0].kind, VoiceEventKind::free);

        // The pedal is pressed at the current sample and key A is released one sample later, so
        // the pedal is down when the release arrives.
        if (pedalDown)
            driver.pedal(driver.now, true);
        driver.off(driver.now + 1, keyA);
        // Only MIDI is handled here. The check looks at what the release queued and at the
        // held-key list, which must drop key A.
        driver.handleBlockMidi(driver.blockSize);
        EXPECT_TRUE(p.eventQueue[0].empty());
        EXPECT_TRUE(p.heldKeys.empty());
    }
}

TEST(PlayModesTest, RepeatedNoteOnsWithoutReleaseKeepTheHeldKeysBounded)
{
    VoiceTestDriver driver;
    TessalyAudioProcessor& p = driver.processor;
    p.setPlayMode(PlayMode::monophonic);
    // The held-key list must have room for every MIDI key up front. The loop below then checks
    // that it never reallocates.
    const size_t capacity = p.heldKeys.capacity();
    ASSERT_GE(capacity, 128u);

    // 2000 note-ons cycle through keys 60, 61, 62 with no note-off, so the same keys are struck
    // repeatedly.
    for (int i = 0; i < 2000; ++i)
    {
        p.noteOn(60 + i % 3, 100, 0);
        // Clearing voice 0's queue each time keeps the event queue from growing, so only heldKeys
        // is under test.
        p.eventQueue[0].clear();
    }
    EXPECT_LE(p.heldKeys.size(), capacity);
    EXPECT_EQ(p.heldKeys.capacity(), capacity);
    // The last note-on is key 60 + 1999 % 3 = 61. It must be at the back, as the newest held key.
    EXPECT_EQ(p.heldKeys.back(), 60 + 1999 % 3);

    // Releasing each key once must empty the list. Repeated strikes may not leave extra copies
    // behind.
    p.noteOff(61, 0);
    p.noteOff(60, 0);
    p.noteOff(62, 0);
    EXPECT_TRUE(p.heldKeys.empty());
}

TEST(PlayModesTest, MonopolyChordTakesLeadAndChordVoicesAndTheNextChordSwapsLead)
{
    VoiceTestDriver driver;
    TessalyAudioProcessor& p = driver.processor;
    p.setPlayMode(PlayMode::monopoly);
    // The window is the internal sample rate times 0.5 × 0.07 seconds, i.e. 35 ms of samples. At
    // 44100 Hz that is (int)1543.5 = 1543 samples, so notes 10 ms apart fall inside it.
    ASSERT_EQ(p.polySensitivityWindow, (int)(p.internalSampleRate * (0.5 * 0.07)));

    // C, E, G 10 ms apart: one chord.
    const int tenMs = driver.samples(0.01);
    // Notes 10 ms apart. The first goes to voice 0, and the later two are expected on voices 2 and
    // 3, with voice 1 left free.
    driver.on(100, 60);
    driver.on(100 + tenMs, 64);
    driver.on(100 + 2 * tenMs, 67);
    driver.renderUntil(100 + 2 * tenMs + 10);

    EXPECT_EQ(p.voiceState[0].key, 60);
    EXPECT_EQ(p.voiceState[2].key, 64);
    EXPECT_EQ(p.voiceState[3].key, 67);
    for (int v : {0, 2, 3})
        EXPECT_EQ(p.voiceState[v].kind, VoiceEventKind::noteOn) << v;
    EXPECT_EQ(p.voiceState[1].kind, VoiceEventKind::free);
    // chordNoteCount counts notes in the current chord. chords keeps one key list per chord, in
    // strike order.
    EXPECT_EQ(p.chordNoteCount, 3);
    EXPECT_TRUE(p.chordHasSeveralNotes);
    // The second note's swap made voice 1 the mono voice; voice 0 sounds on as a chord voice.
    EXPECT_EQ(p.currentMonoVoice, 1);
    EXPECT_TRUE(p.leadVoiceInChord);
    EXPECT_EQ(p.chords, (std::vector<std::vector<int32_t>>{{60, 64, 67}}));

    // A fourth note 100 ms later starts a new chord on the other lead voice
    // and releases the first chord.
    const int fourth = 100 + 2 * tenMs + driver.samples(0.1);
    driver.on(fourth, 69);
    driver.renderUntil(fourth + 10);
    EXPECT_EQ(p.voiceState[1].key, 69);
    EXPECT_EQ(p.voiceState[1].kind, VoiceEventKind::noteOn);
    for (int v : {0, 2, 3})
        EXPECT_EQ(p.voiceState[v].kind, VoiceEventKind::released) << v;
    // The new chord's lead is voice 1, the voice the earlier swap made the mono voice.
    // leadVoiceInChord resets because the chord has one note.
    EXPECT_EQ(p.queueLeadVoice, 1);
    EXPECT_EQ(p.currentMonoVoice, 1);
    EXPECT_FALSE(p.leadVoiceInChord);
    EXPECT_EQ(p.chordNoteCount, 1);
    EXPECT_EQ(p.chords, (std::vector<std::vector<int32_t>>{{60, 64, 67}, {69}}));
}

namespace
{
struct WindowCase
{
    double sensitivity;
    double gapSeconds;
    bool joins;
};
} // namespace

TEST(PlayModesTest, PolySensitivitySetsTheChordWindow)
{
    // The window is sensitivity × 0.07 s. At 0.5 that is 0.035 s, so a 0.034 s gap joins and 0.036
    // s does not. At 1.0 the window is 0.07 s. At 0 only notes on the same sample join.
    const WindowCase cases[] = {
        {0.0, 0.0, true},    {0.0, 0.0001, false}, {0.5, 0.034, true},
        {0.5, 0.036, false}, {1.0, 0.069, true},   {1.0, 0.071, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "poly sens " << c.sensitivity << ", gap " << c.gapSeconds);
        VoiceTestDriver driver;
        TessalyAudioProcessor& p = driver.processor;
        p.polySensitivity = c.sensitivity;
        // prepareToPlay runs after the sensitivity is set. The assert checks that the window was
        // recomputed from it at this rate.
        p.prepareToPlay(44100.0, 128);
        ASSERT_EQ(p.polySensitivityWindow, (int)(p.internalSampleRate * (c.sensitivity * 0.07)));
        p.setPlayMode(PlayMode::monopoly);

        // The window counts across blocks.
        driver.on(50, 60);
        // At 0.034 s and 44100 Hz the second note lands about 1500 samples later, across many
        // blocks. This tests the window across blocks.
        driver.on(50 + driver.samples(c.gapSeconds), 64);
        driver.renderUntil(50 + driver.samples(c.gapSeconds) + 1);
        // A note that joins the chord goes to voice 2, as in the chord test above. A note that
        // does not join leaves voice 2 without a note-on.
        EXPECT_EQ(p.voiceState[2].kind == VoiceEventKind::noteOn, c.joins);
        EXPECT_EQ(p.chordHasSeveralNotes, c.joins);
    }
}

namespace
{
struct ResendCase
{
    const char* name;
    bool retrigger;
    bool pedalDown;
    bool resent;
    int velocity;
};
} // namespace

TEST(PlayModesTest, MonopolyReleasingTheNewestChordSendsTheOlderChordAgain)
{
    const ResendCase cases[] = {
        {"retrigger: at the velocity of the note that emptied the chord", true, false, true, 90},
        {"retrigger, pedal down: at velocity 127", true, true, true, 127},
        {"no retrigger: nothing", false, false, false, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        VoiceTestDriver driver;
        TessalyAudioProcessor& p = driver.processor;
        p.setPlayMode(PlayMode::monopoly);
        p.retrigger = c.retrigger ? 1 : 0;

        // The first chord, C E G, is struck within a few samples. The second chord comes 0.2 s
        // later, past the default window.
        driver.on(0, 60);
        driver.on(10, 64);
        driver.on(20, 67);
        const int second = driver.samples(0.2);
        // Keys 69 and 71 form the newer chord at velocities 70 and 90. Releasing 69 leaves 71, the
        // key whose release empties the chord.
        driver.on(second, 69, 70);
        driver.on(second + 10, 71, 90);
        if (c.pedalDown)
            driver.pedal(second + 20, true);
        // The pedal case presses the pedal before this release. Key 69 is still removed from the
        // chord list, as the assert shows.
        driver.off(second + 30, 69);
        driver.renderUntil(second + 100);
        ASSERT_EQ(p.chords, (std::vector<std::vector<int32_t>>{{60, 64, 67}, {71}}));

        // The release that empties the newest chord.
        driver.off(second + 200, 71);
        // Handles MIDI from the current sample through second + 201, so the release at second +
        // 200 is included.
        driver.handleBlockMidi(second + 201 - driver.now);
        EXPECT_EQ(p.chords, (std::vector<std::vector<int32_t>>{{60, 64, 67}}));

        // The older chord's keys sit on voices 0, 2 and 3. Each must get a resent note-on there or
        // nothing.
        const std::pair<int, int> resent[] = {{0, 60}, {2, 64}, {3, 67}};
        for (const auto& [voice, key] : resent)
        {
            SCOPED_TRACE(key);
            const auto& queue = p.eventQueue[voice];
            // A resend is a note-on for the key marked retriggered without swapLead. This tells it
            // apart from the original strikes still in the queue.
            const auto found = std::find_if(queue.begin(), queue.end(),
                                            [key = key](const VoiceEvent& e) {
                                                return e.key == key && e.kind == VoiceEventKind::noteOn &&
                                                       e.retriggered && !e.swapLead;
                                            });
            ASSERT_EQ(found != queue.end(), c.resent);
            if (c.resent)
            {
                // Velocity is normalised to 0..1. Without the pedal, 90 / 127 ≈ 0.709 is expected,
                // and with it 127 / 127 = 1. The tolerance allows one velocity step.
                EXPECT_NEAR(found->velocity, c.velocity / 127.0, 1.0 / 127.0 + 1e-12);
            }
        }
        if (c.resent)
        {
            // After the resend, voice 0 leads again and the restored chord counts its three notes.
            EXPECT_EQ(p.queueLeadVoice, 0);
            EXPECT_EQ(p.chordNoteCount, 3);
        }
    }
}

TEST(PlayModesTest, MonopolySingleNotesBehaveLikeMonophonicOnTheLeadVoice)
{
    VoiceTestDriver driver;
    TessalyAudioProcessor& p = driver.processor;
    p.setPlayMode(PlayMode::monopoly);

    driver.on(0, 60);
    // 0.2 s is past the default 35 ms window, so 64 forms a chord of its own. It plays legato on
    // lead voice 0.
    const int later = driver.samples(0.2);
    driver.on(later, 64); // a second chord of one note: legato on the lead voice
    driver.renderUntil(later + 10);
    EXPECT_EQ(p.voiceState[0].key, 64);
    EXPECT_EQ(p.voiceState[0].kind, VoiceEventKind::noteOn);
    EXPECT_EQ(p.currentMonoVoice, 0);
    EXPECT_FALSE(p.chordHasSeveralNotes);

    // Releasing the older key re-queues the sounding one as overlapping.
    driver.off(later + 20, 60);
    // Only the release of 60 is handled. Voice 0's queue must then hold one event re-queuing the
    // still-held 64 as overlapping.
    driver.handleBlockMidi(30);
    ASSERT_EQ(p.eventQueue[0].size(), 1u);
    EXPECT_TRUE(p.eventQueue[0].back().overlapReleased);
    EXPECT_EQ(p.eventQueue[0].back().key, 64);
    driver.block(30);

    // Releasing the last key releases the lead voice.
    driver.off(driver.now + 5, 64);
    driver.block(30);
    EXPECT_EQ(p.voiceState[0].kind, VoiceEventKind::released);
    EXPECT_TRUE(p.chords.empty());
}

// A mode change empties the chords while the chord counters live on; a note
// that joins the old chord then finds no chord to join.
TEST(PlayModesTest, MonopolyNoteJoiningAfterAModeChangeStartsItsOwnChord)
{
    VoiceTestDriver driver;
    TessalyAudioProcessor& p = driver.processor;
    p.setPlayMode(PlayMode::monopoly);
    driver.on(0, 60);
    driver.on(10, 64);
    driver.handleBlockMidi(20);
    ASSERT_TRUE(p.chordHasSeveralNotes);

    // Setting the same mode again still counts as a mode change and empties chords.
    p.setPlayMode(PlayMode::monopoly);
    ASSERT_TRUE(p.chords.empty());
    // Sample 30 is still within the window of the note at 10, so this note joins the old chord
    // timing.
    p.noteOn(67, 100, 30);
    EXPECT_EQ(p.chords, (std::vector<std::vector<int32_t>>{{67}}));
    // The note goes to voice 3, the third chord note's voice, while chords holds only it as a new
    // chord.
    EXPECT_EQ(p.eventQueue[3].back().key, 67);
}

TEST(PlayModesTest, ChangingThePlayModeReleasesSoundingVoicesAndForgetsTheKeys)
{
    VoiceTestDriver driver;
    TessalyAudioProcessor& p = driver.processor;
    p.setPlayMode(PlayMode::polyphonic);
    const int kinds[numVoices] = {VoiceEventKind::noteOn,   VoiceEventKind::sustained,
                                  VoiceEventKind::released, VoiceEventKind::free,
                                  VoiceEventKind::noteOn,   VoiceEventKind::free,
                                  VoiceEventKind::released, VoiceEventKind::sustained};
    // noteOffReset starts false on every voice, so the check below can see which voices the mode
    // change set.
    for (int v = 0; v < numVoices; ++v)
    {
        p.voiceState[v].kind = kinds[v];
        p.noteOffReset[v] = false;
    }
    // Held keys, chords, the mono voice and monoReleaseReset are set to non-default values, so
    // each reset shows.
    p.heldKeys = {60, 62};
    p.chords = {{60}, {62, 64}};
    p.currentMonoVoice = 1;
    p.monoReleaseReset = false;
    VoiceEvent queued;
    p.eventQueue[5].push_back(queued);

    // Only noteOn and sustained voices count as sounding. They become released with noteOffReset
    // set. Released and free voices keep their kind and flag.
    p.setPlayMode(PlayMode::monophonic);

    EXPECT_EQ(p.playMode, PlayMode::monophonic);
    // queueLeadVoice takes the current mono voice, 1.
    EXPECT_EQ(p.queueLeadVoice, 1);
    EXPECT_TRUE(p.heldKeys.empty());
    EXPECT_TRUE(p.chords.empty());
    EXPECT_TRUE(p.monoReleaseReset);
    for (int v = 0; v < numVoices; ++v)
    {
        const bool wasSounding = kinds[v] == VoiceEventKind::noteOn || kinds[v] == VoiceEventKind::sustained;
        EXPECT_EQ(p.voiceState[v].kind, wasSounding ? (int)VoiceEventKind::released : kinds[v]) << v;
        EXPECT_EQ(p.noteOffReset[v], wasSounding) << v;
    }
    // Queued events are left in place by the mode change.
    EXPECT_EQ(p.eventQueue[5].size(), 1u);
}

// The editor switches the mode on the message thread while the audio thread
// handles MIDI with the same lists; the switch waits for the block.
TEST(PlayModesTest, ChangingThePlayModeDuringPlayingIsSafe)
{
    VoiceTestDriver driver;
    TessalyAudioProcessor& p = driver.processor;
    p.setPlayMode(PlayMode::monopoly);

    // Atomic, so the editor thread sees the store of true and its loop ends.
    std::atomic<bool> done{false};
    // Toggles between the two modes as fast as it can while the main thread keeps playing. The two
    // threads contend for the same lists throughout.
    std::thread editor(
        [&]
        {
            for (int i = 0; !done; ++i)
                p.setPlayMode(i % 2 == 0 ? PlayMode::monophonic : PlayMode::monopoly);
        });

    // 3000 blocks of 16 samples. Each has six note-ons at samples 0..5 and six note-offs at 8..13,
    // on keys from 48 to 87 that shift with the block.
    for (int block = 0; block < 3000; ++block)
    {
        const int start = driver.now;
        for (int k = 0; k < 6; ++k)
        {
            driver.on(start + k, 48 + (block * 7 + k * 5) % 40);
            driver.off(start + 8 + k, 48 + (block * 3 + k * 11) % 40);
        }
        driver.block(16);
    }
    done = true;
    editor.join();
    // Besides the run finishing, the held-key list must stay within its capacity.
    EXPECT_LE(p.heldKeys.size(), p.heldKeys.capacity());
}

namespace
{
// Amplitude of frequency f in samples [from, end) of y, over whole periods.
double amplitudeAt(const std::vector<float>& y, size_t from, double f, double fs)
{
    // 8 atan(1) is 2π.
    const double twoPi = 8.0 * std::atan(1.0);
    const double period = fs / f;
    // The window holds a whole number of periods, rounded to samples, and ends at y's last sample.
    // For example, a 261.63 Hz tone at 48000 Hz has a period of about 183.47 samples. The window
    // starts at or after from.
    const size_t length = (size_t)std::round(std::floor((double)(y.size() - from) / period) * period);
    double s = 0.0, c = 0.0;
    // These sums correlate the window with sine and cosine at f, so the phase of the tone does not
    // matter.
    for (size_t n = y.size() - length; n < y.size(); ++n)
    {
        s += y[n] * std::sin(twoPi * f * (double)n / fs);
        c += y[n] * std::cos(twoPi * f * (double)n / fs);
    }
    // For a pure tone of amplitude A over whole periods, each sum is about A × length / 2 in
    // quadrature. Doubling and dividing by length gives A back.
    return 2.0 * std::sqrt(s * s + c * c) / (double)length;
}

// The expected sounding state per key, indexed as the keys C, E and G.
struct SoundingCase
{
    int playMode;
    std::vector<bool> sounding; // C, E, G
};
} // namespace

// End to end through the block processing: three keys struck 5 ms apart.
TEST(PlayModesTest, StruckKeysSoundAsThePlayModeDecides)
{
    // Polyphonic and monopoly keep all three keys sounding. Monophonic keeps only the last key, G.
    const SoundingCase cases[] = {
        {PlayMode::polyphonic, {true, true, true}},
        {PlayMode::monopoly, {true, true, true}},
        {PlayMode::monophonic, {false, false, true}},
    };
    const double rate = 48000.0;
    // 240 samples is 5 ms at 48000 Hz. A key struck at sample 10 of each of the first three blocks
    // gives the 5 ms spacing, inside the 35 ms chord window.
    const int blockSize = 240;
    const int keys[] = {60, 64, 67};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.playMode);
        // A fresh processor for each mode, so voices and chords from one case cannot leak into the
        // next.
        TestProcessor p;
        p.prepareAt(rate, blockSize);
        p.setPlayMode(c.playMode);
        // With the filter off, the output is the waveform formula's sine scaled by the level the
        // checks expect.
        p.filterType = FilterType::off;
        // The waveform slot gets a sine of VCO1, and slot 0 gets the text "f". setFormula must
        // accept both, or errorText explains the failure.
        for (const auto& [index, text] :
             {std::pair<int, const char*>{TessalyAudioProcessor::waveFormSlot, "sin(VCO1)"}, {0, "f"}})
        {
            p.formulaSlots[index]->text = text;
            ASSERT_TRUE(p.setFormula(p.formulaSlots[index], index == 0 ? 0 : -1, {}, {})) << p.errorText;
        }
        p.prepareAllFormulas(-1);

        // 200 blocks of 240 samples give 1 s of output. Only the left channel is collected.
        juce::AudioBuffer<float> buffer(2, blockSize);
        std::vector<float> out;
        for (int block = 0; block < 200; ++block)
        {
            juce::MidiBuffer midi;
            // Blocks 0, 1 and 2 each carry one note-on, at velocity 100, for C, E and G in turn.
            if (block < 3)
                midi.addEvent(juce::MidiMessage::noteOn(1, keys[block], (juce::uint8)100), 10);
            p.processBlock(buffer, midi);
            out.insert(out.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + blockSize);
        }
        p.releaseResources();

        // Amplitude is measured only from 0.1 s onward, after all three strikes.
        for (size_t k = 0; k < 3; ++k)
        {
            const double f = p.noteFrequency[keys[k]];
            // For a few hundred hertz at 48000 Hz the cosine factor is within 1e-4 of 1, so the
            // expected level is about 0.05. The 2e-4 tolerance separates that from silence.
            const double level = 0.05 * std::cos(4.0 * std::atan(1.0) * f / (2.0 * rate));
            EXPECT_NEAR(amplitudeAt(out, (size_t)(0.1 * rate), f, rate), c.sounding[k] ? level : 0.0, 2e-4)
                << keys[k];
        }
    }
}
