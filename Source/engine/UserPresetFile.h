#pragma once

#include "engine/PresetStorage.h"
#include "engine/RegularFile.h"

#include <juce_core/juce_core.h>

#include <functional>

// Writing user preset files while other instances of the program, or the musician by hand, may
// change the folder.  Every write looks at the file at the moment of writing: a save or delete
// holds an exclusive lock on the folder from that look to the end of the write, so that two
// instances never write one number on the strength of the same look.

// What user file N holds at the moment it is read.
struct UserPresetFile
{
    FileReadResult read = FileReadResult::missing;
    juce::MemoryBlock bytes; // all of them, when read
    ScannedPreset::Kind kind = ScannedPreset::Kind::unreadable;
    juce::String name; // from the header, when it can be read
    int category = 0;
    // A file that exists but may not be written: no write permission for anyone, or none for us.
    bool readOnly = false;

    bool holdsListedPreset(const juce::String& presetName) const
    {
        return kind == ScannedPreset::Kind::listed && name == presetName;
    }
};

UserPresetFile readUserPresetFile(int index);

enum class UserPresetWrite
{
    written,
    refused,  // the file held something the caller did not accept
    readOnly, // the file may not be written
    failed    // the folder or the file could not be written; the file is as it was
};

// Writes block over user file index when accept takes what the file holds at that moment and it
// may be written.  held, when given, gets what the file held.
UserPresetWrite replaceUserPresetFile(int index, const juce::MemoryBlock& block,
                                      const std::function<bool(const UserPresetFile&)>& accept,
                                      UserPresetFile* held = nullptr);

// Writes block as a new user preset under the lowest number free at that moment: one with no file,
// or one holding a deleted preset that may be written.  A number without a file is taken by
// creating the file, which never replaces one that appeared meanwhile; then the next free number
// is tried.  Returns the number, or -1 when nothing could be written.
int writeNewUserPresetFile(const juce::MemoryBlock& block);
