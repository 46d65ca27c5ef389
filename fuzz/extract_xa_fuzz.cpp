// XA sectors on arbitrary bytes: the input is cut into 2352-byte raw sectors
// and fed to the decoder and the track splitter of a counting pass (which
// writes nothing), in one run and then sector by sector, with the file named
// after the first byte so that named ranges, channel folders and unnamed
// tracks all get exercised. The side-by-side decoder must agree with the
// one-at-a-time one on every sector, and so must every sector decoded from
// the start the side-by-side decoder noted for it.
#include "extract/extract_job.h"
#include "extract/xa_file.h"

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
    const size_t count = (size + XA_RAW_SECTOR - 1) / XA_RAW_SECTOR;
    if (count == 0) return 0;
    std::vector<uint8_t> sectors(count * XA_RAW_SECTOR);
    std::memcpy(sectors.data(), data, size);
    {
        XaFileDecoder decoder(pass, name, gapMs);
        decoder.feedSectors(sectors.data(), count);
        decoder.finish();
    }
    Pass single{settings, settings.outputDir, true, 0};
    XaFileDecoder decoder(single, name, gapMs);
    for (size_t k = 0; k < count; ++k) decoder.feedSector(sectors.data() + k * XA_RAW_SECTOR);
    decoder.finish();
    if (single.tracks != pass.tracks) __builtin_trap();

    // Every sector in the stream of its channel's low bits, side by side and
    // alone; an end-of-file sector starts its stream afresh. The input is
    // gone through six times over, so that streams are long enough for the
    // side-by-side decoder to cut them into pieces that start from a guess.
    // Each sector decoded alone from the start noted for it must agree too.
    const size_t total = 6 * count;
    auto sectorAt = [&](size_t k) { return sectors.data() + (k % count) * XA_RAW_SECTOR; };
    std::vector<XaHistory> wide(4), alone(4), starts(total);
    std::vector<int16_t> got(total * XA_MAX_SAMPLES), expected(XA_MAX_SAMPLES), again(XA_MAX_SAMPLES);
    std::vector<XaSectorJob> jobs(total);
    for (size_t k = 0; k < total; ++k)
    {
        jobs[k].sector = sectorAt(k);
        jobs[k].history = &wide[sectorAt(k)[17] & 3];
        jobs[k].out = got.data() + k * XA_MAX_SAMPLES;
        jobs[k].start = &starts[k];
        jobs[k].restartAfter = (sectorAt(k)[18] & XA_SUBMODE_EOF) != 0;
    }
    decodeXaSectors(jobs.data(), total);
    for (size_t k = 0; k < total; ++k)
    {
        bool anyZero = false;
        size_t n = decodeXaSector(jobs[k].sector, alone[sectorAt(k)[17] & 3], expected.data(), anyZero);
        if (n != jobs[k].count || anyZero != jobs[k].anyZero ||
            std::memcmp(expected.data(), jobs[k].out, n * sizeof(int16_t)) != 0)
            __builtin_trap();
        if (jobs[k].restartAfter) alone[sectorAt(k)[17] & 3] = XaHistory();
        XaHistory from = starts[k];
        decodeXaSector(jobs[k].sector, from, again.data());
        if (std::memcmp(expected.data(), again.data(), n * sizeof(int16_t)) != 0) __builtin_trap();
    }
    std::vector<uint8_t> sector(sectors.end() - XA_RAW_SECTOR, sectors.end());

    // The bare decoder too, on the first sector, whatever its subheader says.
    XaHistory history;
    std::vector<int16_t> samples(XA_MAX_SAMPLES);
    size_t n = decodeXaSector(sector.data(), history, samples.data());
    if (n != 4032 && n != 2016) __builtin_trap();
    return 0;
}
