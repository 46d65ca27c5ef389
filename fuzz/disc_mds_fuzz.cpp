// Alcohol descriptors from arbitrary bytes (the input is the .mds): the parse,
// the placing of its data track in image files of several sizes, and the set
// opened as a disc beside an image file of raw sectors with subcode, every
// sector of its data track read. Only files of the scratch folder can be named.
#include "disc/mds_image.h"
#include "disc_set_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const fuzzset::Scratch s_scratch("set.mdf", "set.mds", 2448);

    MdsDescriptor mds;
    std::string error;
    if (!MdsImage_Parse(data, size, mds, error))
    {
        if (error.empty()) abort(); // a refusal says why
    }
    else
    {
        if (mds.sectorSize != 2048 && mds.sectorSize != 2352 && mds.sectorSize != 2448) abort();
        if (mds.sectors == 0 || mds.fileName.size() > 4 * 1024) abort();
        const uint64_t told = mds.start + uint64_t(mds.sectors) * mds.sectorSize;
        for (uint64_t fileSize :
             {uint64_t(0), s_scratch.imageSize, told, told - 1, uint64_t(1) << 40, UINT64_MAX})
        {
            DiscTrackMap track;
            std::string placing;
            if (!MdsImage_Place(mds, fileSize, track, placing))
            {
                if (placing.empty()) abort();
                continue;
            }
            if (track.stride != mds.sectorSize || track.sectors != mds.sectors) abort();
            if (track.bytes != (mds.sectorSize == 2048 ? 2048u : kSectorRaw)) abort();
            if (track.start > fileSize || track.sectors > (fileSize - track.start) / track.stride) abort();
        }
    }

    fuzzset::Scratch::write(s_scratch.descriptor, data, size);
    fuzzset::checkOpened(s_scratch);
    return 0;
}
