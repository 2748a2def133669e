/*
 * Turns note-ons and note-offs into VoiceEvent entries on per-voice event queues, by play mode.
 * Monophonic keeps a list of held keys and plays the newest on the lead voice. Polyphonic gives
 * each note one voice, stealing one when none is free. Monopoly groups notes that arrive within
 * polySensitivityWindow of each other into a chord on the lead voice and voices 2 to 7, and keeps
 * past chords so that releasing the newest can resend an older one. setPlayMode empties heldKeys
 * and chords under the processor's lock.
 */
#include "engine/TessalyAudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
constexpr int numKeys = 128;
// Repeated note-ons without note-offs add a key each time; past this the oldest entry goes.
constexpr size_t maxHeldKeys = 256;

bool isSounding(const VoiceEvent& event)
{
    return event.kind == VoiceEventKind::noteOn || event.kind == VoiceEventKind::sustained;
}
} // namespace

// Reserves each list up front so that pushes within these sizes do not reallocate; spareChords
// holds numKeys empty chord vectors of capacity numKeys, which appendChord takes and removeChord
// gives back.
void TessalyAudioProcessor::reservePlayModeStorage()
{
    heldKeys.reserve(maxHeldKeys);
    chordKeys.reserve(numKeys);
    // Chords never share a key, so there are at most numKeys of them, each of at most numKeys keys.
    chords.reserve(numKeys);
    spareChords.reserve(numKeys);
    while (spareChords.size() < (size_t)numKeys)
    {
        spareChords.emplace_back();
        spareChords.back().reserve(numKeys);
    }
}

// Advances this voice's own linear congruential state and keeps its top 31 bits; modulo 101 and
// divided by 100 this gives 0.00 to 1.00 in steps of 0.01, e.g. a remainder of 37 gives 0.37.
double TessalyAudioProcessor::drawRandomValue(int voice)
{
    uint64_t& x = voiceRandom[voice].draws;
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    return (double)((uint32_t)(x >> 33) % 101) / 100.0;
}

double TessalyAudioProcessor::previousBlockSample(const double* buffer) const
{
    // A voice without a buffer reads 0, which never wins the strict greater-than tests in
    // choosePolyVoice.
    return buffer != nullptr ? buffer[sampleBefore(0)] : 0.0;
}

void TessalyAudioProcessor::fillNoteEvent(VoiceEvent& event, int key, int velocity, int time, int octaveShift)
{
    event.key = key;
    const double frequency = noteFrequency[key];
    // Shift 0 keeps the frequency, shift 1 halves it, -1 doubles it: 440 Hz with shift 2 gives 110
    // Hz.
    event.frequency = octaveShift == -1 ? frequency * 2.0 : frequency / std::pow(2.0, octaveShift);
    event.kind = VoiceEventKind::noteOn;
    event.pending = true;
    event.retriggered = false;
    event.swapLead = false;
    event.time = time;
    event.velocity = velocity / 127.0;
    // The key less 21 and any octave shift, clamped to 0..87 and divided by 88: key 60 unshifted
    // gives 39/88, about 0.44, and the value stays below 1.
    event.keyTrack = std::clamp(key - 12 * octaveShift - 21, 0, 87) / 88.0;
}

void TessalyAudioProcessor::sustainPedalReleased(int time)
{
    for (int v = 0; v < numVoices; ++v)
    {
        if (latestEvent(v).kind != VoiceEventKind::sustained)
            continue;
        VoiceEvent release = latestEvent(v);
        release.time = time;
        release.kind = VoiceEventKind::released;
        release.pending = true;
        eventQueue[v].push_back(release);
    }
}

void TessalyAudioProcessor::noteOn(int key, int velocity, int time)
{
    startNote(key, velocity, time, 0);
}

void TessalyAudioProcessor::startNote(int key, int velocity, int time, int octaveShift)
{
    VoiceEvent event;
    fillNoteEvent(event, key, velocity, time, octaveShift);
    switch (playMode)
    {
    case PlayMode::monophonic:
        monoNoteOn(event);
        break;
    case PlayMode::polyphonic:
        polyNoteOn(event);
        break;
    case PlayMode::monopoly:
        monopolyNoteOn(event);
        break;
    default:
        break;
    }
}

