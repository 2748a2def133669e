/*
 * Renders each voice's block in segments split at its queued events. renderVoiceWithEvents renders
 * the stretch up to each event with the mono or poly renderer, then applyVoiceEvent copies the
 * event into voiceState and sets the reset flags that the next segment's time ramps read. The
 * renderers fill frequency, key-track and time ramps, compute the nine envelopes from those ramps,
 * and pass the segment to renderVoiceSegment; a free voice only has its output silenced. Mono
 * rendering always works on currentMonoVoice and shares monoPhraseTimeBuffer and
 * monoNoteTimeBuffer.
 */
#include "engine/Curve.h"
#include "engine/TessalyAudioProcessor.h"
#include "formula/BlockMath.h"

#include <algorithm>
#include <cmath>

namespace
{
// Envelope time axes: the attack curve is read at ln(60 t + 1), the release
// curve at ln(15.5555556 t + 1).
constexpr double attackTimeScale = 60.0;
constexpr double releaseTimeScale = 15.5555556;

// A restarted mono attack is blended in for notes younger than this (seconds).
constexpr float reattackWindow = 0.04f;

// rdm2, rdm4, rdm6, rdm8 and rdm1, rdm3, rdm5, rdm7, rdm9 as indices.
constexpr int evenRandomIndices[] = {1, 3, 5, 7};
constexpr int oddRandomIndices[] = {0, 2, 4, 6, 8};
} // namespace

// Segments read their starting values from the sample before them; at 0 that is the previous
// block's last sample, so ramps and envelopes carry across blocks.
int TessalyAudioProcessor::sampleBefore(int start) const
{
    if (start > 0)
        return start - 1;
    // Clamped into the buffer: a previousBlockLength of 0 gives index 0; 128 with
    // maxInternalBlockSize 512 gives 127.
    return std::clamp(previousBlockLength - 1, 0, std::max(0, maxInternalBlockSize - 1));
}

bool TessalyAudioProcessor::usesMonoRenderer(int voice) const
{
    switch (playMode)
    {
    case PlayMode::monophonic:
        return true;
    // In monopoly only the current lead voice, while it is not held in the chord, is rendered by
    // the mono renderer.
    case PlayMode::monopoly:
        // Voices 2..7 never lead: they do not look at the lead fields, which
        // the lead voices' renderer changes.
        return voice < 2 && voice == currentMonoVoice && !leadVoiceInChord;
    default:
        return false;
    }
}

void TessalyAudioProcessor::renderVoiceWithEvents(int voice)
{
    auto& queue = eventQueue[voice];
    // With no samples to render, the queued events are dropped without being applied.
    if (blockLength <= 0)
    {
        queue.clear();
        return;
    }

    int start = 0;
    // The loop runs once per event plus once more, so the last segment ends at blockLength.
    for (size_t index = 0;; ++index)
    {
        const bool hasEvent = index < queue.size();
        // An event time is clamped into [start, blockLength]: with queued times 10 then 5, the
        // second segment is [10, 10) and stays empty.
        const int end = hasEvent ? std::clamp(queue[index].time, start, blockLength) : blockLength;
        // Chosen again for each segment, because applying an event can change currentMonoVoice or
        // leadVoiceInChord.
        const bool mono = usesMonoRenderer(voice);
        if (isRenderingEnabled())
        {
            if (mono)
                renderMonoVoice(start, end);
            else
                renderPolyVoice(voice, start, end);
        }
        if (!hasEvent)
            break;

        // Events at the block's end are applied too, with empty segments
        // between them, so that none is lost.
        applyVoiceEvent(voice, index, end, mono);
        start = end;
    }
    queue.clear();
}

