#include "SoundSetup.h"

#include "engine/Curve.h"
#include "formula/FormulaSlot.h"

#include <iostream>

juce::String SoundSetup::slotName(int slotIndex)
{
    if (slotIndex < 9)
        return "VCO" + juce::String(slotIndex + 1) + " freq";
    if (slotIndex < TessalyAudioProcessor::frequencySlot)
        return "Y" + juce::String(slotIndex - 8);
    if (slotIndex == TessalyAudioProcessor::frequencySlot)
        return "Frequency";
    if (slotIndex == TessalyAudioProcessor::resonanceSlot)
        return "Resonance";
    return "Wave Form";
}

bool SoundSetup::applyTo(TessalyAudioProcessor& processor) const
{
    const juce::ScopedLock lock(processor);
    bool complete = true;

    if (chunkFile != juce::File())
    {
        juce::MemoryBlock chunk;
        if (!chunkFile.loadFileAsData(chunk))
        {
            std::cerr << "cannot read " << chunkFile.getFullPathName() << "\n";
            return false;
        }
        processor.setStateInformation(chunk.getData(), (int)chunk.getSize());
        for (int i = 0; i < TessalyAudioProcessor::numSlots; ++i)
        {
            const FormulaSlot* slot = processor.formulaSlots[i];
            if (slot != nullptr && slot->text != slot->lastGoodText)
            {
                std::cerr << "formula error in " << slotName(i) << " of " << chunkFile.getFileName() << ": \""
                          << slot->text << "\" was refused\n";
                complete = false;
            }
        }
        if (processor.errorText.isNotEmpty())
        {
            std::cerr << "formula error in " << chunkFile.getFileName() << ": " << processor.errorText
                      << "\n";
            complete = false;
        }
    }

    // The fixed slots first: they bring the VCO and Y slots into being.
    for (int index : {TessalyAudioProcessor::waveFormSlot, TessalyAudioProcessor::frequencySlot,
                      TessalyAudioProcessor::resonanceSlot})
        if (const auto it = formulas.find(index); it != formulas.end())
            complete = setSlot(processor, index, it->second) && complete;

    // Then the others, as often as setting one brings another slot into being.
    std::map<int, juce::String> waiting;
    for (const auto& [index, text] : formulas)
        if (index < TessalyAudioProcessor::frequencySlot)
            waiting.insert({index, text});
    for (bool progress = true; progress && !waiting.empty();)
    {
        progress = false;
        for (auto it = waiting.begin(); it != waiting.end();)
        {
            if (processor.formulaSlots[it->first] == nullptr)
            {
                ++it;
                continue;
            }
            complete = setSlot(processor, it->first, it->second) && complete;
            it = waiting.erase(it);
            progress = true;
        }
    }
    for (const auto& [index, text] : waiting)
    {
        std::cerr << slotName(index) << " not set: no formula uses "
                  << slotName(index).upToFirstOccurrenceOf(" ", false, false) << "\n";
        complete = false;
    }

    juce::String oldText;
    if (hasGText && !processor.setHelperFunction(processor.gFunctionText, gText, oldText))
    {
        std::cerr << "formula error in g: " << processor.errorText << "\n";
        complete = false;
    }
    if (hasHText && !processor.setHelperFunction(processor.hFunctionText, hText, oldText))
    {
        std::cerr << "formula error in h: " << processor.errorText << "\n";
        complete = false;
    }

    for (const auto& [name, points] : curves)
        complete = setCurve(processor, name, points) && complete;

    for (const auto& [n, value] : sliders)
        processor.sliderValues[n] = value;
    if (filterType >= 0)
        processor.filterType = filterType;
    if (playMode >= 0)
        processor.setPlayMode(playMode);
    if (portamento >= 0.0)
        processor.portamento = portamento;
    if (volume >= 0.0)
        processor.volume = volume;
    if (retrigger >= 0)
        processor.retrigger = retrigger;
    if (sustainPedalMono >= 0)
        processor.sustainPedalMono = sustainPedalMono;
    if (releasePortamento >= 0)
        processor.releasePortamento = releasePortamento;
    if (polySensitivity >= 0.0)
        processor.polySensitivity = polySensitivity;
    return complete;
}

bool SoundSetup::setSlot(TessalyAudioProcessor& processor, int slotIndex, const juce::String& text) const
{
    FormulaSlot* slot = processor.formulaSlots[slotIndex];
    slot->text = text;
    if (processor.setFormula(slot, slotIndex < TessalyAudioProcessor::frequencySlot ? slotIndex : -1, {}, {}))
        return true;
    std::cerr << "formula error in " << slotName(slotIndex) << " \"" << text << "\": " << processor.errorText
              << "\n";
    return false;
}

bool SoundSetup::setCurve(TessalyAudioProcessor& processor, const juce::String& name,
                          const std::vector<CurvePoint>& points) const
{
    const juce::String upper = name.toUpperCase();
    const juce::String kind = upper.trimCharactersAtEnd("123456789");
    const int n = upper.getLastCharacter() - '1';
    Curve** curves = nullptr;
    if (kind == "WAVE")
        curves = processor.waveCurves;
    else if (kind == "G")
        curves = processor.gCurves;
    else if (kind == "ENV")
        curves = processor.envAttackCurves;
    else if (kind == "REL")
        curves = processor.envReleaseCurves;
    if (curves == nullptr || n < 0 || n > 8 || upper.length() != kind.length() + 1)
    {
        std::cerr << "no curve is named " << name << " (WAVE1..9, G1..9, ENV1..9, REL1..9)\n";
        return false;
    }
    Curve* curve = curves[n];
    if (curve == nullptr)
    {
        std::cerr << "curve " << name << " not set: no formula uses it\n";
        return false;
    }

    // A curve record: byte count, then column and row of every point.
    std::vector<int32_t> words{(int32_t)(points.size() * 8)};
    for (const auto& point : points)
    {
        words.push_back(point.x);
        words.push_back(point.y);
    }
    juce::MemoryOutputStream record;
    for (int32_t word : words)
        record.writeInt(word); // little-endian
    const char* cursor = static_cast<const char*>(record.getData());
    if (!curve->readPoints(cursor, cursor + record.getDataSize()))
    {
        std::cerr << "curve " << name << ": points must rise in column 0.." << curve->width - 1
                  << " and be two or more\n";
        return false;
    }
    processor.curveChanged(curve);
    return true;
}
