#include "engine/StateChunkProbe.h"

#include "engine/StateChunk.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{
// The records other than the header and the indexed ones, by kind.
constexpr const char* textTags[] = {"PTNG", "PTNH", "WVFM", "FREQ", "RESO", "HELP"};
constexpr const char* intTags[] = {"FACT", "FTYP", "POLY", "SPMN", "RTRG", "RELP"};
constexpr const char* floatTags[] = {"PORT", "POLS", "VOLU"};
} // namespace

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
    for (const char* tag : textTags)
        if (accepts([&](const char*& c) { return readStringRecord(tag, c, text, data, size); }))
            return true;

    int intValue = 0;
    for (const char* tag : intTags)
        if (accepts([&](const char*& c) { return readIntRecord(tag, c, intValue, data, size); }))
            return true;

    float floatValue = 0.0f;
    for (const char* tag : floatTags)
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

namespace
{
constexpr int recordHeaderSize = 8;

template <size_t count> bool tagIsAmong(const char* tag, const char* const (&tags)[count])
{
    for (const char* known : tags)
        if (std::memcmp(tag, known, 4) == 0)
            return true;
    return false;
}

// A text or curve record: its header's second word is the length of the payload after it.
bool recordHasLength(const char* tag)
{
    if (std::memcmp(tag, "PGNM", 4) == 0 || tagIsAmong(tag, textTags))
        return true;
    if (tag[3] < '1' || tag[3] > '9')
        return false;
    for (const char* prefix : {"VCO", "EXP", "WAV", "GGG", "ENV", "REL"})
        if (std::memcmp(tag, prefix, 3) == 0)
            return true;
    return false;
}

bool recordIsEightBytes(const char* tag)
{
    if (std::memcmp(tag, "CATG", 4) == 0 || tagIsAmong(tag, intTags) || tagIsAmong(tag, floatTags))
        return true;
    return std::memcmp(tag, "SLD", 3) == 0 && tag[3] >= '1' && tag[3] <= '9';
}
} // namespace

bool stateChunkIsCutShort(const char* data, int size)
{
    if (data == nullptr || size <= 0)
        return false;

    // Offsets are kept in 64 bits: a declared length near INT32_MAX cannot wrap them.
    int64_t at = 0;
    while (at < size)
    {
        const int64_t remaining = size - at;
        if (remaining < recordHeaderSize)
            return true;
        const char* tag = data + at;
        if (recordHasLength(tag))
        {
            const auto length = (int32_t)juce::ByteOrder::littleEndianInt(tag + 4);
            if (length < 0)
                return false;
            if (length > remaining - recordHeaderSize)
                return true;
            at += recordHeaderSize + (int64_t)length;
        }
        else if (recordIsEightBytes(tag))
            at += recordHeaderSize;
        else
            return false;
    }
    return false;
}
