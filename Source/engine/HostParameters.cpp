/*
 * Answers the host's fixed questions (name, no MIDI, one program, stereo pairs) and serves the
 * older index-based parameter interface with eleven parameters: 0 is volume, 1 portamento, 2 to 10
 * the sliders X1 to X9. setParameter only stores values; applySliderValues later copies each
 * slider value into that slider's sample buffer. Deprecated-declaration warnings are silenced
 * around these overrides.
 */
#include "engine/TessalyAudioProcessor.h"

#include <algorithm>

namespace
{
// Indices of the host parameters: volume, portamento, then X1..X9.
constexpr int volumeParameter = 0;
constexpr int portamentoParameter = 1;
constexpr int firstSliderParameter = 2;
} // namespace

const juce::String TessalyAudioProcessor::getName() const
{
    return "Tessaly";
}

double TessalyAudioProcessor::getTailLengthSeconds() const
{
    return 0.0;
}

bool TessalyAudioProcessor::acceptsMidi() const
{
    return false;
}

bool TessalyAudioProcessor::producesMidi() const
{
    return false;
}

bool TessalyAudioProcessor::hasEditor() const
{
    return true;
}

int TessalyAudioProcessor::getNumPrograms()
{
    return 1;
}

int TessalyAudioProcessor::getCurrentProgram()
{
    return 0;
}

void TessalyAudioProcessor::setCurrentProgram(int) {}

const juce::String TessalyAudioProcessor::getProgramName(int)
{
    return {};
}

void TessalyAudioProcessor::changeProgramName(int, const juce::String&) {}

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE("-Wdeprecated-declarations")

int TessalyAudioProcessor::getNumParameters()
{
    return 11;
}

const juce::String TessalyAudioProcessor::getParameterName(int index)
{
    if (index == volumeParameter)
        return "volume";
    if (index == portamentoParameter)
        return "portamento";
    // Index 2 gives X1 and index 10 gives X9, since the number in the name is index - 1.
    if (index >= firstSliderParameter && index < firstSliderParameter + 9)
        return "X" + juce::String(index - 1);
    return {};
}

float TessalyAudioProcessor::getParameter(int index)
{
    if (index == volumeParameter)
        return (float)volume;
    if (index == portamentoParameter)
        return (float)portamento;
    if (index >= firstSliderParameter && index < firstSliderParameter + 9)
        return (float)sliderValues[index - firstSliderParameter];
    return 0.0f;
}

const juce::String TessalyAudioProcessor::getParameterText(int index)
{
    // The value as text with two decimals, so 0.5 reads as 0.50; an unknown index reads as 0.00.
    return juce::String(getParameter(index), 2);
}

// Writes only the values; the audio thread copies a changed slider value into
// its buffer at the start of a block (applySliderValues).
void TessalyAudioProcessor::setParameter(int index, float value)
{
    if (index == volumeParameter)
        volume = value;
    else if (index == portamentoParameter)
        portamento = value;
    else if (index >= firstSliderParameter && index < firstSliderParameter + 9)
    {
        auto& slider = sliderValues[index - firstSliderParameter];
        // Also true when either value is not a number.
        if ((double)value != slider)
            slider = value;
    }
}

const juce::String TessalyAudioProcessor::getInputChannelName(int channelIndex) const
{
    return juce::String(channelIndex + 1);
}

const juce::String TessalyAudioProcessor::getOutputChannelName(int channelIndex) const
{
    return juce::String(channelIndex + 1);
}

bool TessalyAudioProcessor::isInputChannelStereoPair(int) const
{
    return true;
}

bool TessalyAudioProcessor::isOutputChannelStereoPair(int) const
{
    return true;
}

bool TessalyAudioProcessor::silenceInProducesSilenceOut() const
{
    return false;
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE

void TessalyAudioProcessor::updateParameter(int index, float value)
{
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE("-Wdeprecated-declarations")
    setParameterNotifyingHost(index, value);
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
}

void TessalyAudioProcessor::applySliderValues() noexcept
{
    const int last = maxInternalBlockSize - 1;
    for (int n = 0; n < 9; ++n)
    {
        double* buffer = sliderBuffers[n];
        // A maxInternalBlockSize of 0 or less leaves last negative, and there is nothing to fill.
        if (buffer == nullptr || last < 0)
            continue;
        const double value = sliderValues[n];
        // Only the two ends are compared, since each fill writes the whole buffer; a NaN value
        // never compares equal and so refills the buffer on every call.
        if (buffer[0] != value || buffer[last] != value)
            std::fill(buffer, buffer + last + 1, value);
    }
}
