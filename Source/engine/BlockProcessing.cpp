#include "engine/TessalyAudioProcessor.h"
#include "formula/BlockMath.h"

#include <algorithm>
#include <ctime>
#include <cmath>
#include <limits>

namespace
{
using RateBand = TessalyAudioProcessor::RateBand;

// The longest stretch of device samples that fits into internal buffers of
// maxInternal samples (a halved stretch of even length never needs a carry).
int longestPiece(int maxInternal, RateBand band)
{
    switch (band)
    {
    case RateBand::doubled:
        return maxInternal / 2;
    case RateBand::same:
        return maxInternal;
    case RateBand::halved:
        break;
    }
    return maxInternal > std::numeric_limits<int>::max() / 2 ? std::numeric_limits<int>::max()
                                                             : maxInternal * 2;
}

// Folds a phase into [0, 1]: a negative value becomes 1 minus the fraction of
// its negation, then a value above 1 its fraction.
double wrapPhase(double x)
{
    if (x < 0.0)
    {
        const double y = -x;
        x = 1.0 - (y - std::floor(y));
    }
    if (x > 1.0)
        x -= std::floor(x);
    return x;
}

// Processor time of the calling thread, in seconds.
double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// The messages that reset the controllers and the pedal when the transport
// starts or stops: pitch bend centre, key pressure 0 on key 64, mod wheel 0,
// sustain pedal up.
constexpr juce::uint8 transportMessages[4][3] = {
    {0xe0, 0x00, 0x40}, {0xa0, 0x40, 0x00}, {0xb0, 0x01, 0x00}, {0xb0, 0x40, 0x00}};

// Lowest value lastNoteOnTime is counted down to: far enough back that no
// window reaches it, near enough that nothing overflows.
constexpr int32_t earliestNoteOnTime = std::numeric_limits<int32_t>::min() / 2;
} // namespace

void TessalyAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // A fading voice's filter and envelopes sink into subnormal numbers, which
    // cost the processor a hundred times the work: they count as 0.
    const juce::ScopedNoDenormals noDenormals;
    const int numSamples = buffer.getNumSamples();
    const double deviceRate = getSampleRate();
    const RateBand band = rateBandOf(deviceRate);

    filterMidiBuffer(midi);

    const Transport transport = readTransport();
    const bool transportChanged = transport.playing != hostWasPlaying;
    hostWasPlaying = transport.playing;

    const juce::ScopedLock lock(*this);

    const int pieceLength = longestPiece(maxInternalBlockSize, band);
    if (mixBuffer == nullptr || pieceLength < 1)
    {
        // Not prepared, or prepared for blocks of nothing.
        buffer.clear();
        midi.clear();
        return;
    }

    applySliderValues();

    // Events are held inside the block; the transport messages follow the last one.
    const int lastPosition = std::max(0, numSamples - 1);
    auto clampPosition = [lastPosition](int position) { return std::clamp(position, 0, lastPosition); };
    const int transportPosition = clampPosition(midi.getLastEventTime());
    bool transportSent = !transportChanged;

    auto event = midi.cbegin();
    const auto eventsEnd = midi.cend();
    int offset = 0;
    do
    {
        const int length = std::min(pieceLength, numSamples - offset);
        const bool lastPiece = offset + length >= numSamples;

        if (blockLength >= 1)
            previousBlockLength = blockLength;
        blockLength = toInternal(length, band);

        for (; event != eventsEnd; ++event)
        {
            const auto message = *event;
            const int position = clampPosition(message.samplePosition);
            if (!lastPiece && position >= offset + length)
                break;
            handleBlockMessage(message.data, message.numBytes, toInternal(position - offset, band), position);
        }

        if (!transportSent && (lastPiece || transportPosition < offset + length))
        {
            for (const auto& bytes : transportMessages)
                handleBlockMessage(bytes, 3, toInternal(transportPosition - offset, band), transportPosition);
            transportSent = true;
        }

        Transport pieceTransport = transport;
        if (transport.playing && offset > 0 && deviceRate > 0.0)
            pieceTransport.ppq += offset / deviceRate * transport.tempo / 60.0;

        processPiece(buffer, offset, length, band, pieceTransport);
        offset += length;
    } while (offset < numSamples);

    midi.clear();
}

