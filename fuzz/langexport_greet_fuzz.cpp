// Greeting files on arbitrary bytes: the records of each language are read up
// to the last whole one, and nothing is read outside the file.
#include "langexport/export_pack.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    std::string data(reinterpret_cast<const char*>(bytes), size);
    for (uint16_t bit = 1; bit <= 64; bit <<= 1)
    {
        std::string out;
        bool ok = GreetEntries(data, bit, out);
        if (ok != (size >= 16 && data.compare(0, 12, "GREETINGV1.0") == 0)) __builtin_trap();
    }
    return 0;
}
