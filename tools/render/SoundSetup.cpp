/*
 * Applies a sound given on the command line to a TessalyAudioProcessor, holding the processor's
 * lock throughout. An optional state chunk file goes in first, and each formula record found in
 * that chunk is compared with the slot it should have filled; any mismatch is explained by loading
 * the chunk again into a scratch processor. The fixed formula slots are set next, then the VCO and
 * Y slots in repeated passes, then the helper functions g and h, the curves and the plain
 * settings. Each failure is printed to standard error and makes the result false, but the
 * remaining parts are still applied.
 */
#include "SoundSetup.h"

#include "engine/Curve.h"
#include "formula/FormulaSlot.h"

#include "engine/StateChunk.h"

#include <cstring>
#include <iostream>

namespace
{
// A processor with no editor, so refusal can load a chunk a second time without touching the
// processor being set up.
class ScratchProcessor : public TessalyAudioProcessor
{
public:
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
};

// Reads four bytes as a little-endian signed integer whatever the host's byte order or alignment;
// bytes 10 00 00 00 give 16.
int32_t int32At(const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return (int32_t)((uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) |
                     ((uint32_t)b[3] << 24));
}

// Needs four readable bytes; "VCO3" matches, while "VCO0" and "VCOA" do not.
bool isIndexedTag(const char* tag, const char* prefix)
{
    return std::memcmp(tag, prefix, 3) == 0 && tag[3] >= '1' && tag[3] <= '9';
}
} // namespace

// Walks the records as far as they are well formed.
std::map<int, juce::String> SoundSetup::formulaRecords(const juce::MemoryBlock& chunk)
{
    // Keyed by slot index; a later record for the same slot overwrites an earlier one.
    std::map<int, juce::String> records;
    const char* data = static_cast<const char*>(chunk.getData());
    const int size = (int)chunk.getSize();
    const char* cursor = data;
    // Every record starts with an 8-byte header, a 4-byte tag and a 4-byte word, so fewer than 8
    // remaining bytes end the walk.
    while (data + size - cursor >= 8)
    {
        const juce::String tag(cursor, 4);
        int slot = -1;
        // VCO1..9 map to slots 0..8 and EXP1..9 to 9..17; for example "EXP3" gives 9 + 2 = 11.
        if (tag == "WVFM")
            slot = TessalyAudioProcessor::waveFormSlot;
        else if (tag == "FREQ")
            slot = TessalyAudioProcessor::frequencySlot;
        else if (tag == "RESO")
            slot = TessalyAudioProcessor::resonanceSlot;
        else if (isIndexedTag(cursor, "VCO"))
            slot = cursor[3] - '1';
        else if (isIndexedTag(cursor, "EXP"))
            slot = 9 + cursor[3] - '1';

        const bool isText = slot >= 0 || juce::StringArray{"PGNM", "PTNG", "PTNH", "HELP"}.contains(tag);
        const bool isNumber =
            juce::StringArray{"CATG", "FACT", "FTYP", "POLY", "PORT", "SPMN", "RTRG", "RELP", "POLS", "VOLU"}
                .contains(tag) ||
            isIndexedTag(cursor, "SLD");
        const bool isCurve = isIndexedTag(cursor, "WAV") || isIndexedTag(cursor, "GGG") ||
                             isIndexedTag(cursor, "ENV") || isIndexedTag(cursor, "REL");
        const int32_t length = int32At(cursor + 4);
        // A number record is only its 8-byte header, since its second word is a value and not a
        // length, so that word is not range-checked.
        if (isNumber)
        {
            cursor += 8;
            continue;
        }
        // An unknown tag, or a length that would run past the end of the data, stops the walk; the
        // bytes after it are not read.
        if (!(isText || isCurve) || length < 0 || length > data + size - cursor - 8)
            break;
        juce::String text;
        // The cursor moves here only when the record is not a formula or the read fails; otherwise
        // the record is skipped by its header and length.
        if (slot >= 0 && readStringRecord(tag.toRawUTF8(), cursor, text, data, size))
            records[slot] = text;
        else
            cursor += 8 + length;
    }
    return records;
}

