/*
 * Finds, reads and writes presets. Factory presets come from a table of named resources, and user
 * presets are files named user<number>.tsl in a per-user folder; loadPresetBytes reads both.
 * scanPresets visits factory presets in index order, then user files in number order, sorting each
 * by its header, and findPresetByName builds on it. Saving goes through a temporary file, and
 * deleting overwrites a user file with a marker record instead of removing it.
 */
#include "engine/PresetStorage.h"

#include "engine/RegularFile.h"
#include "engine/StateChunk.h"
#include "engine/TessalyAudioProcessor.h"

#include <TessalyPresets.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>

namespace
{
constexpr int fileBufferSize = 32768;

// Function-local statics, made on first use; an empty juce::File means no override is set.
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
    // Without an override, a fixed folder under the user's application data directory; it is
    // created when not yet a directory and returned either way.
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
    // Without an override, a fixed folder under the user's home directory.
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
    // Name "user" and index 7 give user7.tsl in the user preset folder.
    return getUserPresetFolder().getChildFile(name + juce::String(index) + ".tsl");
}

std::unique_ptr<char[]> readWholeFile(const juce::File& file, int& size)
{
    juce::MemoryBlock block;
    if (readRegularFile(file, maxPresetFileSize, block) != FileReadResult::read)
        return nullptr;
    // One byte more than the file, value-initialised to zero, so even an empty file yields a
    // non-null buffer that ends in a zero byte; size is written only on success.
    auto bytes = std::make_unique<char[]>(block.getSize() + 1);
    if (block.getSize() > 0)
        memcpy(bytes.get(), block.getData(), block.getSize());
    size = (int)block.getSize();
    return bytes;
}