TessalyAudioProcessor::Transport TessalyAudioProcessor::readTransport()
{
    Transport transport;
    auto* playHead = getPlayHead();
    if (playHead == nullptr)
        return transport;

    const auto position = playHead->getPosition();
    if (!position.hasValue())
        return transport;

    if (const auto bpm = position->getBpm(); bpm.hasValue() && *bpm > 0.0 && std::isfinite(*bpm))
        transport.tempo = *bpm;
    if (const auto signature = position->getTimeSignature(); signature.hasValue())
    {
        if (signature->numerator > 0)
            transport.numerator = signature->numerator;
        if (signature->denominator > 0)
            transport.denominator = signature->denominator;
    }
    const auto ppq = position->getPpqPosition();
    if (position->getIsPlaying() && ppq.hasValue() && *ppq > 0.0 && std::isfinite(*ppq))
    {
        transport.playing = true;
        transport.ppq = *ppq;
    }
    return transport;
}

void TessalyAudioProcessor::handleBlockMessage(const juce::uint8* data, int size, int time, int hostPosition)
{
    // System exclusive and meta events would need heap storage in a message;
    // nothing here reads them.
    if (size < 1 || size > 8)
        return;

    handleMidiMessage(juce::MidiMessage(data, size, 0.0), time, hostPosition);

    if (size < 3)
        return;
    const int status = data[0] & 0xf0;
    if (status == 0xb0 && data[1] == 1 && usesModWheel)
        modWheelEvents.push({time, data[2] / 127.0});
    else if (status == 0xe0 && usesPitchBend)
    {
        const int m = data[2] * 128 + data[1];
        const double value = m < 8192 ? (m - 8192) / 8192.0 : (m - 8192) / 8191.0;
        pitchBendEvents.push({time, value});
    }
    else if (status == 0xa0 && usesAftertouch)
        aftertouchEvents.push({time, data[2] / 127.0});
}

void TessalyAudioProcessor::processPiece(juce::AudioBuffer<float>& buffer, int offset, int length,
                                         RateBand band, const Transport& transport)
{
    const bool halved = band == RateBand::halved;
    const int size = maxInternalBlockSize;
    if (usesPitchBend)
        pitchBendEvents.render(pitchBendBuffer, size);
    if (usesModWheel)
        modWheelEvents.render(modWheelBuffer, size);
    if (usesAftertouch)
        aftertouchEvents.render(aftertouchBuffer, size);

    float* left = buffer.getNumChannels() > 0 ? buffer.getWritePointer(0, offset) : nullptr;
    float* right = buffer.getNumChannels() > 1 ? buffer.getWritePointer(1, offset) : nullptr;

    const int carry = halved ? carryPending : 0;
    if (halved)
    {
        if (carry == 1)
        {
            if (left != nullptr && length > 0)
                left[0] = carriedSample;
        }
        else if (length % 2 != 0)
        {
            blockLength += 1;
        }
    }
    // The buffers hold maxInternalBlockSize samples; the pieces are cut to fit.
    blockLength = std::min(blockLength, size);

    if (blockLength >= 1)
        advanceRunningTimeAndBarPhase(transport);

    renderVoices();
    if (blockLength >= 1)
        mixVoices();

    if (left != nullptr)
    {
        if (band == RateBand::doubled)
        {
            for (int j = 0; j < length; ++j)
                left[j] = (float)((mixBuffer[2 * j] + mixBuffer[2 * j + 1]) * 0.5);
        }
        else if (band == RateBand::same)
        {
            for (int j = 0; j < length; ++j)
                left[j] = (float)mixBuffer[j];
        }
        else
        {
            for (int j = carry; j < length; ++j)
                left[j] = (float)mixBuffer[(j - carry) / 2];
        }
    }

    // The last internal sample's second copy is due at the next block's start.
    if (halved)
    {
        if (length % 2 != 0)
            carryPending = 1 - carryPending;
        if (carryPending == 1 && blockLength >= 1)
            carriedSample = (float)mixBuffer[blockLength - 1];
    }

    pitchBendEvents.reset();
    aftertouchEvents.reset();
    modWheelEvents.reset();

    if (left != nullptr && right != nullptr)
        std::copy(left, left + length, right);

    if (playMode == PlayMode::monopoly)
        lastNoteOnTime = std::max(earliestNoteOnTime, lastNoteOnTime - blockLength);
}

void TessalyAudioProcessor::advanceRunningTimeAndBarPhase(const Transport& transport)
{
    const int last = previousBlockLength - 1;

    BlockMath::runningSum(runningTimeBuffer[last] + sampleInterval, sampleInterval, runningTimeBuffer, 0,
                          blockLength);

    const double numerator = transport.numerator;
    const double denominator = transport.denominator;
    const double increment = transport.tempo * sampleInterval * denominator / (numerator * 240.0);
    barPhaseBuffer[0] = wrapPhase(transport.playing ? denominator * transport.ppq / (numerator * 4.0)
                                                    : barPhaseBuffer[last] + increment);
    for (int j = 1; j < blockLength; ++j)
        barPhaseBuffer[j] = wrapPhase(barPhaseBuffer[j - 1] + increment);
}

