/*
 * Turns the processor's state into a chain of tagged little-endian records and back.
 * writeStateChunk emits the optional preset header, then the fixed settings, then the numbered
 * formula slots, then the sliders and curves. setStateInformation reads them in that same order
 * while holding the processor's lock. Every reader checks a record against the bounds of the data
 * before touching it, so a short or malformed chunk ends the reading with the earlier records
 * already applied. The probe uses the same header and record readers to test a chunk without
 * applying it.
 */
#include "engine/StateChunk.h"

#include "engine/Curve.h"
#include "engine/TessalyAudioProcessor.h"
#include "formula/FormulaSlot.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr int tagSize = 4;
// A record header is the 4-byte tag followed by one 4-byte little-endian word, either a value or a
// length.
constexpr int recordHeaderSize = 8;
// VCO k goes to slot k - 1 and EXP k to slot firstYSlot + k - 1, so slots 0..8 hold the VCO
// formulas and slots 9..17 the Y formulas.
constexpr int firstYSlot = 9;
// The highest category that setStateInformation stores; anything above 10 is dropped.
constexpr int deletedCategory = 10;

// Built from unsigned bytes, so the result does not depend on host byte order or alignment; for
// example, the bytes ff ff ff ff give -1.
int32_t readInt32(const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return (int32_t)((uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) |
                     ((uint32_t)b[3] << 24));
}

void appendInt32(juce::MemoryBlock& out, int32_t value)
{
    const auto u = (uint32_t)value;
    const unsigned char bytes[4] = {(unsigned char)(u & 0xff), (unsigned char)((u >> 8) & 0xff),
                                    (unsigned char)((u >> 16) & 0xff), (unsigned char)((u >> 24) & 0xff)};
    out.append(bytes, sizeof(bytes));
}

// Bytes from cursor to the end of the data; -1 when the cursor lies outside it.
std::ptrdiff_t remainingBytes(const char* cursor, const char* data, int size)
{
    // cursor == data + size is allowed and gives 0, so a reader at the very end fails cleanly
    // instead of being treated as out of range.
    if (data == nullptr || cursor == nullptr || size < 0 || cursor < data || cursor > data + size)
        return -1;
    return data + size - cursor;
}

