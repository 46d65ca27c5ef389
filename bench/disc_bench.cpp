// In-process cost of listing and reading a disc image of 10,000 files, without
// the start-up of a process (bench/disc_listing.sh compares whole programs).
// The image is made once with genisoimage in a scratch folder.
#include "disc/disc_files.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace
{

// Builds a 100-folder, 10,000-file tree, packs it into a cooked ISO image with genisoimage, then
// copies that image into a raw image of 2352-byte sectors.
struct Images
{
    fs::path dir, cooked, raw;

    Images()
    {
        char pattern[] = "/tmp/quillmere-disc-bench-XXXXXX";
        // mkdtemp rewrites the XXXXXX in pattern in place, so dir gets the name of the folder it
        // created.
        if (!mkdtemp(pattern)) abort();
        dir = pattern;
        for (int d = 0; d < 100; ++d)
        {
            fs::path folder = dir / "tree" / ("Folder " + std::to_string(d));
            fs::create_directories(folder);
            for (int f = 0; f < 100; ++f)
            {
                std::ofstream out(folder / ("file number " + std::to_string(f) + ".dat"), std::ios::binary);
                // Sizes run from 50 to 749 bytes; for d = 3, f = 5 the file holds 355 bytes of
                // 'f'.
                out << std::string(size_t(50 + (d * 100 + f) % 700), char('a' + f % 26));
            }
        }
        cooked = dir / "many.iso";
        std::string cmd = "genisoimage -quiet -J -joliet-long -o '" + cooked.string() + "' '" +
                          (dir / "tree").string() + "'";
        // No benchmark can run without the image, so a failing genisoimage ends the process.
        if (system(cmd.c_str()) != 0) abort();
        // The same image as raw Mode 2 Form 1 sectors.
        raw = dir / "many.bin";
        std::ifstream in(cooked, std::ios::binary);
        std::ofstream out(raw, std::ios::binary);
        // Only the 2048 user bytes at offset 24 change from sector to sector; the sync bytes and
        // the mode byte 2 at offset 15 are set once here.
        char sector[2352] = {};
        memset(sector + 1, 0xFF, 10);
        sector[15] = 2;
        while (in.read(sector + 24, 2048)) out.write(sector, sizeof sector);
    }
    ~Images() { fs::remove_all(dir); }
};

const Images& images()
{
    // Built on the first call and shared by every benchmark; its destructor removes the scratch
    // folder at exit.
    static Images s_images;
    return s_images;
}

void BM_ListFiles(benchmark::State& state)
{
    const fs::path& path = state.range(0) ? images().raw : images().cooked;
    for (auto _ : state)
    {
        // The disc is opened inside the loop, so its open cost is timed together with the listing.
        Disc disc(path);
        benchmark::DoNotOptimize(listFiles(disc));
    }
}
BENCHMARK(BM_ListFiles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_OpenView(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::string error;
        benchmark::DoNotOptimize(DiscFiles::open(images().cooked, error));
    }
}
BENCHMARK(BM_OpenView)->Unit(benchmark::kMillisecond);

void BM_ReadEveryFile(benchmark::State& state)
{
    std::string error;
    // Opened once outside the loop, so only the reads are timed; out is reused for every read.
    auto view =
        DiscFilesImpl::openTree(state.range(0) ? images().raw : images().cooked, DiscTree::Auto, error);
    std::vector<uint8_t> out;
    for (auto _ : state)
        for (const IsoFile& f : view->files) view->read(f.path, out);
    // Counts one item per file read, so the reported rate is per file.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(view->files.size()));
}
BENCHMARK(BM_ReadEveryFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