bool writeMemoryBlockToFile(const juce::MemoryBlock& block, const juce::File& file)
{
    if (file == juce::File())
        return false;

    // The bytes go to a temporary file beside the target, which replaces the target only once
    // everything is written and flushed; any early return leaves the target as it was.
    juce::TemporaryFile temporary(file);
    {
        // The inner scope closes the stream before the temporary is moved over the target.
        juce::FileOutputStream out(temporary.getFile(), fileBufferSize);
        if (!out.openedOk())
            return false;
        // An empty block writes nothing and still yields an empty file.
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
    // A null or empty name gives null and size 0 without asking the resource table.
    if (name == nullptr || *name == 0)
        return nullptr;
    return TessalyPresets::getNamedResource(name, size);
}

PresetBytes loadPresetBytes(bool factory, int index)
{
    PresetBytes bytes;
    if (factory)
    {
        // An index out of range gives no data, and the preset counts as missing.
        if (index >= 0 && index < numFactoryPresets)
            bytes.data = getNamedResource(factoryResourceNames[index], bytes.size);
        if (bytes.data == nullptr)
            bytes.size = 0;
        bytes.exists = bytes.data != nullptr;
        return bytes;
    }

    const auto result = readRegularFile(getUserPresetFile("user", index), maxPresetFileSize, bytes.userBytes);
    // Only a missing file counts as absent: a file that exists but could not be read has exists
    // set and data null.
    bytes.exists = result != FileReadResult::missing;
    if (result == FileReadResult::read)
    {
        // A non-null pointer also for an empty file, which counts as present.
        static const char noBytes = 0;
        bytes.size = (int)bytes.userBytes.getSize();
        bytes.data = bytes.size > 0 ? static_cast<const char*>(bytes.userBytes.getData()) : &noBytes;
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

// Marks a deleted user preset: a record with that name and deletedPresetCategory, which
// kindOfPreset reports as deleted. The file stays, so its number stays taken in scanPresets.
juce::MemoryBlock deletedPresetRecord()
{
    juce::MemoryBlock record;
    writeStringRecord(record, "PGNM", "DELETED PRESET");
    writeIntRecord(record, "CATG", deletedPresetCategory);
    return record;
}

void deleteUserPreset(int index)
{
    writeUserPresetFile(deletedPresetRecord(), index);
}

std::vector<int> listUserPresetNumbers()
{
    std::vector<int> numbers;
    std::error_code error;
    const std::filesystem::path folder(getUserPresetFolder().getFullPathName().toStdString());
    // The first directory error ends the listing with the numbers found so far.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    {
        const std::string name = it->path().filename().string();
        constexpr size_t prefix = 4, suffix = 4; // "user", ".tsl"
        // Accepts only user<digits>.tsl with no leading zero and at most ten digits, so stoll
        // cannot overflow and each number has one spelling: user0.tsl gives 0 and user12.tsl gives
        // 12, while user07.tsl and user.tsl are skipped.
        if (name.size() <= prefix + suffix || name.compare(0, prefix, "user") != 0 ||
            name.compare(name.size() - suffix, suffix, ".tsl") != 0)
            continue;
        const std::string digits = name.substr(prefix, name.size() - prefix - suffix);
        if (digits.size() > 10 || (digits.size() > 1 && digits[0] == '0') ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const long long n = std::stoll(digits);
        // Ten digits can exceed int, so larger numbers are dropped.
        if (n <= std::numeric_limits<int>::max())
            numbers.push_back((int)n);
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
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
    // Cleared after every save, whether or not a file was written.
    presetIsFactory = false;
}

ScannedPreset::Kind kindOfPreset(const char* data, int size, juce::String& name, int& category)
{
    const char* cursor = data;
    if (data == nullptr || !readPresetHeader(cursor, name, category, data, size))
        return ScannedPreset::Kind::unreadable;
    // A category at or above deletedPresetCategory marks a deleted preset; a listed one needs a
    // category of at least 0 and a name; anything else, like a header that does not parse, is
    // unreadable.
    if (category >= deletedPresetCategory)
        return ScannedPreset::Kind::deleted;
    if (category >= 0 && name.isNotEmpty())
        return ScannedPreset::Kind::listed;
    return ScannedPreset::Kind::unreadable;
}

int scanPresets(const std::function<bool(const ScannedPreset&)>& visit)
{
    auto visitPreset = [&visit](bool factory, int index)
    {
        ScannedPreset preset;
        preset.factory = factory;
        preset.index = index;
        {
            // The bytes live only in this scope, so a user file's copy is freed before visit runs.
            const PresetBytes bytes = loadPresetBytes(factory, index);
            if (!bytes.exists)
                return true; // gone since the folder was listed
            preset.kind = kindOfPreset(bytes.data, bytes.size, preset.name, preset.category);
        }
        return visit(preset);
    };

    for (int index = 0; index < numFactoryPresets; ++index)
        if (!visitPreset(true, index))
            return -1;

    // Counts up through the sorted numbers while they run 0, 1, 2 and so on: numbers 0, 1 and 3
    // leave it at 2. Deleted presets keep their number taken.
    int lowestFree = 0;
    for (const int index : listUserPresetNumbers())
    {
        if (index == lowestFree)
            ++lowestFree;
        // A visitor that returns false stops the scan, and the result is then -1.
        if (!visitPreset(false, index))
            return -1;
    }
    return lowestFree;
}

bool findPresetByName(const juce::String& name, bool& factory, int& index)
{
    bool found = false;
    // The first listed preset with that exact name wins: factory presets before user ones, lower
    // numbers first.
    scanPresets(
        [&](const ScannedPreset& preset)
        {
            if (preset.kind != ScannedPreset::Kind::listed || preset.name != name)
                return true;
            factory = preset.factory;
            index = preset.index;
            found = true;
            return false;
        });
    return found;
}

// The same rule as the browser's lists: a preset that the browser does not list is never loaded
// by name, and the user files past one that cannot be read are still looked at.
bool TessalyAudioProcessor::loadPresetByName(const juce::String& name)
{
    // factory and index are read only when the search succeeds.
    bool factory = true;
    int index = 0;
    return findPresetByName(name, factory, index) && loadPreset(factory, index);
}
