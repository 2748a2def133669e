#pragma once

#include <juce_core/juce_core.h>

// Reading a file by name without waiting on what is not a regular file.  Opening a FIFO for
// reading waits for a writer, and a device may never end: every preset, settings file and sound
// file that the program reads by name is asked about here first, and read only when it is a
// regular file.

enum class FileKind
{
    missing, // no entry of that name (or an empty path)
    regular, // a regular file, or a link to one
    other    // a folder, FIFO, socket, device, a link to nothing or to one of these
};

// What the path names, asked of the file system without opening it.
FileKind kindOfFile(const juce::File& file);

enum class FileReadResult
{
    read,
    missing,   // no entry of that name
    unreadable // an entry that is not a regular file, is over the size, cannot be opened or read,
               // or gives fewer bytes than its length
};

// The whole file into bytes (replaced), when it is a regular file of at most maxSize bytes; it is
// opened without blocking and its type checked again on the open file.  bytes is left empty
// unless the result is read.
FileReadResult readRegularFile(const juce::File& file, juce::int64 maxSize, juce::MemoryBlock& bytes);
