#pragma once

#include <juce_core/juce_core.h>

#include <memory>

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

// The whole file, or null when the file is missing, is a folder, cannot be
// opened or read, or is larger than maxPresetFileSize; size is set only on success.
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
struct PresetBytes
{
    const char* data = nullptr;
    int size = 0;
    std::unique_ptr<char[]> userBytes;
};
PresetBytes loadPresetBytes(bool factory, int index);

// Name and category from the header of a preset; false when the preset does
// not exist or its header cannot be read.
bool readPresetNameAndCategory(bool factory, int index, juce::String& name, int& category);

// Overwrites user file index with the 31-byte deleted-preset record.
void deleteUserPreset(int index);
