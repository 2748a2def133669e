// Loads arbitrary bytes as a state chunk, as a shared preset file would be:
// the reader must stay inside the bytes, leave every field in its range and
// every curve on its grid, and the sound it leaves must survive a round trip
// through the writer unchanged.
#include "engine/Curve.h"
#include "engine/StateChunk.h"
#include "engine/StateChunkProbe.h"
#include "FuzzProcessor.h"
#include "engine/TessalyAudioProcessor.h"
#include "formula/FormulaSlot.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace
{
void checkCurve(const Curve* curve)
{
    if (curve == nullptr)
        return;
    check(curve->points.size() >= 2);
    for (size_t i = 0; i < curve->points.size(); ++i)
    {
        const CurvePoint& p = curve->points[i];
        check(p.x >= 0 && p.x < curve->width && p.y >= 0 && p.y < curve->height);
        check(i == 0 || p.x >= curve->points[i - 1].x);
    }
}

void checkState(const TessalyAudioProcessor& p)
{
    check(p.filterType >= FilterType::lp12 && p.filterType <= FilterType::off);
    check(p.playMode >= PlayMode::monophonic && p.playMode <= PlayMode::monopoly);
    check(p.presetCategory >= 0 && p.presetCategory <= 10);
    check(std::isfinite(p.portamento) && p.portamento >= 0.0 && p.portamento <= 1.0);
    check(p.polySensitivity >= 0.0 && p.polySensitivity <= 1.0 && p.polySensitivityWindow >= 0);
    for (int index = 0; index < TessalyAudioProcessor::numSlots; ++index)
        if (p.formulaSlots[index] != nullptr)
            check(p.formulaSlots[index]->compiled != nullptr);
    for (int n = 0; n < 9; ++n)
    {
        checkCurve(p.waveCurves[n]);
        checkCurve(p.gCurves[n]);
        checkCurve(p.envAttackCurves[n]);
        checkCurve(p.envReleaseCurves[n]);
    }
}

// The full-state chunk without its PTNG and PTNH records.  A helper text
// given with a formula that fails to compile stays stored although no
// formula calls it, and a second load drops it; the rest must round-trip.
std::string withoutHelperTexts(TessalyAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.writeStateChunk(block, true, true);
    const char* data = static_cast<const char*>(block.getData());
    const int size = (int)block.getSize();
    const char* cursor = data;
    juce::String text;
    int value = 0;
    readStringRecord("PGNM", cursor, text, data, size);
    readIntRecord("CATG", cursor, value, data, size);
    readIntRecord("FACT", cursor, value, data, size);
    const char* helpers = cursor;
    check(readStringRecord("PTNG", cursor, text, data, size));
    check(readStringRecord("PTNH", cursor, text, data, size));
    return std::string(data, helpers) + std::string(cursor, data + size);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Not prepared, as when the application loads its first preset: formula
    // buffers stay small and no wavetable is built, so each input runs fast.
    static FuzzProcessor* processor = new FuzzProcessor;
    static FuzzProcessor* second = new FuzzProcessor;

    if (size > 1 << 20)
        return 0;

    // An exact copy, so that a read past the bytes is caught.
    auto bytes = std::make_unique<char[]>(size);
    std::memcpy(bytes.get(), data, size);

    const char* cursor = bytes.get();
    juce::String name;
    int category = 0;
    readPresetHeader(cursor, name, category, bytes.get(), (int)size);
    // The settings-file check walks the declared lengths: it must stay inside the bytes too.
    (void)stateChunkIsCutShort(bytes.get(), (int)size);

    processor->setStateInformation(bytes.get(), (int)size);
    checkState(*processor);

    juce::MemoryBlock first;
    processor->writeStateChunk(first, true, true);
    check(!stateChunkIsCutShort(static_cast<const char*>(first.getData()), (int)first.getSize()));
    second->setStateInformation(first.getData(), (int)first.getSize());
    checkState(*second);
    check(withoutHelperTexts(*second) == withoutHelperTexts(*processor));
    return 0;
}
