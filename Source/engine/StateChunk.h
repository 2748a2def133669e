#pragma once

#include <juce_core/juce_core.h>

// Records of a state chunk: a 4-byte tag, then a little-endian payload.
// Each reader tests the record at cursor against data + size; when the
// record has the tag and fits, it stores the value, moves the cursor past
// the record and returns true; otherwise it changes nothing and returns false.

// Appends tag, n = UTF-8 byte length + 1, the UTF-8 text and a 0 byte.
void writeStringRecord(juce::MemoryBlock& out, const char* tag, const juce::String& text);
void writeIntRecord(juce::MemoryBlock& out, const char* tag, int32_t value);
void writeFloatRecord(juce::MemoryBlock& out, const char* tag, float value);

// A text record fits when n >= 1, its n bytes lie within the data, hold a 0
// byte and the bytes before the first 0 byte are valid UTF-8.
bool readStringRecord(const char* tag, const char*& cursor, juce::String& result, const char* data, int size);
bool readIntRecord(const char* tag, const char*& cursor, int& result, const char* data, int size);
bool readFloatRecord(const char* tag, const char*& cursor, float& result, const char* data, int size);

// PGNM into name, then CATG into category.  Without PGNM nothing changes;
// with PGNM but no CATG after it the name is replaced, the cursor returns to
// PGNM and the result is false.  The category is returned as stored.
bool readPresetHeader(const char*& cursor, juce::String& name, int& category, const char* data, int size);