void TessalyAudioProcessor::applyVoiceEvent(int voice, size_t index, int eventSample, bool monoRenderer)
{
    auto& queue = eventQueue[voice];
    VoiceEvent& event = queue[index];
    VoiceEvent& state = voiceState[voice];
    bool monoRules = monoRenderer;
    bool drewRandomValues = false;

    // Only the current lead voice in monopoly handles lead swaps, and a note-on there takes the
    // mono rules even when the chord renderer drew the segment.
    if (playMode == PlayMode::monopoly && voice < 2 && voice == currentMonoVoice)
    {
        if (event.swapLead)
        {
            // The voice keeps its note as a chord voice; the other lead voice becomes the mono voice.
            leadVoiceInChord = true;
            if (monoReleaseReset)
                noteOffReset[voice] = true;
            noteOnReset[voice] = true;
            currentMonoVoice = 1 - currentMonoVoice;
            // Returning here leaves voiceState untouched: the swap event is never copied into it.
            return;
        }
        if (event.kind == VoiceEventKind::noteOn)
        {
            leadVoiceInChord = false;
            monoRules = true;
        }
    }

    // The sample just before the event, where the glide reads the current frequency and the
    // re-attack reads the note time.
    const int before = sampleBefore(eventSample);
    if (monoRules)
    {
        switch (event.kind)
        {
        case VoiceEventKind::noteOn:
            // A fresh note-on restarts the note time. The even random values are always drawn
            // again; the odd ones are kept when the previous state is still a held note-on
            // (legato), and otherwise a new phrase starts without glide.
            if (!event.overlapReleased)
            {
                monoNoteReset = true;
                for (int n : evenRandomIndices)
                    event.rdm[n] = drawRandomValue(voice);
                if (state.kind == VoiceEventKind::noteOn)
                {
                    for (int n : oddRandomIndices)
                        event.rdm[n] = state.rdm[n];
                }
                else
                {
                    event.glideActive = false;
                    monoPhraseReset = true;
                    for (int n : oddRandomIndices)
                        event.rdm[n] = drawRandomValue(voice);
                }
                drewRandomValues = true;

                if (event.glideActive)
                {
                    const double from = frequencyBuffers[voice][before];
                    // The step per sample is 10^(-3 portamento) times 100 times the interval,
                    // divided by the rate: portamento 0, 440 to 880 Hz at 48000 gives 44000 /
                    // 48000, about 0.917 Hz a sample.
                    event.glideStep = std::pow(10.0, -3.0 * portamento) * ((event.frequency - from) * 100.0) /
                                      internalSampleRate;
                    // Later copies of this note in the queue glide with the same step.
                    for (size_t later = index + 1; later < queue.size(); ++later)
                        queue[later].glideStep = event.glideStep;
                }
            }
            else if (event.glideActive)
            {
                // The older of two overlapping keys went up: shorten the glide, restart the attack.
                const double noteTime = monoNoteTimeBuffer[before];
                // The step that would reach the target within the time the note has been held; of
                // that and the current step, the one larger in the glide's direction is kept. A
                // note held 0.01 s at 48000 spreads the rest over 480 samples.
                if (releasePortamento != 0)
                {
                    const double samplesHeld = internalSampleRate * noteTime;
                    if (samplesHeld > 0.0)
                    {
                        const double step = (event.frequency - frequencyBuffers[voice][before]) / samplesHeld;
                        event.glideStep = event.glideStep > 0.0 ? std::max(step, event.glideStep)
                                                                : std::min(step, event.glideStep);
                    }
                    else
                    {
                        event.glideActive = false;
                    }
                }
                // The restarted attack is weighted by 1 - t / 0.04: at t = 0.01 s the weight is
                // 0.75 and reattackTime is 0.01.
                if (noteTime < (double)reattackWindow)
                {
                    event.reattackTime = (float)noteTime;
                    event.reattackWeight = (float)(1.0 - noteTime / 0.04);
                }
            }
            break;
        case VoiceEventKind::released:
            // The release time restarts only on the first note-off, so a repeated release does not
            // reset it.
            if (state.kind != VoiceEventKind::released)
                monoReleaseReset = true;
            break;
        default:
            break;
        }
    }
    else
    {
        switch (event.kind)
        {
        case VoiceEventKind::noteOn:
            noteOnReset[voice] = true;
            // In monopoly a chord voice draws all nine random values itself.
            if (playMode == PlayMode::monopoly)
            {
                for (double& value : event.rdm)
                    value = drawRandomValue(voice);
                drewRandomValues = true;
            }
            break;
        case VoiceEventKind::released:
            if (state.kind != VoiceEventKind::released)
                noteOffReset[voice] = true;
            break;
        default:
            break;
        }
    }

    // Copies of this note queued later in the block were made before its
    // random values existed: they carry them on.
    if (drewRandomValues)
        for (size_t later = index + 1; later < queue.size(); ++later)
            std::copy(std::begin(event.rdm), std::end(event.rdm), std::begin(queue[later].rdm));

    // A voice that starts from free begins with zeroed filter memory, so an earlier note's last
    // outputs do not ring into it.
    if (event.kind == VoiceEventKind::noteOn && state.kind == VoiceEventKind::free)
    {
        std::fill(std::begin(filterInputRing[voice]), std::end(filterInputRing[voice]), 0.0);
        std::fill(std::begin(filterOutputRing[voice]), std::end(filterOutputRing[voice]), 0.0);
        std::fill(std::begin(filterStage1Ring[voice]), std::end(filterStage1Ring[voice]), 0.0);
    }

    // The whole event is copied, random values and glide included; pending is cleared on the copy.
    state = event;
    state.pending = false;
}

