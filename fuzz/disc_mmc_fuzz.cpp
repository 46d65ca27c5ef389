// What a drive answers is outside data like an image: a drive, a USB bridge
// or a faked device can send any bytes. The readers of sense data, the table
// of contents and the identity stay inside what came, and a table they
// accept has tracks that rise below the lead-out.
#include "disc/mmc.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MmcSense sense;
    Mmc_ParseSense(data, size, sense);

    MmcResult result;
    result.status = 2;
    result.senseLength = uint8_t(size < sizeof result.sense ? size : sizeof result.sense);
    for (size_t i = 0; i < result.senseLength; ++i) result.sense[i] = data[i];
    Mmc_Outcome(result, &sense);

    CdToc toc;
    if (Mmc_ParseToc(data, size, toc))
    {
        if (toc.tracks.empty()) abort();
        for (size_t i = 0; i < toc.tracks.size(); ++i)
            if (toc.tracks[i].lba >= toc.leadOut || (i && toc.tracks[i].lba < toc.tracks[i - 1].lba)) abort();
        uint32_t first = 0, count = 0;
        if (Mmc_DataTrack(toc, first, count) && (count == 0 || uint64_t(first) + count > toc.leadOut))
            abort();
    }

    MmcInquiry inquiry;
    if (Mmc_ParseInquiry(data, size, inquiry))
        for (const std::string* text : {&inquiry.vendor, &inquiry.model, &inquiry.revision})
            for (char c : *text)
                if (c < 0x20 || c >= 0x7F) abort();
    return 0;
}
