#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

// Builds state chunk bytes record by record, independently of the engine's
// writer, so that tests can state the expected bytes and feed odd ones.
class ChunkBuilder
{
public:
    ChunkBuilder& text(const char* tag, const std::string& value)
    {
        raw(tag).int32((int32_t)value.size() + 1);
        bytes.insert(bytes.end(), value.begin(), value.end());
        bytes.push_back(0);
        return *this;
    }

    ChunkBuilder& integer(const char* tag, int32_t value) { return raw(tag).int32(value); }

    ChunkBuilder& real(const char* tag, float value)
    {
        int32_t bits;
        std::memcpy(&bits, &value, sizeof(bits));
        return raw(tag).int32(bits);
    }

    ChunkBuilder& curve(const char* tag, std::initializer_list<std::pair<int32_t, int32_t>> points)
    {
        raw(tag).int32((int32_t)points.size() * 8);
        for (const auto& [x, y] : points)
            int32(x).int32(y);
        return *this;
    }

    // Bytes as they come: a tag alone, a cut record, a hand-made payload.
    ChunkBuilder& raw(const std::string& text)
    {
        bytes.insert(bytes.end(), text.begin(), text.end());
        return *this;
    }

    ChunkBuilder& int32(int32_t value)
    {
        const auto u = (uint32_t)value;
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back((char)((u >> shift) & 0xff));
        return *this;
    }

    ChunkBuilder& append(const ChunkBuilder& other)
    {
        bytes.insert(bytes.end(), other.bytes.begin(), other.bytes.end());
        return *this;
    }

    int size() const { return (int)bytes.size(); }

    std::vector<char> bytes;
};
