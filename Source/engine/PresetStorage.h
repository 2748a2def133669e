#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

// Factory presets are embedded blocks named "user0_tsl" .. "user85_tsl";
// user presets are files user<N>.tsl in the user preset folder.

constexpr int numFactoryPresets = 86;
constexpr int deletedPresetCategory = 10;

// "user0_tsl" .. "user85_tsl", by factory index.
extern const char* const factoryResourceNames[numFactoryPresets];

// The folder of the user presets, <application data>/Tessaly, created where
// missing.  A non-empty override replaces it (tests use a temporary folder).
juce::File getUserPresetFolder();
void setUserPresetFolderOverride(const juce::File& folder);

// The development folder whose user<N>.tsl files the factory save rewrites:
// BVN/Tessaly/Source/resource under the home folder, unless overridden.
juce::File getFactorySourceFolder();
void setFactorySourceFolderOverride(const juce::File& folder);

// name + index + ".tsl" in the user preset folder.
juce::File getUserPresetFile(const juce::String& name, int index);

// The whole file, or null when the file is missing, is not a regular file (a folder, a FIFO, a
// device), cannot be opened or read, or is larger than maxPresetFileSize; size is set only on
// success.  Nothing here waits on a FIFO (engine/RegularFile.h).
constexpr int maxPresetFileSize = 8 * 1024 * 1024;
std::unique_ptr<char[]> readWholeFile(const juce::File& file, int& size);

// Writes the block to a sibling temporary file and moves it over file only
// when the whole block was written; returns whether file now holds the block.
bool writeMemoryBlockToFile(const juce::MemoryBlock& block, const juce::File& file);
// writeMemoryBlockToFile on user file index; reports nothing.
void writeUserPresetFile(const juce::MemoryBlock& block, int index);

// The embedded block whose name has the given hash, or null with size 0.
const char* getNamedResource(const char* name, int& size);

// The bytes of a preset: a factory block, owned by the program, or the
// contents of a user file, owned here.  data is null when there are none.
// exists tells a preset that is there but cannot be read (a user file over
// the size limit, a folder, a FIFO, a file that cannot be opened or was cut
// short) from one that is missing: its number is taken all the same.
struct PresetBytes
{
    const char* data = nullptr;
    int size = 0;
    bool exists = false;
    juce::MemoryBlock userBytes;
};
PresetBytes loadPresetBytes(bool factory, int index);

// Name and category from the header of a preset; false when the preset does
// not exist or its header cannot be read.
bool readPresetNameAndCategory(bool factory, int index, juce::String& name, int& category);

// The 31-byte deleted-preset record.
juce::MemoryBlock deletedPresetRecord();
// Overwrites user file index with the deleted-preset record.
void deleteUserPreset(int index);

// The numbers N of the entries user<N>.tsl of the user preset folder, N in decimal without
// leading zeros: files of any kind, links to nothing included.  Ascending.
std::vector<int> listUserPresetNumbers();

// One preset as a scan meets it.
struct ScannedPreset
{
    enum class Kind
    {
        listed,    // a name and a category 0..9: the browser lists it and a load by name finds it
        deleted,   // a category above 9: a deleted preset, whose user number a new preset may take
        unreadable // no bytes, no readable header, a category below 0 or an empty name: passed
                   // over, its number stays taken
    };
    bool factory = true;
    int index = 0;
    Kind kind = Kind::unreadable;
    juce::String name;
    int category = 0;
};

// What the bytes of a preset hold: its name and category are set when the header can be read.
ScannedPreset::Kind kindOfPreset(const char* data, int size, juce::String& name, int& category);

// The one scan of the presets, for the browser's lists and for loading by name: the factory
// presets 0..85, then every user file of the folder in ascending number.  visit returns false to
// stop.  Returns the lowest user number without a file, or -1 when visit stopped the scan.
int scanPresets(const std::function<bool(const ScannedPreset&)>& visit);

// The preset a load by name takes: the first listed preset of the scan with exactly that name (a
// factory preset before a user one, a lower user number before a higher one).  False when none.
bool findPresetByName(const juce::String& name, bool& factory, int& index);
