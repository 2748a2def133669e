#pragma once

#include "TestProcessor.h"
#include "formula/FormulaSlot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

// Plays timed MIDI into a prepared processor and renders its voices block by
// block the way the block processing does, without the device side.  Times
// are absolute sample counts at the internal rate.
class VoiceTestDriver
{
public:
    explicit VoiceTestDriver(double deviceRate = 44100.0, int deviceBlockSize = 128)
        : owned(std::make_unique<TestProcessor>()), processor(*owned)
    {
        processor.prepareAt(deviceRate, deviceBlockSize);
        blockSize = processor.maxInternalBlockSize;
    }

    ~VoiceTestDriver() { processor.releaseResources(); }

    // Sets formula slot index (0..8 VCOn freq, 9..17 Yn, 18 Frequency,
    // 19 Resonance, 20 Wave Form) as the editor does.
    bool set(int index, const char* text)
    {
        FormulaSlot* slot = processor.formulaSlots[index];
        if (slot == nullptr)
        {
            ADD_FAILURE() << "slot " << index << " does not exist";
            return false;
        }
        slot->text = text;
        const bool accepted =
            processor.setFormula(slot, index < TessalyAudioProcessor::frequencySlot ? index : -1, {}, {});
        EXPECT_TRUE(accepted) << index << " := " << text << ": " << processor.errorText;
        processor.prepareAllFormulas(-1);
        return accepted;
    }

    void message(int time, const juce::MidiMessage& m) { pending.push_back({time, m}); }
    void on(int time, int key, int velocity = 100)
    {
        message(time, juce::MidiMessage::noteOn(1, key, (juce::uint8)velocity));
    }
    void off(int time, int key) { message(time, juce::MidiMessage::noteOff(1, key)); }
    void pedal(int time, bool down)
    {
        message(time, juce::MidiMessage::controllerEvent(1, 64, down ? 127 : 0));
    }

    // Hands the MIDI of one block to the processor without rendering it.
    void handleBlockMidi(int length)
    {
        std::stable_sort(pending.begin(), pending.end(),
                         [](const Timed& a, const Timed& b) { return a.time < b.time; });
        size_t used = 0;
        for (const auto& timed : pending)
        {
            if (timed.time >= now + length)
                break;
            const int offset = std::max(0, timed.time - now);
            processor.handleMidiMessage(timed.message, offset, offset);
            ++used;
        }
        pending.erase(pending.begin(), pending.begin() + (std::ptrdiff_t)used);
    }

    // Renders one block of length samples; observe sees the block's buffers.
    void block(int length, const std::function<void(int blockStart, int length)>& observe = {})
    {
        const juce::ScopedLock lock(processor);
        processor.previousBlockLength = processor.blockLength;
        processor.blockLength = length;
        handleBlockMidi(length);

        if (processor.playMode == PlayMode::monophonic)
            processor.renderVoiceWithEvents(processor.currentMonoVoice);
        else
            for (int v = 0; v < TessalyAudioProcessor::numVoices; ++v)
                processor.renderVoiceWithEvents(v);

        for (int j = 0; j < length; ++j)
        {
            double sum = 0.0;
            if (processor.playMode == PlayMode::monophonic)
                sum = processor.voiceOutputs[processor.currentMonoVoice][j];
            else
                for (int v = 0; v < TessalyAudioProcessor::numVoices; ++v)
                    sum += processor.voiceOutputs[v][j];
            mix.push_back(sum);
        }
        lastBlockStart = now;
        if (observe)
            observe(now, length);
        if (processor.playMode == PlayMode::monopoly)
            processor.lastNoteOnTime -= length;
        now += length;
    }

    // Renders until the absolute time end, in blocks of the prepared size.
    void renderUntil(int end, const std::function<void(int blockStart, int length)>& observe = {})
    {
        while (now < end)
            block(std::min(blockSize, end - now), observe);
    }

    // Renders until end; returns what get() names, sample by sample, from the
    // current time to end.
    std::vector<double> record(int end, const std::function<const double*()>& get)
    {
        std::vector<double> samples;
        renderUntil(end,
                    [&](int, int length)
                    {
                        const double* buffer = get();
                        samples.insert(samples.end(), buffer, buffer + length);
                    });
        return samples;
    }

    // A buffer's sample at an absolute time inside the last rendered block.
    double at(int time, const double* buffer) const
    {
        EXPECT_TRUE(time >= lastBlockStart && time < now) << time << " is not in the last block";
        return buffer[time - lastBlockStart];
    }

    double seconds(int samples) const { return samples / (double)processor.internalSampleRate; }
    int samples(double seconds) const { return (int)(seconds * processor.internalSampleRate + 0.5); }

    struct Timed
    {
        int time;
        juce::MidiMessage message;
    };

    std::unique_ptr<TestProcessor> owned;
    TestProcessor& processor;
    std::vector<Timed> pending;
    std::vector<double> mix;
    int now = 0;
    int lastBlockStart = 0;
    int blockSize = 0;
};
