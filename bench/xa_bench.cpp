// XA ADPCM decoding and track cutting per sector, on sectors of random sound
// groups with every filter (the decoder's worst case: no silent units).
#include "extract/extract_job.h"
#include "sample/adpcm_encode.h"
#include "extract/xa_file.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

static std::vector<uint8_t> randomSectors(uint8_t coding, int count)
{
    std::mt19937 random(7);
    std::vector<uint8_t> sectors(size_t(count) * XA_RAW_SECTOR);
    for (int k = 0; k < count; ++k)
    {
        uint8_t* s = sectors.data() + size_t(k) * XA_RAW_SECTOR;
        s[16] = 1;
        s[18] = 0x64;
        s[19] = coding;
        for (int g = 0; g < 18; ++g)
        {
            uint8_t* group = s + 24 + 128 * g;
            for (int u = 0; u < 8; ++u) group[4 + u] = uint8_t((random() % 4) << 4 | (4 + random() % 6));
            for (int i = 16; i < 128; ++i) group[i] = uint8_t(random());
        }
    }
    return sectors;
}

static void BM_DecodeSector(benchmark::State& state)
{
    const uint8_t coding = uint8_t(state.range(0));
    std::vector<uint8_t> sectors = randomSectors(coding, 64);
    std::vector<int16_t> out(XA_MAX_SAMPLES);
    XaHistory history;
    size_t samples = 0;
    for (auto _ : state)
        for (int k = 0; k < 64; ++k)
        {
            samples += decodeXaSector(sectors.data() + size_t(k) * XA_RAW_SECTOR, history, out.data());
            benchmark::DoNotOptimize(out.data());
        }
    state.counters["ns/sample"] =
        benchmark::Counter(double(samples), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DecodeSector)->Arg(0x00)->Arg(0x01)->ArgName("coding");

// Decodes `sectors` side by side for the benchmark's time, sector k in
// stream k % streams, and reports the time per sample.
static void decodeSideBySide(benchmark::State& state, const std::vector<uint8_t>& sectors, int streams)
{
    const size_t count = sectors.size() / XA_RAW_SECTOR;
    std::vector<int16_t> out(count * XA_MAX_SAMPLES);
    std::vector<XaHistory> histories(static_cast<size_t>(streams));
    std::vector<XaSectorJob> jobs(count);
    for (size_t k = 0; k < count; ++k)
    {
        jobs[k].sector = sectors.data() + k * XA_RAW_SECTOR;
        jobs[k].history = &histories[k % size_t(streams)];
        jobs[k].out = out.data() + k * XA_MAX_SAMPLES;
    }
    size_t samples = 0;
    for (auto _ : state)
    {
        decodeXaSectors(jobs.data(), jobs.size());
        for (const XaSectorJob& job : jobs) samples += job.count;
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["ns/sample"] =
        benchmark::Counter(double(samples), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Several streams (the second argument) decoded side by side, as the passes
// decode a file's channels; 64 streams is the writing pass, where every
// sector starts from a history of its own.
static void BM_DecodeSideBySide(benchmark::State& state)
{
    decodeSideBySide(state, randomSectors(uint8_t(state.range(0)), 64), int(state.range(1)));
}
BENCHMARK(BM_DecodeSideBySide)->ArgsProduct({{0x00, 0x01}, {4, 8, 16, 64}})->ArgNames({"coding", "streams"});

// The same on coded tones, as the sample disc holds: real audio seldom
// reaches the clamp, which the random groups above keep hitting.
static void BM_DecodeSideBySideTones(benchmark::State& state)
{
    constexpr int kStreams = 8, kSectors = 64;
    std::vector<uint8_t> sectors(size_t(kSectors) * XA_RAW_SECTOR);
    XaEncoder encoders[kStreams];
    std::vector<int16_t> tone;
    appendTone(tone, 2016 * (kSectors / kStreams), 37800, 330.0, 0.7, 2);
    for (int k = 0; k < kSectors; ++k)
    {
        uint8_t* s = sectors.data() + size_t(k) * XA_RAW_SECTOR;
        s[16] = 1;
        s[17] = uint8_t(k % kStreams);
        s[18] = 0x64;
        s[19] = 0x01;
        encoders[k % kStreams].encodeSector(tone.data() + size_t(k / kStreams) * 4032, true, s + 24);
    }
    decodeSideBySide(state, sectors, kStreams);
}
BENCHMARK(BM_DecodeSideBySideTones);

// Decoding and cutting as the counting pass does it (nothing written), on
// runs of 64 sectors that take turns among eight channels.
static void BM_CountingPassSector(benchmark::State& state)
{
    std::vector<uint8_t> sectors = randomSectors(uint8_t(state.range(0)), 64);
    for (int k = 0; k < 64; ++k) sectors[size_t(k) * XA_RAW_SECTOR + 17] = uint8_t(k % 8);
    ExtractionSettings settings;
    Pass pass{settings, "/nonexistent", true, 0};
    XaFileDecoder decoder(pass, "XA/OTHER.XA", 1000);
    size_t count = 0;
    for (auto _ : state)
    {
        decoder.feedSectors(sectors.data(), 64);
        count += 64;
    }
    decoder.finish();
    state.counters["us/sector"] =
        benchmark::Counter(double(count) / 1e6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CountingPassSector)->Arg(0x00)->Arg(0x01)->ArgName("coding");

BENCHMARK_MAIN();