void TessalyAudioProcessor::noteOff(int key, int time)
{
    switch (playMode)
    {
    case PlayMode::monophonic:
        monoNoteOff(key, time);
        break;
    case PlayMode::polyphonic:
        for (int v = 0; v < numVoices; ++v)
            queueNoteRelease(v, key, time, nullptr);
        break;
    // Every mode other than the first two is handled as monopoly.
    default:
        monopolyNoteOff(key, time);
        break;
    }
}

// ---------------------------------------------------------------------------
// Monophonic

void TessalyAudioProcessor::monoNoteOn(VoiceEvent& event)
{
    event.glideActive = true;
    event.overlapReleased = false;
    event.reattackWeight = 0.0f;
    eventQueue[queueLeadVoice].push_back(event);

    // A key pressed twice without a release is listed twice; monoNoteOff removes every copy at
    // once.
    if (heldKeys.size() >= maxHeldKeys)
        heldKeys.erase(heldKeys.begin());
    heldKeys.push_back(event.key);
}

VoiceEvent TessalyAudioProcessor::leadCopy(int time)
{
    VoiceEvent copy = latestEvent(queueLeadVoice);
    copy.pending = true;
    copy.time = time;
    return copy;
}

bool TessalyAudioProcessor::queueLeadRelease(VoiceEvent& copy)
{
    // Only a sounding note is released: a copy of a free or released voice
    // would start it again as a stale note.
    if (!isSounding(copy))
        return false;
    // With the pedal down and sustainPedalMono set the note becomes sustained instead, and
    // sustainPedalReleased releases it later.
    copy.kind =
        sustainPedalDown && sustainPedalMono != 0 ? VoiceEventKind::sustained : VoiceEventKind::released;
    eventQueue[queueLeadVoice].push_back(copy);
    return true;
}

void TessalyAudioProcessor::monoNoteOff(int key, int time)
{
    // Both tests are taken before the key is erased: the released key was the newest, or it was
    // the older of exactly two held keys.
    const bool wasNewest = !heldKeys.empty() && heldKeys.back() == key;
    const bool olderOfTwo = heldKeys.size() == 2 && !wasNewest;
    heldKeys.erase(std::remove(heldKeys.begin(), heldKeys.end(), key), heldKeys.end());

    if (wasNewest)
    {
        VoiceEvent copy = leadCopy(time);
        // With retrigger on and keys still held, the lead is retuned to the newest remaining key
        // instead of released; keyTrack here takes no octave shift.
        if (!heldKeys.empty() && retrigger != 0)
        {
            const int newest = heldKeys.back();
            copy.key = newest;
            copy.frequency = noteFrequency[newest];
            copy.keyTrack = std::clamp(newest - 21, 0, 87) / 88.0;
            eventQueue[queueLeadVoice].push_back(copy);
        }
        else
        {
            queueLeadRelease(copy);
        }
    }
    else if (olderOfTwo && heldKeys.size() == 1)
    {
        // Holding 60, then 64, and releasing 60 lands here: one key is left and the lead gets a
        // copy marked overlapReleased. Releasing a key that was never held leaves two keys and
        // queues nothing.
        VoiceEvent copy = leadCopy(time);
        copy.overlapReleased = true;
        eventQueue[queueLeadVoice].push_back(copy);
    }
}

// ---------------------------------------------------------------------------
// Polyphonic

void TessalyAudioProcessor::polyNoteOn(VoiceEvent& event)
{
    const int voice = choosePolyVoice(event.key);
    if (voice < 0)
        return;
    for (double& value : event.rdm)
        value = drawRandomValue(voice);
    eventQueue[voice].push_back(event);
}