// The record at cursor has the tag and at least its 8 header bytes fit.
bool recordHeaderAt(const char* tag, const char* cursor, const char* data, int size)
{
    // The size test comes first, so memcmp never reads past the end of the data.
    return remainingBytes(cursor, data, size) >= recordHeaderSize && std::memcmp(cursor, tag, tagSize) == 0;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(const char* text, size_t length)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < length)
    {
        const unsigned char c = s[i];
        if (c < 0x80)
        {
            ++i;
            continue;
        }
        int extra;
        uint32_t codePoint;
        // The lead-byte ranges leave out 0xc0, 0xc1 (overlong two-byte forms) and 0xf5 and above
        // (beyond U+10FFFF).
        if (c >= 0xc2 && c <= 0xdf)
        {
            extra = 1;
            codePoint = c & 0x1fu;
        }
        else if (c >= 0xe0 && c <= 0xef)
        {
            extra = 2;
            codePoint = c & 0x0fu;
        }
        else if (c >= 0xf0 && c <= 0xf4)
        {
            extra = 3;
            codePoint = c & 0x07u;
        }
        else
            return false;

        // The continuation bytes must lie before length; for example, a 0xe0 lead byte on the last
        // byte gives length - i = 1 <= 2 and fails.
        if (length - i <= (size_t)extra)
            return false;
        for (int k = 1; k <= extra; ++k)
        {
            const unsigned char next = s[i + (size_t)k];
            if ((next & 0xc0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (next & 0x3fu);
        }
        // This rejects overlong three- and four-byte forms and surrogates; for example, ED A0 80
        // decodes to 0xD800 and fails.
        if ((extra == 2 && codePoint < 0x800) || (extra == 3 && codePoint < 0x10000) ||
            codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;
        i += (size_t)extra + 1;
    }
    return true;
}

// "VCO", "EXP", ... followed by the digit of k = 1..9.
struct IndexedTag
{
    // prefix must have at least 3 bytes and k must be 1..9, or the fourth byte is not a digit;
    // IndexedTag("VCO", 3) gives "VCO3".
    IndexedTag(const char* prefix, int k)
    {
        std::memcpy(text, prefix, 3);
        text[3] = (char)('0' + k);
        text[4] = 0;
    }
    char text[5];
};

// The digit 1..9 of an indexed record at cursor with the given prefix, when
// at least minimumBytes remain; 0 otherwise.
int indexedTagAt(const char* prefix, const char* cursor, const char* data, int size, int minimumBytes)
{
    // minimumBytes is 8 for records that carry a full header and 4 for curve tags, whose payload
    // length the curve checks itself.
    if (remainingBytes(cursor, data, size) < minimumBytes || std::memcmp(cursor, prefix, 3) != 0)
        return 0;
    const char digit = cursor[3];
    return digit >= '1' && digit <= '9' ? digit - '0' : 0;
}

// Every row of a curve record lies on the curve's grid.  Byte count and
// columns are checked by Curve::readPoints.
bool curveRowsOnGrid(const Curve& curve, const char* payload, const char* end)
{
    if (end - payload < 4)
        return false;
    const int32_t byteCount = readInt32(payload);
    // byteCount must be whole 8-byte rows that fit after the count word; with a count of 16 the
    // rows are read at payload + 8 and payload + 16.
    if (byteCount < 0 || byteCount % 8 != 0 || byteCount > end - payload - 4)
        return false;
    for (int32_t offset = 4; offset < byteCount + 4; offset += 8)
    {
        // The second word of each row is its row number and must be below curve.height.
        const int32_t row = readInt32(payload + offset + 4);
        if (row < 0 || row >= curve.height)
            return false;
    }
    return true;
}

bool inUnitRange(float value)
{
    // NaN and infinities fail isfinite, so a damaged float never reaches a parameter.
    return std::isfinite(value) && value >= 0.0f && value <= 1.0f;
}
} // namespace

void writeStringRecord(juce::MemoryBlock& out, const char* tag, const juce::String& text)
{
    const size_t length = text.getNumBytesAsUTF8();
    out.append(tag, tagSize);
    // The length includes the closing 0; "Pad" gives n = 4 and a 12-byte record.
    appendInt32(out, (int32_t)(length + 1));
    out.append(text.toRawUTF8(), length);
    const char zero = 0;
    out.append(&zero, 1);
}

void writeIntRecord(juce::MemoryBlock& out, const char* tag, int32_t value)
{
    out.append(tag, tagSize);
    appendInt32(out, value);
}

void writeFloatRecord(juce::MemoryBlock& out, const char* tag, float value)
{
    int32_t bits;
    // The bits are copied unchanged, so the value comes back exactly, NaN patterns included.
    std::memcpy(&bits, &value, sizeof(bits));
    writeIntRecord(out, tag, bits);
}

bool readStringRecord(const char* tag, const char*& cursor, juce::String& result, const char* data, int size)
{
    if (!recordHeaderAt(tag, cursor, data, size))
        return false;
    const int32_t n = readInt32(cursor + tagSize);
    // n must fit in what follows the header; a negative or zero n is refused before memchr could
    // read anything.
    if (n < 1 || n > remainingBytes(cursor, data, size) - recordHeaderSize)
        return false;

    const char* text = cursor + recordHeaderSize;
    // Only the text up to the first 0 byte becomes the result, but the cursor skips all n bytes,
    // so anything after that 0 is passed over.
    const void* zero = std::memchr(text, 0, (size_t)n);
    if (zero == nullptr)
        return false;
    const auto length = (size_t)(static_cast<const char*>(zero) - text);
    if (!isValidUtf8(text, length))
        return false;

    result = juce::String::fromUTF8(text, (int)length);
    cursor += recordHeaderSize + n;
    return true;
}

bool readIntRecord(const char* tag, const char*& cursor, int& result, const char* data, int size)
{
    if (!recordHeaderAt(tag, cursor, data, size))
        return false;
    // No range check is made here; each caller decides which values it stores.
    result = readInt32(cursor + tagSize);
    cursor += recordHeaderSize;
    return true;
}

bool readFloatRecord(const char* tag, const char*& cursor, float& result, const char* data, int size)
{
    int bits;
    if (!readIntRecord(tag, cursor, bits, data, size))
        return false;
    std::memcpy(&result, &bits, sizeof(result));
    return true;
}

bool readPresetHeader(const char*& cursor, juce::String& name, int& category, const char* data, int size)
{
    const char* start = cursor;
    if (!readStringRecord("PGNM", cursor, name, data, size))
        return false;
    if (!readIntRecord("CATG", cursor, category, data, size))
    {
        cursor = start;
        return false;
    }
    return true;
}

// The order written here is the order setStateInformation expects. The three fixed formula slots
// are always written, while numbered slots and curves that do not exist are left out.
void TessalyAudioProcessor::writeStateChunk(juce::MemoryBlock& out, bool withHeader, bool withVolume)
{
    if (withHeader)
    {
        writeStringRecord(out, "PGNM", presetName);
        writeIntRecord(out, "CATG", presetCategory);
        writeIntRecord(out, "FACT", presetIsFactory ? 1 : 0);
    }
    writeStringRecord(out, "PTNG", gFunctionText);
    writeStringRecord(out, "PTNH", hFunctionText);
    writeStringRecord(out, "WVFM", formulaSlots[waveFormSlot]->text);
    writeStringRecord(out, "FREQ", formulaSlots[frequencySlot]->text);
    writeStringRecord(out, "RESO", formulaSlots[resonanceSlot]->text);
    writeStringRecord(out, "HELP", helpText);
    writeIntRecord(out, "FTYP", filterType);
    writeIntRecord(out, "POLY", playMode);
    writeFloatRecord(out, "PORT", (float)portamento);
    writeIntRecord(out, "SPMN", sustainPedalMono);
    writeIntRecord(out, "RTRG", retrigger);
    writeIntRecord(out, "RELP", releasePortamento);
    writeFloatRecord(out, "POLS", (float)polySensitivity);
    if (withVolume)
        writeFloatRecord(out, "VOLU", (float)volume);

    // The VCO and EXP records are interleaved by k; the reader takes them in any order.
    for (int k = 1; k <= 9; ++k)
    {
        if (formulaSlots[k - 1] != nullptr)
            writeStringRecord(out, IndexedTag("VCO", k).text, formulaSlots[k - 1]->text);
        if (formulaSlots[firstYSlot + k - 1] != nullptr)
            writeStringRecord(out, IndexedTag("EXP", k).text, formulaSlots[firstYSlot + k - 1]->text);
    }

    for (int k = 1; k <= 9; ++k)
    {
        writeFloatRecord(out, IndexedTag("SLD", k).text, (float)sliderValues[k - 1]);
        if (waveCurves[k - 1] != nullptr)
            waveCurves[k - 1]->writePoints(out, IndexedTag("WAV", k).text);
        if (gCurves[k - 1] != nullptr)
            gCurves[k - 1]->writePoints(out, IndexedTag("GGG", k).text);
        if (envAttackCurves[k - 1] != nullptr)
            envAttackCurves[k - 1]->writePoints(out, IndexedTag("ENV", k).text);
        if (envReleaseCurves[k - 1] != nullptr)
            envReleaseCurves[k - 1]->writePoints(out, IndexedTag("REL", k).text);
    }
}

void TessalyAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    // The host's copy always carries the header and the volume.
    writeStateChunk(destData, true, true);
}

