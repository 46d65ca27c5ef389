// Sound bank conversion on arbitrary bytes: any input either converts or
// raises the module's error, and never reads outside the bank.
#include "extract/output_files.h"
#include "extract/sound_bank.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ByteList bank(data, data + size);
    try
    {
        ByteList out = convertSnd(bank, "fuzz.snd");
        if (out.size() < 12) __builtin_trap();
    }
    catch (const ExtractError&)
    {
    }
    return 0;
}
