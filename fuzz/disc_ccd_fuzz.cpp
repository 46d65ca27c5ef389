// CloneCD descriptors from arbitrary text (the input is the .ccd): the parse,
// the placing of its data track in image files of several sizes, and the set
// opened as a disc beside an image file of raw sectors, every sector of its
// data track read.
#include "disc/ccd_image.h"
#include "disc_set_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const fuzzset::Scratch s_scratch("set.img", "set.ccd", kSectorRaw);

    CcdDescriptor ccd;
    std::string error;
    if (!CcdImage_Parse(reinterpret_cast<const char*>(data), size, ccd, error))
    {
        if (error.empty()) abort(); // a refusal says why
    }
    else
    {
        if (ccd.tracks.empty() || ccd.tracks.size() > 99) abort();
        for (size_t i = 0; i < ccd.tracks.size(); ++i)
        {
            const CcdTrack& t = ccd.tracks[i];
            if (t.mode < 0 || t.mode > 2 || t.index1 < 0 || (t.index0 >= 0 && t.index0 > t.index1)) abort();
            if (i > 0 && (t.number <= ccd.tracks[i - 1].number || t.index1 <= ccd.tracks[i - 1].index1))
                abort();
        }
        const uint64_t told = ccd.leadOut > 0 ? uint64_t(ccd.leadOut) * kSectorRaw : 0;
        for (uint64_t imageSize : {uint64_t(0), uint64_t(17) * kSectorRaw - 1, s_scratch.imageSize, told,
                                   told + kSectorRaw - 1, uint64_t(1) << 40, UINT64_MAX})
        {
            DiscTrackMap track;
            std::string placing;
            if (!CcdImage_Place(ccd, imageSize, track, placing))
            {
                if (placing.empty()) abort();
                continue;
            }
            if (track.stride != kSectorRaw || track.bytes != kSectorRaw || track.sectors == 0) abort();
            if (track.start > imageSize || track.sectors > (imageSize - track.start) / kSectorRaw) abort();
        }
    }

    fuzzset::Scratch::write(s_scratch.descriptor, data, size);
    fuzzset::checkOpened(s_scratch);
    return 0;
}
