// XA sectors on arbitrary bytes: the input is cut into 2352-byte raw sectors
// and fed to the decoder and the track splitter of a counting pass (which
// writes nothing), with the file named after the first byte so that named
// ranges, channel folders and unnamed tracks all get exercised.
#include "extract/extract_job.h"
#include "extract/xa_audio.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    static const char* const names[] = {"MUSICS.XA", "XA/VOICES.XA", "EXTRA.XA", "voices.xa"};
    const char* name = names[data[0] % 4];
    uint32_t gapMs = data[0] & 0x80 ? 0 : 300;
    ++data;
    --size;

    ExtractionSettings settings;
    settings.outputDir = "/nonexistent";
    Pass pass{settings, settings.outputDir, true, 0};
    XaFileDecoder decoder(pass, name, gapMs);
    std::vector<uint8_t> sector(XA_RAW_SECTOR);
    for (size_t at = 0; at < size; at += XA_RAW_SECTOR)
    {
        std::memset(sector.data(), 0, sector.size());
        std::memcpy(sector.data(), data + at, size - at < XA_RAW_SECTOR ? size - at : XA_RAW_SECTOR);
        decoder.feedSector(sector.data());
    }
    decoder.finish();

    // The bare decoder too, on the first sector, whatever its subheader says.
    XaHistory history;
    std::vector<int16_t> samples(XA_MAX_SAMPLES);
    size_t n = decodeXaSector(sector.data(), history, samples.data());
    if (n != 4032 && n != 2016) __builtin_trap();
    return 0;
}