// Reads the records in the writer's order.  Each fixed record is optional
// and taken at most once; the first record that does not fit, or that is not
// expected at that point, ends the reading with everything before it applied.
// Values outside their ranges are not stored.
void TessalyAudioProcessor::setStateInformation(const void* chunk, int sizeInBytes)
{
    const char* data = static_cast<const char*>(chunk);
    // A null chunk or a non-positive size becomes empty data, so every reader fails and only the
    // resets below take effect.
    const int size = data != nullptr && sizeInBytes > 0 ? sizeInBytes : 0;
    if (data == nullptr)
        data = "";
    const char* const end = data + size;
    const char* cursor = data;

    // The lock is held for the whole restore, so state is never applied halfway while the lock is
    // taken elsewhere.
    const juce::ScopedLock lock(*this);

    // Filter history is cleared so that samples from the old settings do not feed the new ones.
    for (int v = 0; v < numVoices; ++v)
        for (int i = 0; i < 3; ++i)
            filterInputRing[v][i] = filterOutputRing[v][i] = filterStage1Ring[v][i] = 0.0;

    // The three fixed formulas are reset to "0" first, so a chunk without them does not keep the
    // previous ones.
    for (int index : {waveFormSlot, frequencySlot, resonanceSlot})
    {
        formulaSlots[index]->text = "0";
        setFormula(formulaSlots[index], -1, {}, {});
    }

    // The header starts from the current values. The name is taken even when CATG is missing, and
    // the category is stored only within 0..10.
    juce::String name = presetName;
    int category = presetCategory;
    readPresetHeader(cursor, name, category, data, size);
    presetName = name;
    if (category >= 0 && category <= deletedCategory)
        presetCategory = category;

    int intValue = 0;
    float floatValue = 0.0f;
    if (readIntRecord("FACT", cursor, intValue, data, size))
        presetIsFactory = intValue != 0;

    // g and h stay local here; they reach gFunctionText and hFunctionText only once a numbered
    // slot record is taken.
    juce::String g, h;
    readStringRecord("PTNG", cursor, g, data, size);
    readStringRecord("PTNH", cursor, h, data, size);

    for (auto [tag, index] : {std::pair<const char*, int>{"WVFM", waveFormSlot},
                              {"FREQ", frequencySlot},
                              {"RESO", resonanceSlot}})
    {
        juce::String text;
        if (readStringRecord(tag, cursor, text, data, size))
            formulaSlots[index]->text = text;
        // setFormula runs even when the record is absent, so each fixed slot is compiled against
        // the new g and h.
        setFormula(formulaSlots[index], -1, g, h);
    }

    juce::String help;
    if (readStringRecord("HELP", cursor, help, data, size))
        helpText = help;

    if (readIntRecord("FTYP", cursor, intValue, data, size) && intValue >= FilterType::lp12 &&
        intValue <= FilterType::off)
        filterType = intValue;

    int mode = playMode;
    if (readIntRecord("POLY", cursor, intValue, data, size) && intValue >= PlayMode::monophonic &&
        intValue <= PlayMode::monopoly)
        mode = intValue;
    // setPlayMode always runs, keeping the current mode when POLY is missing or out of range.
    setPlayMode(mode);

    if (readFloatRecord("PORT", cursor, floatValue, data, size) && inUnitRange(floatValue))
        updateParameter(1, floatValue);

    // Each flag falls back to 1 when its record is absent, and any nonzero stored value reads as
    // 1.
    for (auto [tag, field] : {std::pair<const char*, Relaxed<int32_t>*>{"SPMN", &sustainPedalMono},
                              {"RTRG", &retrigger},
                              {"RELP", &releasePortamento}})
    {
        *field = 1;
        if (readIntRecord(tag, cursor, intValue, data, size))
            *field = intValue != 0 ? 1 : 0;
    }

    polySensitivity = 0.5;
    if (readFloatRecord("POLS", cursor, floatValue, data, size) && inUnitRange(floatValue))
        polySensitivity = floatValue;
    // The window is measured in samples; at a rate of 48000 and a sensitivity of 0.5, 48000 *
    // 0.035 gives 1680.
    polySensitivityWindow = (int32_t)(internalSampleRate * (polySensitivity * 0.07));

    if (readFloatRecord("VOLU", cursor, floatValue, data, size) && inUnitRange(floatValue))
        updateParameter(0, floatValue);

    // Formulas of the numbered slots, in any order.  A record for a slot that
    // does not exist, or one that breaks the slot order rule, ends the reading.
    bool ended = false;
    while (!ended)
    {
        const int vco = indexedTagAt("VCO", cursor, data, size, recordHeaderSize);
        const int y = indexedTagAt("EXP", cursor, data, size, recordHeaderSize);
        if (vco == 0 && y == 0)
            break;
        // Only one of vco and y is nonzero; EXP3 gives 9 + 3 - 1 = 11. That is also why the tag
        // below is rebuilt from vco + y.
        const int index = vco != 0 ? vco - 1 : firstYSlot + y - 1;
        FormulaSlot* slot = formulaSlots[index];
        juce::String text;
        if (slot == nullptr ||
            !readStringRecord(IndexedTag(vco != 0 ? "VCO" : "EXP", vco + y).text, cursor, text, data, size))
            break;

        if (g.isNotEmpty())
            gFunctionText = g;
        if (h.isNotEmpty())
            hFunctionText = h;
        slot->text = text;
        // index % 9 is the slot's place within its group. A slot that breaks the order gets its
        // old text back, and ended also keeps the slider and curve loop from running.
        if (!obeysSlotOrder(expandHelperFunctions(slot), index % 9))
        {
            slot->revertText();
            ended = true;
            break;
        }
        setFormula(slot, -1, g, h);
    }
    // Each Y record came after the formulas that use it: they are compiled again against it.
    compileYUsersAgain();

    // Sliders and curves, in any order.  A curve record for a curve that does
    // not exist, or whose points do not fit its grid, ends the reading.
    while (!ended)
    {
        if (const int k = indexedTagAt("SLD", cursor, data, size, recordHeaderSize))
        {
            if (!readFloatRecord(IndexedTag("SLD", k).text, cursor, floatValue, data, size))
                break;
            // An out-of-range slider value is skipped, but the reading goes on; slider k sets
            // parameter k + 1, after volume (0) and portamento (1).
            if (inUnitRange(floatValue))
                updateParameter(k + 1, floatValue);
            continue;
        }

        Curve** curves = nullptr;
        int k = 0;
        // A curve tag only needs its 4 bytes here, because curveRowsOnGrid and readPoints check
        // the payload that follows.
        for (auto [prefix, array] : {std::pair<const char*, Curve**>{"WAV", waveCurves},
                                     {"GGG", gCurves},
                                     {"ENV", envAttackCurves},
                                     {"REL", envReleaseCurves}})
            if ((k = indexedTagAt(prefix, cursor, data, size, tagSize)) != 0)
            {
                curves = array;
                break;
            }
        if (curves == nullptr)
            break;

        Curve* curve = curves[k - 1];
        const char* payload = cursor + tagSize;
        // The cursor moves on only after the curve has checked its rows and taken the points.
        if (curve == nullptr || !curveRowsOnGrid(*curve, payload, end) || !curve->readPoints(payload, end))
            break;
        cursor = payload;
        // Only wave curves have a wavetable, which is rebuilt from the new points.
        if (curves == waveCurves)
            buildWavetable(wavetables[k - 1], curve);
    }

    // Runs once, after every formula slot, slider and curve has been set.
    prepareAllFormulas(maxInternalBlockSize);
}