// Continues a time ramp from the previous sample plus one interval, or from 0 when its reset flag
// is set; the flag is consumed.
void TessalyAudioProcessor::advanceTimeRamp(bool& resetFlag, int start, int end, double* buffer)
{
    // An empty segment leaves the reset flag set for the next segment that has samples.
    if (start >= end)
        return;
    const double first = resetFlag ? 0.0 : buffer[sampleBefore(start)] + sampleInterval;
    resetFlag = false;
    BlockMath::runningSum(first, sampleInterval, buffer, start, end);
}

void TessalyAudioProcessor::renderPortamento(int start, int end)
{
    const int m = currentMonoVoice;
    const VoiceEvent& state = voiceState[m];
    double* frequency = frequencyBuffers[m];

    // Without a glide the frequency jumps to the target at once.
    if (!state.glideActive)
    {
        std::fill(frequency + start, frequency + end, state.frequency);
        return;
    }

    // With portamento at 0 or below the glide ends at the first sample.
    bool gliding = portamento > 0.0;
    double previous = frequency[sampleBefore(start)];
    for (int i = start; i < end; ++i)
    {
        double x = state.frequency;
        if (gliding)
        {
            x = previous + state.glideStep;
            // The overshoot test follows the step's sign: from 440 by 0.917 toward 880 the target
            // is reached after about 480 samples and then held.
            if ((state.glideStep >= 0.0 && x > state.frequency) ||
                (state.glideStep < 0.0 && x < state.frequency))
            {
                x = state.frequency;
                gliding = false;
            }
        }
        frequency[i] = x;
        previous = x;
    }
}

void TessalyAudioProcessor::computeEnvelope(int voice, int n, const double* attackTime,
                                            const double* noteTime, bool blend, int start, int end)
{
    const Curve* attack = envAttackCurves[n];
    const Curve* release = envReleaseCurves[n];
    if (attack == nullptr || release == nullptr || start >= end)
        return;

    double* envelope = envelopeBuffers[voice][n];
    const VoiceEvent& state = voiceState[voice];

    // The curves are read a stretch at a time: the logarithms of the time
    // axis, then the lookups, each in a loop of its own.
    constexpr int stretch = 256;
    double axis[stretch];
    // A released envelope reads the release curve at the time since note-off and scales it by the
    // level the attack had reached.
    if (state.kind == VoiceEventKind::released)
    {
        const double* timeSinceOff = timeSinceNoteOffBuffers[voice];
        const double level = levelAtRelease[voice][n];
        for (int from = start; from < end; from += stretch)
        {
            const int length = std::min(stretch, end - from);
            BlockMath::logOfScaledPlusOne(timeSinceOff + from, releaseTimeScale, axis, 0, length);
            release->lookupMany(axis, envelope + from, length);
            BlockMath::scale(envelope + from, level, envelope + from, 0, length);
        }
        return;
    }

    const double previous = envelope[sampleBefore(start)];
    bool& hold = envelopeHold[voice][n];
    // A note-on that starts at time 0 holds the previous level until the attack climbs above it;
    // the flag carries over to later segments.
    if (attackTime[start] == 0.0)
        hold = true;

    const double weight = state.reattackWeight;
    const double reattackTime = state.reattackTime;
    // A level line needs no time axis; a restarted attack on it reads the same level and blends nothing.
    double flatLevel = 0.0;
    const bool flat = attack->flatValue(flatLevel);
    double restarted[stretch];
    for (int from = start; from < end; from += stretch)
    {
        const int length = std::min(stretch, end - from);
        double* a = envelope + from;
        if (flat)
        {
            std::fill(a, a + length, flatLevel);
        }
        else
        {
            BlockMath::logOfScaledPlusOne(attackTime + from, attackTimeScale, axis, 0, length);
            attack->lookupMany(axis, a, length);
        }
        // The attack is read again at the note time minus reattackTime, and where that is higher
        // it is blended in: weight 0.75, a = 0.2 and restarted 0.6 give 0.5.
        if (blend && !flat)
        {
            for (int j = 0; j < length; ++j)
                restarted[j] = noteTime[from + j] - reattackTime;
            BlockMath::logOfScaledPlusOne(restarted, attackTimeScale, axis, 0, length);
            attack->lookupMany(axis, restarted, length);
            for (int j = 0; j < length; ++j)
                if (restarted[j] > a[j])
                    a[j] = a[j] * (1.0 - weight) + restarted[j] * weight;
        }
        // A restarted attack holds the level it starts from until it climbs above it.
        for (int j = 0; hold && j < length; ++j)
        {
            // A NaN in either value also ends the hold, because the comparison then fails.
            if (!(previous > a[j]))
                hold = false;
            else
                a[j] = previous;
        }
    }
    // Kept after every attack segment, so a release starts from the last attack level.
    levelAtRelease[voice][n] = envelope[end - 1];
}

