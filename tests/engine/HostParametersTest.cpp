/*
 * Tests the processor's host parameter interface. Eleven indexed parameters map onto fields:
 * volume, portamento, and sliders X1 to X9 at indices 2 to 10. The tests check their names, their
 * two-decimal texts, and what happens with indices out of range. setParameter only stores a value
 * in sliderValues. applySliderValues, the audio thread's step, copies changed values into the
 * per-sample slider buffers that prepareToPlay creates. Listener notification by updateParameter
 * and the fixed answers of the program and channel API are checked last.
 */
#include "TestProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

// The indexed parameter calls used throughout are deprecated in JUCE, so those warnings are
// silenced up to the matching end macro on the file's last line.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE("-Wdeprecated-declarations")

namespace
{
class HostParametersTest : public ::testing::Test
{
protected:
    // Checks all maxInternalBlockSize samples, so a single differing sample, such as the last one,
    // makes the buffer count as not uniform. The buffer must exist, so prepareToPlay has to run
    // first.
    bool sliderBufferIs(int n, double value)
    {
        const double* buffer = processor.sliderBuffers[n];
        for (int i = 0; i < processor.maxInternalBlockSize; ++i)
            if (buffer[i] != value)
                return false;
        return true;
    }

    TestProcessor processor;
};

// One listener callback, kept in the order the calls arrive.
struct ParameterChange
{
    int index;
    float value;
};

// Keeps only parameter notifications; audioProcessorChanged is overridden empty because the tests
// look only at parameter changes.
class ChangeRecorder : public juce::AudioProcessorListener
{
public:
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override
    {
        changes.push_back({index, value});
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}

    std::vector<ParameterChange> changes;
};
} // namespace

// Indices past 10 or below 0 give an empty name rather than failing. Slider Xk sits at index k+1,
// so X1 is 2 and X9 is 10.
TEST_F(HostParametersTest, NamesAndCount)
{
    EXPECT_EQ(processor.getNumParameters(), 11);
    const std::pair<int, const char*> names[] = {
        {0, "volume"}, {1, "portamento"}, {2, "X1"}, {3, "X2"}, {6, "X5"},     {10, "X9"},
        {11, ""},      {-1, ""},          {-2, ""},  {100, ""}, {1 << 30, ""},
    };
    for (const auto& [index, name] : names)
        EXPECT_EQ(processor.getParameterName(index), juce::String(name)) << "index " << index;
}

// Each index gets its own value, 0.01*(index+1), so a mix-up between fields shows. The double
// fields are compared with the float widened, so the stored value is the float itself with no
// rounding; sliderValues[n] holds the value of index n+2.
TEST_F(HostParametersTest, ValuesReachTheirFieldsAndComeBackAsFloat)
{
    for (int index = 0; index < 11; ++index)
        processor.setParameter(index, 0.01f * (float)(index + 1));

    EXPECT_EQ(processor.volume, (double)0.01f);
    EXPECT_EQ(processor.portamento, (double)0.02f);
    for (int n = 0; n < 9; ++n)
        EXPECT_EQ(processor.sliderValues[n], (double)(0.01f * (float)(n + 3))) << "X" << n + 1;
    for (int index = 0; index < 11; ++index)
        EXPECT_EQ(processor.getParameter(index), 0.01f * (float)(index + 1)) << "index " << index;

    // A set with an index out of range changes no field, and a get with such an index reads 0.
    for (int index : {-1, 11, 12, 1000})
    {
        processor.setParameter(index, 0.9f);
        EXPECT_EQ(processor.getParameter(index), 0.0f);
    }
    EXPECT_EQ(processor.volume, (double)0.01f);
    EXPECT_EQ(processor.portamento, (double)0.02f);
    for (int n = 0; n < 9; ++n)
        EXPECT_EQ(processor.sliderValues[n], (double)(0.01f * (float)(n + 3)));
}

// The text rounds to two decimals: 0.666 gives "0.67" and 0.333 gives "0.33". An index out of
// range reads as 0, so its text is "0.00".
TEST_F(HostParametersTest, TextsHaveTwoDecimals)
{
    const std::pair<float, const char*> texts[] = {
        {0.25f, "0.25"}, {0.5f, "0.50"}, {1.0f, "1.00"}, {0.0f, "0.00"}, {0.333f, "0.33"}, {0.666f, "0.67"},
    };
    for (const auto& [value, text] : texts)
    {
        processor.setParameter(0, value);
        EXPECT_EQ(processor.getParameterText(0), juce::String(text)) << value;
        processor.setParameter(6, value);
        EXPECT_EQ(processor.getParameterText(6), juce::String(text)) << value;
    }
    EXPECT_EQ(processor.getParameterText(11), "0.00");
    EXPECT_EQ(processor.getParameterText(-1), "0.00");
}

// getParameterText formats whatever the virtual getParameter returns, so an override returning
// 0.75 for every index yields "0.75" for index 3.
TEST_F(HostParametersTest, TextGoesThroughTheVirtualValue)
{
    struct Fixed : TestProcessor
    {
        float getParameter(int) override { return 0.125f * 6; }
    };
    Fixed fixed;
    EXPECT_EQ(fixed.getParameterText(3), "0.75");
}

// Before prepareToPlay no slider buffer exists; the new buffer is filled with the value already
// stored, here X3 at index 4, while untouched sliders start at 0.
TEST_F(HostParametersTest, SettingASliderBeforePreparationFillsTheNewBuffer)
{
    processor.setParameter(4, 0.3f);
    EXPECT_EQ(processor.sliderValues[2], (double)0.3f);
    processor.prepareToPlay(44100.0, 32);
    ASSERT_NE(processor.sliderBuffers[2], nullptr);
    EXPECT_TRUE(sliderBufferIs(2, (double)0.3f));
    EXPECT_TRUE(sliderBufferIs(0, 0.0));
}

