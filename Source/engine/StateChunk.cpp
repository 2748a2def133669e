#include "engine/TessalyAudioProcessor.h"

void TessalyAudioProcessor::getStateInformation(juce::MemoryBlock&) {}

void TessalyAudioProcessor::setStateInformation(const void*, int) {}
