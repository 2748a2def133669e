// Memory the editor's undo history holds at its cap, for the factory sound
// whose full state chunk is the largest.  The history is a juce::UndoManager
// of 30000 units and 30 transactions whose steps count 10 units and hold the
// whole state before and after one edit, as the editor's steps do.
//
// usage: UndoHistoryBench

#include "engine/PresetStorage.h"
#include "engine/TessalyAudioProcessor.h"

#include <cstdio>
#include <malloc.h>

namespace
{
class BenchProcessor : public TessalyAudioProcessor
{
public:
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
};

class Step : public juce::UndoableAction
{
public:
    explicit Step(TessalyAudioProcessor& processor)
    {
        processor.getStateInformation(before);
        processor.getStateInformation(after);
    }
    bool perform() override { return true; }
    bool undo() override { return true; }
    int getSizeInUnits() override { return 10; }

private:
    juce::MemoryBlock before, after;
};

size_t heapInUse()
{
    return mallinfo2().uordblks;
}
} // namespace

int main()
{
    BenchProcessor processor;
    int heaviest = 0;
    size_t heaviestSize = 0;
    juce::String heaviestName;
    for (int index = 0; index < numFactoryPresets; ++index)
    {
        processor.loadPreset(true, index);
        juce::MemoryBlock chunk;
        processor.getStateInformation(chunk);
        if (chunk.getSize() > heaviestSize)
        {
            heaviest = index;
            heaviestSize = chunk.getSize();
            heaviestName = processor.presetName;
        }
    }
    processor.loadPreset(true, heaviest);

    const size_t heapBefore = heapInUse();
    {
        juce::UndoManager history(30000, 30);
        int steps = 0;
        for (; steps < 4000; ++steps)
        {
            history.beginNewTransaction();
            history.perform(new Step(processor));
        }
        int kept = 0;
        while (history.undo())
            ++kept;
        for (int i = 0; i < kept; ++i)
            history.redo();

        const size_t held = heapInUse() - heapBefore;
        std::printf("heaviest factory sound: %s (%zu bytes of state)\n", heaviestName.toRawUTF8(),
                    heaviestSize);
        std::printf("steps recorded %d, kept %d\n", steps, kept);
        std::printf("history at its cap: %.2f MiB of heap (%.0f bytes a step)\n",
                    (double)held / (1024.0 * 1024.0), (double)held / kept);
    }
    return 0;
}