void TessalyAudioProcessor::renderVoices()
{
    const int mode = playMode;
    if (mode == PlayMode::monophonic)
    {
        renderVoiceWithEvents(currentMonoVoice);
        return;
    }

    // A mode outside the three renders all voices on the audio thread.
    const bool threaded = multiThreaded && (mode == PlayMode::polyphonic || mode == PlayMode::monopoly);
    // The lead swap of voices 0 and 1 is theirs alone: one thread renders both.
    leadVoicesOnOneThread = mode == PlayMode::monopoly;

    // A wake-up costs the machine as much as some tens of microseconds of
    // rendering: the voices are shared among as many threads as the work of
    // the last blocks pays for, in runs of neighbouring voices, each run on
    // the thread of its first voice.  Work that pays for no second thread
    // stays on the audio thread.
    int lanes = 1;
    if (threaded)
    {
        const double wanted =
            minimumThreadWork > 0.0 ? threadWorkEstimate / minimumThreadWork : (double)numVoices;
        if (!(wanted < threadLanes + 1.25 && wanted >= threadLanes - 0.25))
            threadLanes = wanted >= (double)numVoices ? (int32_t)numVoices
                          : wanted >= 1.0             ? (int32_t)wanted
                                                      : 1;
        lanes = threadLanes;
    }
    // The clock is a system call: it is read only where the estimate is
    // wanted and some voice has work; silent blocks count as no work.
    bool measured = false;
    if (threaded)
        for (int v = 0; v < numVoices && !measured; ++v)
            measured = voiceState[v].kind != VoiceEventKind::free || !eventQueue[v].empty();
    const double renderStart = measured ? threadCpuSeconds() : 0.0;

    int32_t startedCount = 0;
    if (lanes > 1)
    {
        int first[numVoices + 1];
        int runs = 0;
        for (int g = 0; g < lanes; ++g)
        {
            const int from = g * numVoices / lanes;
            // Voice 1 stays with voice 0 while they share the lead.
            if (leadVoicesOnOneThread && from == 1)
                continue;
            if (runs == 0 || first[runs - 1] != from)
                first[runs++] = from;
        }
        first[runs] = numVoices;

        bool started[numVoices] = {};
        for (int r = 0; r < runs; ++r)
            if (voiceThreads[first[r]] != nullptr)
            {
                threadRunEnds[first[r]] = first[r + 1];
                started[r] = true;
                ++startedCount;
            }
        voicesRendering.store(startedCount, std::memory_order_relaxed);

        for (int r = 0; r < runs; ++r)
        {
            if (started[r])
                voiceStartEvents[first[r]].signal();
            else
                for (int v = first[r]; v < first[r + 1]; ++v)
                    renderVoiceWithEvents(v);
        }
    }
    else
    {
        for (int v = 0; v < numVoices; ++v)
            renderVoiceWithEvents(v);
    }

    // The block's work: the processor time of the audio thread's rendering
    // and of every thread's run, without the waits.
    double work = measured ? threadCpuSeconds() - renderStart : 0.0;
    if (startedCount > 0)
    {
        blockDoneEvent.wait(-1);
        for (int v = 0; v < numVoices; ++v)
            if (threadRunEnds[v] > v)
            {
                work += threadRunWork[v];
                threadRunEnds[v] = 0;
            }
    }
    if (threaded)
        threadWorkEstimate += (work - threadWorkEstimate) * 0.1;
}

void TessalyAudioProcessor::mixVoices()
{
    const bool monophonic = playMode == PlayMode::monophonic;
    const double* monoOutput = voiceOutputs[currentMonoVoice];
    // The host may set any number; the output stays within full scale.
    const double level = volume;
    const double gain = std::isfinite(level) ? std::clamp(level, 0.0, 1.0) : 0.0;

    // The voices summed in order, voice by voice, then limited.
    if (monophonic)
        BlockMath::copy(monoOutput, mixBuffer, 0, blockLength);
    else
    {
        std::fill(mixBuffer, mixBuffer + std::max(blockLength, 0), 0.0);
        // A voice left silent over the block adds nothing.
        for (int v = 0; v < numVoices; ++v)
            if (silentOutputLength[v] < blockLength)
                BlockMath::add(mixBuffer, voiceOutputs[v], mixBuffer, 0, blockLength);
    }
    const bool saturated = BlockMath::limitMix(mixBuffer, gain, 0, blockLength);

    // One signal per block: the editor only notes it, and shows it from its timer.
    if (saturated)
        if (auto* editor = getActiveEditor())
            editor->setControlHighlight({0, true, juce::Colours::red});
}