int TessalyAudioProcessor::choosePolyVoice(int key)
{
    // The same key, still held or fading, stays on its voice.
    for (int v = 0; v < numVoices; ++v)
        if (latestEvent(v).kind != VoiceEventKind::free && latestEvent(v).key == key)
            return v;

    for (int v = 0; v < numVoices; ++v)
        if (latestEvent(v).kind == VoiceEventKind::free)
            return v;

    // The voice released longest ago, its release applied in an earlier block.
    int chosen = -1;
    double longest = 0.0;
    for (int v = 0; v < numVoices; ++v)
    {
        const VoiceEvent& latest = latestEvent(v);
        if (latest.kind != VoiceEventKind::released || latest.pending)
            continue;
        // Only a time since note-off above 0 counts, so a voice whose buffer reads 0 is passed
        // over here.
        const double timeSinceOff = previousBlockSample(timeSinceNoteOffBuffers[v]);
        if (timeSinceOff > longest)
        {
            longest = timeSinceOff;
            chosen = v;
        }
    }
    if (chosen >= 0)
        return chosen;

    // The voice released earliest in this block.
    int earliest = maxInternalBlockSize + 1;
    // Ties go to the lowest voice index, since the test is strict.
    for (int v = 0; v < numVoices; ++v)
    {
        const VoiceEvent& latest = latestEvent(v);
        if (latest.kind == VoiceEventKind::released && latest.time < earliest)
        {
            earliest = latest.time;
            chosen = v;
        }
    }
    if (chosen >= 0)
        return chosen;

    // The note that has sounded longest.
    longest = 0.0;
    for (int v = 0; v < numVoices; ++v)
    {
        if (latestEvent(v).pending)
            continue;
        const double timeSinceOn = previousBlockSample(timeSinceNoteOnBuffers[v]);
        if (timeSinceOn > longest)
        {
            longest = timeSinceOn;
            chosen = v;
        }
    }
    if (chosen >= 0)
        return chosen;

    // The voice whose newest event has the smallest time; -1 only if every such time is past
    // maxInternalBlockSize.
    earliest = maxInternalBlockSize + 1;
    for (int v = 0; v < numVoices; ++v)
    {
        if (latestEvent(v).time < earliest)
        {
            earliest = latestEvent(v).time;
            chosen = v;
        }
    }
    return chosen;
}

// ---------------------------------------------------------------------------
// Monopoly

bool TessalyAudioProcessor::isKeyInChords(int key) const
{
    for (const auto& chord : chords)
        if (std::find(chord.begin(), chord.end(), key) != chord.end())
            return true;
    return false;
}

void TessalyAudioProcessor::appendChord(int key)
{
    // A chord taken from spareChords keeps its capacity; a new vector is made only when the pool
    // is empty.
    if (spareChords.empty())
    {
        chords.emplace_back();
    }
    else
    {
        chords.push_back(std::move(spareChords.back()));
        spareChords.pop_back();
    }
    chords.back().push_back(key);
}

void TessalyAudioProcessor::removeChord(size_t index)
{
    // Cleared before the move so that the pool holds empty vectors that keep their capacity.
    chords[index].clear();
    spareChords.push_back(std::move(chords[index]));
    chords.erase(chords.begin() + (std::ptrdiff_t)index);
}

// Returns true exactly when the chord last in the list loses its final key: each emptied chord
// overwrites the flag, and in the forward walk the last chord is looked at last.
bool TessalyAudioProcessor::removeKeyFromChords(int key)
{
    bool lastChordEmptied = false;
    for (size_t c = 0; c < chords.size();)
    {
        auto& chord = chords[c];
        chord.erase(std::remove(chord.begin(), chord.end(), key), chord.end());
        if (!chord.empty())
        {
            ++c;
            continue;
        }
        lastChordEmptied = c + 1 == chords.size();
        removeChord(c);
    }
    return lastChordEmptied;
}

void TessalyAudioProcessor::monopolyNoteOn(VoiceEvent& event)
{
    const int lead = queueLeadVoice;
    // A note joins when it follows the previous note-on within the window, the chord has fewer
    // than seven notes, and its retriggered flag matches the lead's, so resent and played notes
    // never share a chord.
    const bool joins = (int64_t)event.time <= (int64_t)lastNoteOnTime + polySensitivityWindow &&
                       chordNoteCount + 1 < 8 && event.retriggered == latestEvent(lead).retriggered;

    if (joins)
    {
        chordHasSeveralNotes = true;
        // Joining notes fill voices 2 to 7 in order: the second note of a chord goes to voice 2,
        // the seventh to voice 7.
        eventQueue[chordNoteCount + 1].push_back(event);
        ++chordNoteCount;
        // At the first join the lead's newest event is requeued with swapLead, and its key becomes
        // the first entry of chordKeys.
        if (chordNoteCount == 2)
        {
            VoiceEvent swap = latestEvent(lead);
            chordKeys.push_back(swap.key);
            swap.swapLead = true;
            swap.time = event.time;
            eventQueue[lead].push_back(swap);
        }

        if (!isKeyInChords(event.key))
        {
            // The key goes into the last chord when every key of that chord was played into the
            // chord now forming; otherwise it starts a chord of its own.
            const bool lastChordInChordKeys =
                !chords.empty() &&
                std::all_of(chords.back().begin(), chords.back().end(),
                            [this](int k)
                            { return std::find(chordKeys.begin(), chordKeys.end(), k) != chordKeys.end(); });
            if (lastChordInChordKeys)
                chords.back().push_back(event.key);
            else
                appendChord(event.key);
        }
        chordKeys.push_back(event.key);
    }
    else
    {
        if (chordHasSeveralNotes)
        {
            // After a chord of several notes the lead index becomes 1 - queueLeadVoice, so the
            // next chord starts on the other voice, and the old chord's key list is dropped.
            queueLeadVoice = 1 - queueLeadVoice;
            chordHasSeveralNotes = false;
            chordKeys.clear();
        }
        chordNoteCount = 1;
        event.glideActive = true;
        event.overlapReleased = false;
        event.reattackWeight = 0.0f;
        eventQueue[queueLeadVoice].push_back(event);
        if (!isKeyInChords(event.key))
            appendChord(event.key);

        // A new chord cuts the previous one.
        for (int v = 0; v < numVoices; ++v)
        {
            if (v == queueLeadVoice || !isSounding(latestEvent(v)))
                continue;
            VoiceEvent release = latestEvent(v);
            release.pending = true;
            release.time = event.time;
            release.kind = VoiceEventKind::released;
            release.swapLead = false;
            eventQueue[v].push_back(release);
        }
    }

    // Every note-on moves the reference time, so a chord keeps growing while each note follows the
    // one before within the window.
    lastNoteOnTime = event.time;
}