void TessalyAudioProcessor::computePolyEnvelopes(int voice, int start, int end)
{
    const double* timeSinceOn = timeSinceNoteOnBuffers[voice];
    // Both time axes are the note-on time and no re-attack is blended.
    for (int n = 8; n >= 0; --n)
        computeEnvelope(voice, n, timeSinceOn, timeSinceOn, false, start, end);
}

void TessalyAudioProcessor::renderMonoVoice(int start, int end)
{
    if (start >= end)
        return;

    const int m = currentMonoVoice;
    const VoiceEvent& state = voiceState[m];
    if (state.kind == VoiceEventKind::free)
    {
        silenceOutput(m, start, end);
        return;
    }

    renderPortamento(start, end);
    std::fill(keyTrackBuffers[m] + start, keyTrackBuffers[m] + end, state.keyTrack);
    pitchBuffersFull[m] = false;

    if (state.kind == VoiceEventKind::released)
    {
        // Only the note-off ramp can restart here; runOn is false, so the phrase and note times
        // keep counting through the release.
        advanceTimeRamp(monoReleaseReset, start, end, timeSinceNoteOffBuffers[m]);
        bool runOn = false;
        advanceTimeRamp(runOn, start, end, monoPhraseTimeBuffer);
        runOn = false;
        advanceTimeRamp(runOn, start, end, monoNoteTimeBuffer);
    }
    else
    {
        advanceTimeRamp(monoPhraseReset, start, end, monoPhraseTimeBuffer);
        advanceTimeRamp(monoNoteReset, start, end, monoNoteTimeBuffer);
    }

    // ENV1, ENV3 .. ENV9 follow the phrase (t), the even ones the note (t0).
    const bool blend = state.reattackWeight != 0.0f;
    for (int n = 8; n >= 0; --n)
    {
        // Index n = 0, 2, .. 8 is ENV1, ENV3 .. ENV9, which read the phrase time; only these blend
        // a restarted attack.
        const bool odd = n % 2 == 0;
        computeEnvelope(m, n, odd ? monoPhraseTimeBuffer : monoNoteTimeBuffer, monoNoteTimeBuffer,
                        odd && blend, start, end);
    }

    renderVoiceSegment(m, start, end);
}

void TessalyAudioProcessor::silenceOutput(int voice, int start, int end)
{
    // An idle voice costs a block no writing and, in the mix, no reading:
    // this keeps the memory an idle block touches small.
    double* output = voiceOutputs[voice];
    int32_t& silent = silentOutputLength[voice];
    // silentOutputLength counts a prefix already zero; if its first or last sample is no longer 0,
    // the output has been written since, and the count restarts.
    if (silent > 0 && !(output[0] == 0.0 && output[silent - 1] == 0.0))
        silent = 0;
    // A segment beyond the zero prefix is zeroed without extending it, since the samples between
    // are not known to be zero.
    if (start > silent)
    {
        std::fill(output + start, output + end, 0.0);
        return;
    }
    // Extends the prefix: with 64 zeros known and segment [32, 128), samples 64 to 127 are zeroed
    // and the count becomes 128.
    if (end > silent)
    {
        std::fill(output + silent, output + end, 0.0);
        silent = end;
    }
}

void TessalyAudioProcessor::renderPolyVoice(int voice, int start, int end)
{
    if (start >= end)
        return;

    const VoiceEvent& state = voiceState[voice];
    if (state.kind == VoiceEventKind::free)
    {
        silenceOutput(voice, start, end);
        return;
    }

    // A held note's values are already there from the block before.
    const bool wholeBlock = start == 0 && end == blockLength;
    double* frequency = frequencyBuffers[voice];
    double* keyTrack = keyTrackBuffers[voice];
    // The refill is skipped only for a whole block whose buffers were filled entirely with the
    // same frequency and key track.
    if (!(wholeBlock && pitchBuffersFull[voice] && frequency[0] == state.frequency &&
          keyTrack[0] == state.keyTrack))
    {
        // A whole-block fill covers the whole buffer, so that a longer block
        // later finds no older value behind this one.
        const int to = wholeBlock ? maxInternalBlockSize : end;
        std::fill(frequency + start, frequency + to, state.frequency);
        std::fill(keyTrack + start, keyTrack + to, state.keyTrack);
        pitchBuffersFull[voice] = wholeBlock;
    }

    // While released, the time since note-on keeps running along with the time since note-off.
    if (state.kind == VoiceEventKind::released)
    {
        advanceTimeRamp(noteOffReset[voice], start, end, timeSinceNoteOffBuffers[voice]);
        bool runOn = false;
        advanceTimeRamp(runOn, start, end, timeSinceNoteOnBuffers[voice]);
    }
    else
    {
        advanceTimeRamp(noteOnReset[voice], start, end, timeSinceNoteOnBuffers[voice]);
    }

    computePolyEnvelopes(voice, start, end);
    renderVoiceSegment(voice, start, end);
}
