#pragma once

#include "engine/Curve.h"
#include "engine/TessalyAudioProcessor.h"

#include <map>
#include <vector>

// A sound described on the command line, applied to a processor.
struct SoundSetup
{
    // A state chunk file (.tsl) loaded before everything else; empty for none.
    juce::File chunkFile;
    // Formula texts by slot index (0..8 VCOn freq, 9..17 Yn, 18 Frequency,
    // 19 Resonance, 20 Wave Form).
    std::map<int, juce::String> formulas;
    juce::String gText;
    juce::String hText;
    bool hasGText = false;
    bool hasHText = false;
    // Curve points by name: WAVEn, Gn, ENVn (attack) and RELn (release).
    std::vector<std::pair<juce::String, std::vector<CurvePoint>>> curves;
    std::map<int, double> sliders;
    int filterType = -1;
    int playMode = -1;
    double portamento = -1.0;
    double volume = -1.0;
    int retrigger = -1;
    int sustainPedalMono = -1;
    int releasePortamento = -1;
    double polySensitivity = -1.0;

    // The slot's name as the editor shows it.
    static juce::String slotName(int slotIndex);

    // Applies everything given, under the processor lock.  Prints every
    // formula error and every part that cannot be applied; returns false when
    // something was not applied.
    bool applyTo(TessalyAudioProcessor& processor) const;

private:
    // The last formula record of each slot in a chunk, by slot index.
    static std::map<int, juce::String> formulaRecords(const juce::MemoryBlock& chunk);
    // The message that loading the chunk gives for the slot's text.
    static juce::String refusal(const juce::MemoryBlock& chunk, int slotIndex, const juce::String& text);

    bool setSlot(TessalyAudioProcessor& processor, int slotIndex, const juce::String& text) const;
    bool setCurve(TessalyAudioProcessor& processor, const juce::String& name,
                  const std::vector<CurvePoint>& points) const;
};
