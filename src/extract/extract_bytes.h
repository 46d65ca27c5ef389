// Little-endian appenders for the files this module builds in memory (sound
// banks, reference files, WAV headers).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

using ByteList = std::vector<uint8_t>;

// Appends the low byte first: putLe16(out, 0x1234) adds 0x34, then 0x12.
inline void putLe16(ByteList& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

inline void putLe32(ByteList& out, uint32_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value >> 16));
    out.push_back(static_cast<uint8_t>(value >> 24));
}

// Copies exactly count bytes and adds no terminator, so text must hold at least that many.
inline void putBytes(ByteList& out, const char* text, size_t count)
{
    out.insert(out.end(), reinterpret_cast<const uint8_t*>(text),
               reinterpret_cast<const uint8_t*>(text) + count);
}

// Reads the four bytes at p, which the caller must have; bytes 01 02 03 04 give 0x04030201.
inline uint32_t getLe32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Reads the same four bytes most significant first: 01 02 03 04 give 0x01020304.
inline uint32_t getBe32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[3]) | static_cast<uint32_t>(p[2]) << 8 |
           static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[0]) << 24;
}