// Why the slot does not hold the text after loading the chunk: the same
// chunk loaded into a processor of its own, and the text set there again.
juce::String SoundSetup::refusal(const juce::MemoryBlock& chunk, int slotIndex, const juce::String& text)
{
    // Taking the scratch processor's lock here matches how applyTo holds the lock on the real
    // processor while it loads.
    ScratchProcessor scratch;
    const juce::ScopedLock lock(scratch);
    scratch.setStateInformation(chunk.getData(), (int)chunk.getSize());
    // A null slot means nothing in the loaded chunk brought this slot into being.
    FormulaSlot* slot = scratch.formulaSlots[slotIndex];
    if (slot == nullptr)
        return "not loaded, since no formula uses " +
               slotName(slotIndex).upToFirstOccurrenceOf(" ", false, false);
    slot->text = text;
    // Slot indices below frequencySlot, the VCO and Y slots, are passed on; the fixed slots pass
    // -1. If the text is accepted here, the text itself is valid, so the load must have stopped
    // before reaching its record.
    if (scratch.setFormula(slot, slotIndex < TessalyAudioProcessor::frequencySlot ? slotIndex : -1, {}, {}))
        return "not loaded: the reading ended before it";
    return scratch.errorText;
}

// For example, 0 gives "VCO1 freq" and 17 gives "Y9". Any index not covered by the earlier cases
// gives "Wave Form".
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

    // A default-constructed File means no chunk was given.
    if (chunkFile != juce::File())
    {
        juce::MemoryBlock chunk;
        if (!chunkFile.loadFileAsData(chunk))
        {
            std::cerr << "cannot read " << chunkFile.getFullPathName() << "\n";
            // An unreadable chunk file returns at once, and nothing else is applied.
            return false;
        }
        processor.setStateInformation(chunk.getData(), (int)chunk.getSize());
        // A slot that is missing after the load, or holds different text, shows that loading did
        // not take that record.
        for (const auto& [index, text] : formulaRecords(chunk))
        {
            const FormulaSlot* slot = processor.formulaSlots[index];
            if (slot != nullptr && slot->text == text)
                continue;
            std::cerr << "formula error in " << slotName(index) << " of " << chunkFile.getFileName() << ": \""
                      << text << "\": " << refusal(chunk, index, text) << "\n";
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
    // Only VCO and Y indices wait; the fixed slots were handled above.
    for (const auto& [index, text] : formulas)
        if (index < TessalyAudioProcessor::frequencySlot)
            waiting.insert({index, text});
    // Passes repeat until one sets nothing, so a slot that exists only after another waiting slot
    // is set is reached on a later pass.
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
            // setSlot comes first in the && so it still runs after an earlier failure.
            complete = setSlot(processor, it->first, it->second) && complete;
            // erase returns the next iterator, which keeps the walk valid while removing.
            it = waiting.erase(it);
            progress = true;
        }
    }
    // Whatever is still waiting never got a slot.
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

    // Curves come after the formulas because setCurve rejects a curve that does not exist yet.
    for (const auto& [name, points] : curves)
        complete = setCurve(processor, name, points) && complete;

    for (const auto& [n, value] : sliders)
        processor.sliderValues[n] = value;
    // A negative value in these fields means the setting was not given, so a negative value cannot
    // be applied.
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

// Dereferences the slot without a check; in the VCO and Y passes applyTo calls it only after
// confirming that the slot exists.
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
    // For example, "env3" gives kind "ENV" and n = 2.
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
    // The length test rejects more than one trailing digit, so "G12" fails. A name with no digit,
    // such as "WAVE", gives a last character whose n falls outside 0..8.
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
    // Three points give a byte count of 24, followed by six coordinates.
    for (const auto& point : points)
    {
        words.push_back(point.x);
        words.push_back(point.y);
    }
    // The record is built in the same layout a chunk uses, so the curve's own readPoints both
    // parses and checks it.
    juce::MemoryOutputStream record;
    for (int32_t word : words)
        record.writeInt(word); // little-endian
    const char* cursor = static_cast<const char*>(record.getData());
    // On failure, the message names the column range from the curve's width.
    if (!curve->readPoints(cursor, cursor + record.getDataSize()))
    {
        std::cerr << "curve " << name << ": points must rise in column 0.." << curve->width - 1
                  << " and be two or more\n";
        return false;
    }
    // Tells the processor that the curve's points have changed.
    processor.curveChanged(curve);
    return true;
}
