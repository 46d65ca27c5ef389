// An archive's listing and the choice of its disc image on arbitrary bytes:
// any input lists (or says why not) and chooses (or says why not), and a
// choice only ever takes entries whose names stay in the scratch folder.
#include "extract/archive_source.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ArchiveListing listing = Archive_ListMemory(data, size, "fuzz.zip");
    ArchiveChoice choice = Archive_ChooseImage(listing);
    if (choice.error.empty() == choice.take.empty()) __builtin_trap();
    for (size_t index : choice.take)
    {
        if (index >= listing.entries.size()) __builtin_trap();
        const ArchiveEntry& entry = listing.entries[index];
        if (!entry.safe || entry.encrypted || entry.path.empty() || entry.path[0] == '/') __builtin_trap();
        if (entry.path == ".." || entry.path.starts_with("../") ||
            entry.path.find("/../") != std::string::npos || entry.path.ends_with("/.."))
            __builtin_trap();
    }
    if (!choice.take.empty() && choice.image >= listing.entries.size()) __builtin_trap();
    return 0;
}
