#include "TestProcessor.h"

#include "formula/FormulaSlot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

// The editor's filter buttons write the filter type from the message thread while a block is
// being rendered.  A voice segment must filter with the type it computed its coefficients for.
TEST(FilterTypeSwitchTest, SwitchingTheFilterOnAndOffWhilePlayingKeepsASteadyOutput)
{
    TestProcessor processor;
    processor.prepareAt(48000.0, 256);
    auto set = [&](int slot, const char* text)
    {
        processor.formulaSlots[slot]->text = text;
        ASSERT_TRUE(processor.setFormula(processor.formulaSlots[slot], -1, {}, {}));
    };
    // A constant through LP12 settles on the level it has with the filter off.
    set(TessalyAudioProcessor::waveFormSlot, "1");
    // A long cutoff formula, evaluated between the choice of coefficients and the filter loop.
    juce::String cutoff = "2000";
    for (int i = 1; i <= 60; ++i)
        cutoff << " + X1 * sin(t * " << i << ")";
    set(TessalyAudioProcessor::frequencySlot, cutoff.toRawUTF8());
    set(TessalyAudioProcessor::resonanceSlot, "0");
    processor.prepareAllFormulas(-1);
    processor.filterType = FilterType::lp12;

    juce::AudioBuffer<float> buffer(2, 256);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8)100), 0);
    for (int block = 0; block < 200; ++block) // gain ramp and filter settled
    {
        processor.processBlock(buffer, midi);
        midi.clear();
    }
    const float steady = buffer.getSample(0, 255);
    ASSERT_GT(steady, 0.01f);

    std::atomic<bool> stop{false};
    std::thread switcher(
        [&]
        {
            for (int i = 0; !stop.load(std::memory_order_relaxed); ++i)
                processor.filterType = (i & 1) != 0 ? FilterType::lp12 : FilterType::off;
        });

    // Coefficients that LP12 would read if the segment had not computed them for it.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    int disturbed = 0;
    for (int block = 0; block < 1000; ++block)
    {
        for (int v = 0; v < TessalyAudioProcessor::numVoices; ++v)
            for (auto* coefficients : {processor.filterOmegaSquared[v], processor.filterDamping[v]})
                std::fill(coefficients, coefficients + processor.maxInternalBlockSize, nan);
        processor.processBlock(buffer, midi);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (!(std::abs(buffer.getSample(0, i) - steady) < 1e-4f))
                ++disturbed;
    }
    stop = true;
    switcher.join();
    EXPECT_EQ(disturbed, 0);
}
