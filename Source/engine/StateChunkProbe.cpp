#include "engine/StateChunkProbe.h"

#include "engine/StateChunk.h"

bool stateChunkHasRecordToTake(const char* data, int size)
{
    if (data == nullptr || size <= 0)
        return false;

    // Each test works on its own cursor: a refused record leaves it at the start.
    auto accepts = [data](auto read)
    {
        const char* cursor = data;
        return read(cursor);
    };

    juce::String name;
    int category = 0;
    if (accepts([&](const char*& c) { return readPresetHeader(c, name, category, data, size); }))
        return true;

    juce::String text;
    for (const char* tag : {"PTNG", "PTNH", "WVFM", "FREQ", "RESO", "HELP"})
        if (accepts([&](const char*& c) { return readStringRecord(tag, c, text, data, size); }))
            return true;

    int intValue = 0;
    for (const char* tag : {"FACT", "FTYP", "POLY", "SPMN", "RTRG", "RELP"})
        if (accepts([&](const char*& c) { return readIntRecord(tag, c, intValue, data, size); }))
            return true;

    float floatValue = 0.0f;
    for (const char* tag : {"PORT", "POLS", "VOLU"})
        if (accepts([&](const char*& c) { return readFloatRecord(tag, c, floatValue, data, size); }))
            return true;

    // Of the two groups only a slider record can come first: before them the reader has set Wave
    // Form, Frequency and Resonance to "0", which leaves no VCOn or Yn slot and no curve for a VCO,
    // EXP, WAV, GGG, ENV or REL record to fill.
    for (char digit = '1'; digit <= '9'; ++digit)
    {
        const char tag[5] = {'S', 'L', 'D', digit, 0};
        if (accepts([&](const char*& c) { return readFloatRecord(tag, c, floatValue, data, size); }))
            return true;
    }
    return false;
}