// After preparation setParameter changes sliderValues only; the buffer changes just when
// applySliderValues runs, and only for the changed slider.
TEST_F(HostParametersTest, SliderBufferTakesANewValueOnlyAtTheAudioThreadsCopy)
{
    processor.prepareToPlay(44100.0, 32);
    processor.setParameter(4, 0.7f);
    // The message thread's call leaves the buffer that a block may be reading alone.
    EXPECT_TRUE(sliderBufferIs(2, 0.0));

    processor.applySliderValues();
    EXPECT_TRUE(sliderBufferIs(2, (double)0.7f));
    for (int n : {0, 1, 3, 4, 5, 6, 7, 8})
        EXPECT_TRUE(sliderBufferIs(n, 0.0)) << "X" << n + 1;

    // A buffer left with two values is made uniform with the current value, never an old one.
    const int last = processor.maxInternalBlockSize - 1;
    processor.setParameter(4, 0.9f);
    // Simulates a buffer left partly filled with the old value 0.7; the next copy must overwrite
    // every sample with 0.9.
    processor.sliderBuffers[2][last] = 0.7;
    processor.applySliderValues();
    EXPECT_TRUE(sliderBufferIs(2, (double)0.9f));
    // A second copy with no new change keeps the buffer uniform.
    processor.applySliderValues();
    EXPECT_TRUE(sliderBufferIs(2, (double)0.9f));
}

// Setting the value a slider already has is not a change: the marker 123 written at sample 5
// survives applySliderValues, while a real change (0.25) refills the whole buffer.
TEST_F(HostParametersTest, SettingTheSameValueChangesNothing)
{
    processor.setParameter(4, 0.5f);
    processor.prepareToPlay(44100.0, 32);
    double* buffer = processor.sliderBuffers[2];
    buffer[5] = 123.0; // marks the buffer: an untouched buffer keeps it

    processor.setParameter(4, 0.5f);
    processor.applySliderValues();
    EXPECT_EQ(buffer[5], 123.0);
    EXPECT_EQ(processor.sliderValues[2], (double)0.5f);

    processor.setParameter(4, 0.25f);
    processor.applySliderValues();
    EXPECT_TRUE(sliderBufferIs(2, 0.25));
}

// NaN compares unequal even to itself, yet it is still stored; the following 0.4 is taken as a
// change and reaches the buffer on the next copy.
TEST_F(HostParametersTest, NotANumberIsAlwaysAChange)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    processor.prepareToPlay(96000.0, 16);

    processor.setParameter(2, nan);
    EXPECT_TRUE(std::isnan(processor.sliderValues[0]));
    processor.setParameter(2, 0.4f);
    EXPECT_EQ(processor.sliderValues[0], (double)0.4f);
    processor.applySliderValues();
    EXPECT_TRUE(sliderBufferIs(0, (double)0.4f));
}

// With no buffers, as before prepareToPlay or after releaseResources, applySliderValues leaves the
// stored value in place.
TEST_F(HostParametersTest, CopyWithoutBuffersDoesNothing)
{
    processor.setParameter(10, 0.8f);
    processor.applySliderValues();
    for (auto* buffer : processor.sliderBuffers)
        EXPECT_EQ(buffer, nullptr);

    processor.prepareToPlay(44100.0, 8);
    processor.releaseResources();
    processor.applySliderValues();
    EXPECT_EQ(processor.sliderValues[8], (double)0.8f);
}

// updateParameter both sets the field and notifies each listener with the index and the float
// value. Index 11 does neither, so exactly two notifications arrive.
TEST_F(HostParametersTest, UpdateParameterSetsAndInformsListeners)
{
    ChangeRecorder recorder;
    processor.addListener(&recorder);

    processor.updateParameter(0, 0.36f);
    processor.updateParameter(10, 0.5f);
    processor.updateParameter(11, 0.9f); // no such parameter: nothing

    processor.removeListener(&recorder);

    EXPECT_EQ(processor.volume, (double)0.36f);
    EXPECT_EQ(processor.sliderValues[8], 0.5);
    ASSERT_EQ(recorder.changes.size(), 2u);
    EXPECT_EQ(recorder.changes[0].index, 0);
    EXPECT_EQ(recorder.changes[0].value, 0.36f);
    EXPECT_EQ(recorder.changes[1].index, 10);
    EXPECT_EQ(recorder.changes[1].value, 0.5f);
}

// The processor reports one program; setCurrentProgram and changeProgramName have no effect.
// Channel names are the 1-based channel numbers.
TEST_F(HostParametersTest, FixedAnswers)
{
    EXPECT_EQ(processor.getName(), "Tessaly");
    EXPECT_EQ(processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE(processor.acceptsMidi());
    EXPECT_FALSE(processor.producesMidi());
    EXPECT_TRUE(processor.hasEditor());
    EXPECT_EQ(processor.getNumPrograms(), 1);
    EXPECT_EQ(processor.getCurrentProgram(), 0);
    processor.setCurrentProgram(3);
    EXPECT_EQ(processor.getCurrentProgram(), 0);
    EXPECT_EQ(processor.getProgramName(0), "");
    processor.changeProgramName(0, "name");
    EXPECT_EQ(processor.getProgramName(0), "");
    EXPECT_EQ(processor.getInputChannelName(0), "1");
    EXPECT_EQ(processor.getOutputChannelName(1), "2");
    EXPECT_TRUE(processor.isInputChannelStereoPair(0));
    EXPECT_TRUE(processor.isOutputChannelStereoPair(1));
    EXPECT_FALSE(processor.silenceInProducesSilenceOut());
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
