// Level text files on arbitrary bytes: the language walk and the Wheel's menu
// lines either read or refuse, and never read outside the file. The checksums
// are made right first (on a copy) so that the walk itself gets the input.
#include "langexport/export_pack.h"
#include "langexport/export_text.h"
#include "langexport/langexport.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace
{
void putLe32(std::string& data, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) data[at + i] = static_cast<char>(v >> (8 * i));
}

void walk(const std::string& data)
{
    uint16_t blocks =
        data.size() >= 10
            ? static_cast<uint16_t>(static_cast<uint8_t>(data[8]) | static_cast<uint8_t>(data[9]) << 8)
            : 0;
    for (uint16_t block : {uint16_t(0), uint16_t(1), uint16_t(6), static_cast<uint16_t>(blocks - 1), blocks})
    {
        std::vector<std::vector<std::string>> groups;
        LevelText result = ReadLevelLines(data, block, groups);
        std::string out;
        if (result == LevelText::Ok || result == LevelText::NoBlock)
            for (size_t g = 0; g < groups.size(); ++g)
                for (size_t l = 0; l < groups[g].size(); ++l)
                    WriteEntry(out, std::to_string(g), groups[g][l]);
        std::vector<std::string> lines;
        if (MenuLinesOf(data, block, lines) && lines.size() != 6) __builtin_trap();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    std::string data(reinterpret_cast<const char*>(bytes), size);
    walk(data);
    if (data.size() >= 16)
    {
        putLe32(data, 12, Crc32Jam(data.data() + 16, data.size() - 16));
        putLe32(data, 0, Crc32Jam(data.data() + 4, 8));
        walk(data);
    }
    return 0;
}