void TessalyAudioProcessor::resendLastChord(int velocity, int time)
{
    // monopolyNoteOn adds no key that is already in a chord, but copy the keys
    // so that the walk does not depend on that.
    int keys[numKeys];
    int count = 0;
    // chords.back() must exist; both callers check that chords is not empty.
    for (int key : chords.back())
        if (count < numKeys)
            keys[count++] = key;

    // Each key is resent as a retriggered monopoly note-on at the same time and with the given
    // velocity.
    for (int i = 0; i < count; ++i)
    {
        VoiceEvent event;
        fillNoteEvent(event, keys[i], velocity, time, 0);
        event.retriggered = true;
        monopolyNoteOn(event);
    }
}

void TessalyAudioProcessor::monopolyNoteOff(int key, int time)
{
    // Starts at 1.0 and goes to queueNoteRelease by address; what it holds after the calls, scaled
    // to 0..127, is the velocity of a resent chord.
    double velocity = 1.0;

    if (chordHasSeveralNotes)
    {
        for (int v = 0; v < numVoices; ++v)
            queueNoteRelease(v, key, time, &velocity);
        if (removeKeyFromChords(key) && !chords.empty() && retrigger != 0)
            resendLastChord((int)(velocity * 127.0), time);
        return;
    }

    const bool twoSingleKeyChords = chords.size() == 2 && chords[0].size() == 1 && chords[1].size() == 1;
    const bool lastChordEmptied = removeKeyFromChords(key);
    // The newest chord is gone: resend the chord now last at the released note's velocity, or
    // release the lead.
    if (lastChordEmptied)
    {
        VoiceEvent copy = leadCopy(time);
        if (!chords.empty() && retrigger != 0)
            resendLastChord((int)(copy.velocity * 127.0), time);
        else
            queueLeadRelease(copy);
    }

    // Two single-note chords overlapped and the older was released: as in monoNoteOff, the lead
    // gets a copy marked overlapReleased.
    if (twoSingleKeyChords && !lastChordEmptied && chords.size() == 1)
    {
        VoiceEvent copy = leadCopy(time);
        copy.overlapReleased = true;
        eventQueue[queueLeadVoice].push_back(copy);
    }
}

// ---------------------------------------------------------------------------
// Mode changes

void TessalyAudioProcessor::setPlayMode(int mode)
{
    // The audio thread changes the same lists while it handles MIDI.
    const juce::ScopedLock lock(*this);

    queueLeadVoice = currentMonoVoice;
    playMode = mode;

    while (!chords.empty())
        removeChord(chords.size() - 1);
    heldKeys.clear();

    for (int v = 0; v < numVoices; ++v)
    {
        // Each sounding voice is set to released at once and its reset flag is raised;
        // monoReleaseReset is raised only for the lead.
        if (!isSounding(voiceState[v]))
            continue;
        voiceState[v].kind = VoiceEventKind::released;
        noteOffReset[v] = true;
        if (v == queueLeadVoice)
            monoReleaseReset = true;
    }
}
