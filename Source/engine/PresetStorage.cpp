#include "engine/PresetStorage.h"

#include "engine/StateChunk.h"
#include "engine/TessalyAudioProcessor.h"

#include <TessalyPresets.h>

namespace
{
constexpr int fileBufferSize = 32768;

juce::File& userPresetFolderOverride()
{
    static juce::File folder;
    return folder;
}

juce::File& factorySourceFolderOverride()
{
    static juce::File folder;
    return folder;
}
} // namespace

const char* const factoryResourceNames[numFactoryPresets] = {
    "user0_tsl",  "user1_tsl",  "user2_tsl",  "user3_tsl",  "user4_tsl",  "user5_tsl",  "user6_tsl",
    "user7_tsl",  "user8_tsl",  "user9_tsl",  "user10_tsl", "user11_tsl", "user12_tsl", "user13_tsl",
    "user14_tsl", "user15_tsl", "user16_tsl", "user17_tsl", "user18_tsl", "user19_tsl", "user20_tsl",
    "user21_tsl", "user22_tsl", "user23_tsl", "user24_tsl", "user25_tsl", "user26_tsl", "user27_tsl",
    "user28_tsl", "user29_tsl", "user30_tsl", "user31_tsl", "user32_tsl", "user33_tsl", "user34_tsl",
    "user35_tsl", "user36_tsl", "user37_tsl", "user38_tsl", "user39_tsl", "user40_tsl", "user41_tsl",
    "user42_tsl", "user43_tsl", "user44_tsl", "user45_tsl", "user46_tsl", "user47_tsl", "user48_tsl",
    "user49_tsl", "user50_tsl", "user51_tsl", "user52_tsl", "user53_tsl", "user54_tsl", "user55_tsl",
    "user56_tsl", "user57_tsl", "user58_tsl", "user59_tsl", "user60_tsl", "user61_tsl", "user62_tsl",
    "user63_tsl", "user64_tsl", "user65_tsl", "user66_tsl", "user67_tsl", "user68_tsl", "user69_tsl",
    "user70_tsl", "user71_tsl", "user72_tsl", "user73_tsl", "user74_tsl", "user75_tsl", "user76_tsl",
    "user77_tsl", "user78_tsl", "user79_tsl", "user80_tsl", "user81_tsl", "user82_tsl", "user83_tsl",
    "user84_tsl", "user85_tsl"};

juce::File getUserPresetFolder()
{
    juce::File folder = userPresetFolderOverride();
    if (folder == juce::File())
        folder =
            juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory).getChildFile("Tessaly");
    if (!folder.isDirectory())
        folder.createDirectory();
    return folder;
}

void setUserPresetFolderOverride(const juce::File& folder)
{
    userPresetFolderOverride() = folder;
}

juce::File getFactorySourceFolder()
{
    const juce::File& folder = factorySourceFolderOverride();
    if (folder != juce::File())
        return folder;
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory)
        .getChildFile("BVN/Tessaly/Source/resource");
}

void setFactorySourceFolderOverride(const juce::File& folder)
{
    factorySourceFolderOverride() = folder;
}

juce::File getUserPresetFile(const juce::String& name, int index)
{
    return getUserPresetFolder().getChildFile(name + juce::String(index) + ".tsl");
}

std::unique_ptr<char[]> readWholeFile(const juce::File& file, int& size)
{
    if (file == juce::File() || !file.existsAsFile())
        return nullptr;

    juce::FileInputStream in(file);
    if (!in.openedOk())
        return nullptr;
    const juce::int64 length = in.getTotalLength();
    if (length < 0 || length > maxPresetFileSize)
        return nullptr;

    auto bytes = std::make_unique<char[]>((size_t)length + 1);
    if (length > 0 && in.read(bytes.get(), (int)length) != (int)length)
        return nullptr;
    size = (int)length;
    return bytes;
}

bool writeMemoryBlockToFile(const juce::MemoryBlock& block, const juce::File& file)
{
    if (file == juce::File())
        return false;

    juce::TemporaryFile temporary(file);
    {
        juce::FileOutputStream out(temporary.getFile(), fileBufferSize);
        if (!out.openedOk())
            return false;
        if (block.getSize() > 0 && !out.write(block.getData(), block.getSize()))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}

void writeUserPresetFile(const juce::MemoryBlock& block, int index)
{
    writeMemoryBlockToFile(block, getUserPresetFile("user", index));
}

const char* getNamedResource(const char* name, int& size)
{
    size = 0;
    if (name == nullptr || *name == 0)
        return nullptr;
    return TessalyPresets::getNamedResource(name, size);
}

PresetBytes loadPresetBytes(bool factory, int index)
{
    PresetBytes bytes;
    if (factory)
    {
        if (index >= 0 && index < numFactoryPresets)
            bytes.data = getNamedResource(factoryResourceNames[index], bytes.size);
        if (bytes.data == nullptr)
            bytes.size = 0;
        return bytes;
    }

    int size = 0;
    bytes.userBytes = readWholeFile(getUserPresetFile("user", index), size);
    if (bytes.userBytes != nullptr)
    {
        bytes.data = bytes.userBytes.get();
        bytes.size = size;
    }
    return bytes;
}

bool readPresetNameAndCategory(bool factory, int index, juce::String& name, int& category)
{
    const PresetBytes bytes = loadPresetBytes(factory, index);
    if (bytes.data == nullptr)
        return false;
    const char* cursor = bytes.data;
    return readPresetHeader(cursor, name, category, bytes.data, bytes.size);
}

void deleteUserPreset(int index)
{
    juce::MemoryBlock record;
    writeStringRecord(record, "PGNM", "DELETED PRESET");
    writeIntRecord(record, "CATG", deletedPresetCategory);
    writeUserPresetFile(record, index);
}

bool TessalyAudioProcessor::loadPreset(bool factory, int index)
{
    const PresetBytes bytes = loadPresetBytes(factory, index);
    if (bytes.data == nullptr)
        return false;
    setStateInformation(bytes.data, bytes.size);
    presetIsFactory = factory;
    return true;
}

void TessalyAudioProcessor::savePreset(int index, bool factory)
{
    juce::MemoryBlock block;
    writeStateChunk(block, true, false);

    if (!factory)
        writeUserPresetFile(block, index);
    else
    {
        // Only a development tree that already holds the file is rewritten.
        const juce::File folder = getFactorySourceFolder();
        if (folder.isDirectory())
        {
            const juce::File file = folder.getChildFile("user" + juce::String(index) + ".tsl");
            if (file.existsAsFile())
                writeMemoryBlockToFile(block, file);
        }
    }
    presetIsFactory = false;
}

// Factory presets first, then user files; each pass ends at the first preset
// that is missing or has no readable header.  Deleted presets never match.
void TessalyAudioProcessor::loadPresetByName(const juce::String& name)
{
    for (const bool factory : {true, false})
    {
        for (int index = 0;; ++index)
        {
            juce::String found;
            int category = 0;
            {
                const PresetBytes bytes = loadPresetBytes(factory, index);
                if (bytes.data == nullptr)
                    break;
                const char* cursor = bytes.data;
                if (!readPresetHeader(cursor, found, category, bytes.data, bytes.size))
                    break;
            }
            if (found == name && category < deletedPresetCategory)
            {
                loadPreset(factory, index);
                return;
            }
        }
    }
}
