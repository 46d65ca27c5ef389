// CHD images made by chdman from the sample discs: they read, list, cat and
// install byte for byte as the CUE/BIN and the ISO they were made from, and a
// damaged or unusable CHD is refused with a message that says why.
#include "disc/chd_hunks.h"
#include "disc/chd_image.h"
#include "disc/disc_files.h"
#include "disc_fixture.h"
#include "launcher/source_check.h"

#include <libchdr/chd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <random>
#include <set>

// libchdr's own checksum of a hunk, a byte at a time.
extern "C" uint16_t crc16(const void* data, uint32_t length);

namespace fs = std::filesystem;
using testing::HasSubstr;

#ifndef QUILLMERE_TOOL
#define QUILLMERE_TOOL "quillmere"
#endif

namespace
{

class Chd : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        dir = new TempDir();
        const std::string tool = QUILLMERE_TOOL;
        ASSERT_EQ(0, runCommand(tool + " sample-disc " + q(*dir / "psx.cue")));
        ASSERT_EQ(0, runCommand(tool + " sample-disc --pc " + q(*dir / "pc.iso")));
        // A grown disc: loud audio throughout, which compresses little.
        ASSERT_EQ(0, runCommand(tool + " sample-disc --size 3 " + q(*dir / "loud.cue")));
        // chdman's default codecs for a CD (cdlz, cdzl, cdfl), each alone,
        // and none at all.
        const std::pair<const char*, const char*> made[] = {
            {"psx.chd", ""},
            {"psx-cdzl.chd", "-c cdzl"},
            {"psx-cdfl.chd", "-c cdfl"},
            {"psx-none.chd", "-c none"},
            {"pc.chd", ""},
            {"loud.chd", ""},
            {"loud-cdlz.chd", "-c cdlz"},
        };
        for (const auto& [name, codecs] : made)
        {
            std::string source = std::string(name).starts_with("pc")     ? "pc.iso"
                                 : std::string(name).starts_with("loud") ? "loud.cue"
                                                                         : "psx.cue";
            ASSERT_EQ(0, runCommand("chdman createcd " + std::string(codecs) + " -i " + q(*dir / source) +
                                    " -o " + q(*dir / name) + " >/dev/null 2>&1"))
                << name;
        }
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }

    static std::string q(const fs::path& p) { return shellQuote(p.string()); }
    static std::string tool(const std::string& args, int* status, std::string* err = nullptr)
    {
        std::string out;
        fs::path errFile = *dir / "stderr";
        *status = runCommand(std::string(QUILLMERE_TOOL) + " " + args + " 2>" + q(errFile), &out);
        if (err)
        {
            Bytes b = readBytes(errFile);
            err->assign(b.begin(), b.end());
        }
        return out;
    }
    // Every file below `root`, by relative path, with its bytes.
    static std::map<std::string, Bytes> tree(const fs::path& root)
    {
        std::map<std::string, Bytes> files;
        for (const auto& e : fs::recursive_directory_iterator(root))
            if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = readBytes(e.path());
        return files;
    }

    static TempDir* dir;
};
TempDir* Chd::dir = nullptr;

TEST_F(Chd, SectorsAreTheImageItWasMadeFrom)
{
    // The loud disc's audio is close to noise: in LZMA its hunks are nearly
    // all literals, decoded without a branch on each bit.
    const std::pair<const char*, const char*> images[] = {
        {"psx.chd", "psx.bin"},      {"psx-cdzl.chd", "psx.bin"},   {"psx-cdfl.chd", "psx.bin"},
        {"psx-none.chd", "psx.bin"}, {"loud-cdlz.chd", "loud.bin"},
    };
    for (const auto& [name, source] : images)
    {
        const Bytes bin = readBytes(*dir / source);
        Disc disc(*dir / name);
        ASSERT_TRUE(disc.chd) << name << ": " << disc.error;
        EXPECT_EQ(disc.sectorSize, kSectorRaw) << name;
        EXPECT_EQ(disc.dataOffset, 24u) << name;
        ASSERT_EQ(disc.stream.size, bin.size()) << name;
        Bytes raw(bin.size());
        ASSERT_TRUE(readRawSectors(disc, 0, uint32_t(bin.size() / kSectorRaw), raw.data())) << name;
        EXPECT_TRUE(raw == bin) << name;
        // Single reads across hunk boundaries, backwards.
        uint8_t one[kSectorRaw];
        for (uint32_t s : {17u, 16u, 9u, 8u, 7u, 0u})
        {
            ASSERT_TRUE(readRawSector(disc, s, one));
            EXPECT_TRUE(std::equal(one, one + kSectorRaw, bin.begin() + s * kSectorRaw)) << name << " " << s;
        }
        EXPECT_FALSE(readRawSector(disc, uint32_t(bin.size() / kSectorRaw), one)) << "past the end";
    }

    // An ISO becomes a track of 2048-byte sectors.
    const Bytes iso = readBytes(*dir / "pc.iso");
    Disc pc(*dir / "pc.chd");
    ASSERT_TRUE(pc.chd) << pc.error;
    EXPECT_EQ(pc.sectorSize, kSectorData);
    ASSERT_EQ(pc.stream.size, iso.size());
    Bytes cooked(iso.size());
    ASSERT_TRUE(readSectors(pc, 0, uint32_t(iso.size() / kSectorData), cooked.data()));
    EXPECT_TRUE(cooked == iso);
}

TEST_F(Chd, ListsCatsAndInstallsAsItsSource)
{
    const std::pair<const char*, const char*> pairs[] = {
        {"psx.cue", "psx.chd"}, {"psx.cue", "psx-cdfl.chd"}, {"pc.iso", "pc.chd"}};
    for (const auto& [source, chd] : pairs)
    {
        int status = 0;
        std::string listing = tool("ls " + q(*dir / source), &status);
        ASSERT_EQ(status, 0) << source;
        EXPECT_EQ(tool("ls " + q(*dir / chd), &status), listing) << chd;
        EXPECT_EQ(status, 0);
        // Every file, through the tool.
        size_t files = 0;
        for (size_t at = 0; at < listing.size(); at = listing.find('\n', at) + 1)
        {
            std::string path = listing.substr(listing.find('\t', at) + 1);
            path.resize(path.find('\n'));
            std::string expected = tool("cat " + q(*dir / source) + " " + shellQuote(path), &status);
            ASSERT_EQ(status, 0) << path;
            EXPECT_TRUE(tool("cat " + q(*dir / chd) + " " + shellQuote(path), &status) == expected)
                << chd << ": " << path;
            EXPECT_EQ(status, 0);
            ++files;
        }
        EXPECT_GT(files, 30u);

        const fs::path a = *dir / (std::string("from-") + source), b = *dir / (std::string("from-") + chd);
        std::string done = tool("install " + q(*dir / source) + " " + q(a), &status);
        ASSERT_EQ(status, 0) << source;
        EXPECT_EQ(tool("install " + q(*dir / chd) + " " + q(b), &status), done) << chd;
        EXPECT_EQ(status, 0);
        auto installed = tree(a);
        EXPECT_GT(installed.size(), 10u);
        EXPECT_TRUE(tree(b) == installed) << chd;
    }
}

TEST(ChdCrc, IsLibchdrsChecksum)
{
    std::mt19937 random(7);
    for (size_t length : {0, 1, 7, 8, 9, 15, 16, 17, 100, 8 * 2448})
    {
        Bytes data(length);
        for (uint8_t& b : data) b = uint8_t(random());
        EXPECT_EQ(chdCrc16(data.data(), length), crc16(data.data(), uint32_t(length))) << length;
    }
}

// Reading ahead on other threads gives the image's bytes however it is read:
// in order, skipping forward, going back, and through two openings at once.
TEST_F(Chd, ReadsTheSameInAnyOrder)
{
    const Bytes bin = readBytes(*dir / "loud.bin");
    const uint32_t sectors = uint32_t(bin.size() / kSectorRaw);
    ASSERT_GT(sectors, 1000u);
    struct Pattern
    {
        const char* name;
        uint32_t first, step, count; // runs of `count` sectors, `step` apart
    };
    const Pattern patterns[] = {
        {"in order, a sector at a time", 0, 1, 1},
        {"in order, runs across hunks", 0, 13, 13},
        {"skipping forward", 3, 50, 5},
        {"skipping far", 0, 333, 20},
    };
    for (const Pattern& p : patterns)
    {
        Disc disc(*dir / "loud.chd");
        ASSERT_TRUE(disc.chd) << disc.error;
        Bytes run(size_t(p.count) * kSectorRaw);
        for (uint32_t s = p.first; s < sectors; s += p.step)
        {
            uint32_t n = std::min(p.count, sectors - s);
            ASSERT_TRUE(readRawSectors(disc, s, n, run.data())) << p.name << " " << s;
            ASSERT_TRUE(std::equal(run.begin(), run.begin() + n * kSectorRaw, bin.begin() + s * kSectorRaw))
                << p.name << " " << s;
        }
    }

    // Two openings read the two halves side by side, each in order, then
    // one goes back to the start.
    Disc a(*dir / "loud.chd"), b(*dir / "loud.chd");
    uint8_t one[kSectorRaw];
    for (uint32_t s = 0; s < sectors / 2; ++s)
        for (auto [disc, at] : {std::pair{&a, s}, std::pair{&b, sectors / 2 + s}})
        {
            ASSERT_TRUE(readRawSector(*disc, at, one)) << at;
            ASSERT_TRUE(std::equal(one, one + kSectorRaw, bin.begin() + size_t(at) * kSectorRaw)) << at;
        }
    ASSERT_TRUE(readRawSector(b, 0, one));
    EXPECT_TRUE(std::equal(one, one + kSectorRaw, bin.begin()));
}

// A disc of loud audio installs from its CHD as from its CUE sheet, its
// hunks decompressed once through a spool; the spool is seen nowhere, also
// when the install folder does not exist yet and the spool goes above it.
TEST_F(Chd, AGrownDiscInstallsAsItsSourceAndLeavesNothingElse)
{
    int status = 0;
    const fs::path a = *dir / "loud-from-cue", b = *dir / "loud-chd" / "deeper";
    std::string done = tool("install " + q(*dir / "loud.cue") + " " + q(a), &status);
    ASSERT_EQ(status, 0);
    fs::create_directory(*dir / "loud-chd");
    std::set<std::string> before;
    for (const auto& e : fs::directory_iterator(dir->path)) before.insert(e.path().filename());
    EXPECT_EQ(tool("install " + q(*dir / "loud.chd") + " " + q(b), &status), done);
    EXPECT_EQ(status, 0);
    std::set<std::string> after;
    for (const auto& e : fs::directory_iterator(dir->path)) after.insert(e.path().filename());
    EXPECT_EQ(after, before);
    std::vector<fs::path> above;
    for (const auto& e : fs::directory_iterator(*dir / "loud-chd")) above.push_back(e.path().filename());
    EXPECT_EQ(above, std::vector<fs::path>{"deeper"});
    auto installed = tree(a);
    EXPECT_GT(installed.size(), 20u);
    EXPECT_TRUE(tree(b) == installed);
}

TEST(ChdSpool, KeepsHunksWhereNoOneSeesThem)
{
    TempDir dir;
    fs::create_directory(dir / "game");
    // A folder not made yet: the spool goes in the nearest one above.
    auto spool = ChdSpool::create(dir / "game" / "not" / "yet", 16, 4, 1000);
    ASSERT_TRUE(spool);
    const uint8_t hunk[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    uint8_t out[16] = {};
    EXPECT_FALSE(spool->get(2, out)) << "not kept yet";
    spool->put(2, hunk);
    spool->put(4, hunk); // past the end: not kept
    ASSERT_TRUE(spool->get(2, out));
    EXPECT_TRUE(std::equal(out, out + 16, hunk));
    EXPECT_FALSE(spool->get(1, out));
    EXPECT_FALSE(spool->get(4, out));
    EXPECT_EQ(spool->kept(), 1u);
    EXPECT_TRUE(fs::is_empty(dir / "game"));

    // Kept hunks in a row are read back together, up to the first one not
    // kept, the most asked for, or the last hunk.
    uint8_t other[16];
    for (uint8_t& b : other) b = 0xA5;
    spool->put(3, other);
    uint8_t run[16 * 4] = {};
    EXPECT_EQ(spool->getRun(2, run, 4), 2u);
    EXPECT_TRUE(std::equal(run, run + 16, hunk));
    EXPECT_TRUE(std::equal(run + 16, run + 32, other));
    EXPECT_EQ(spool->getRun(2, run, 1), 1u);
    EXPECT_EQ(spool->getRun(3, run, 4), 1u);
    EXPECT_EQ(spool->getRun(1, run, 4), 0u) << "the first one is not kept";
    EXPECT_EQ(spool->getRun(4, run, 4), 0u);
    EXPECT_EQ(spool->getRun(UINT32_MAX, run, 4), 0u);
    spool.reset();
    EXPECT_TRUE(fs::is_empty(dir / "game"));
    // No room for the job's files besides: no spool.
    EXPECT_FALSE(ChdSpool::create(dir / "game", 16, 4, UINT64_MAX));
}

// The read-ahead on its own, over loaders that make each hunk's bytes from its
// number: every hunk it hands over is the one asked for or one after it, in
// order, whatever the reader skips or jumps back to; a damaged hunk is never
// handed over; and no loader is ever called on two threads at once.
TEST(ChdReadAhead, HandsOverTheHunksAskedForInOrder)
{
    constexpr uint32_t kBytes = 8, kCount = 300, kDamaged = 77;
    auto fill = [](uint32_t hunk, uint8_t* out)
    {
        for (uint32_t i = 0; i < kBytes; ++i) out[i] = uint8_t(hunk * 7 + i);
    };
    std::atomic<bool> overlapped{false};
    std::atomic<uint32_t> loads{0};
    std::vector<std::unique_ptr<std::atomic<bool>>> busy;
    std::vector<ChdHunkLoader> loaders;
    for (int i = 0; i < 3; ++i)
    {
        busy.push_back(std::make_unique<std::atomic<bool>>(false));
        std::atomic<bool>* mine = busy.back().get();
        loaders.push_back(
            [&, mine](uint32_t hunk, uint8_t* out)
            {
                if (mine->exchange(true)) overlapped = true;
                ++loads;
                fill(hunk, out);
                mine->store(false);
                return hunk != kDamaged;
            });
    }
    ChdReadAhead ahead(std::move(loaders), kBytes, kCount);
    std::vector<uint8_t> out(kBytes * 16), expected(kBytes);
    auto check = [&](uint32_t hunk, uint32_t most)
    {
        uint32_t got = ahead.take(hunk, out.data(), most);
        EXPECT_LE(got, most);
        for (uint32_t i = 0; i < got; ++i)
        {
            EXPECT_NE(hunk + i, kDamaged);
            fill(hunk + i, expected.data());
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin() + i * kBytes)) << hunk + i;
        }
        return got;
    };
    // In order, taking what is ready each time, across the damaged hunk.
    for (uint32_t hunk = 0; hunk < kCount;)
    {
        uint32_t got = check(hunk, 16);
        if (hunk == kDamaged)
            EXPECT_EQ(got, 0u);
        else
            ASSERT_GE(got, 1u) << hunk;
        hunk += std::max(got, 1u);
    }
    // Skipping ahead, jumping back, past the end.
    const uint32_t jumps[] = {250, 10, 11, 12, 40, 5, 299, 0, kDamaged - 1};
    for (uint32_t hunk : jumps) EXPECT_GE(check(hunk, 4), 1u) << hunk;
    EXPECT_EQ(check(kDamaged, 4), 0u);
    EXPECT_EQ(ahead.take(kCount, out.data(), 4), 0u);
    EXPECT_FALSE(overlapped);
    EXPECT_GE(loads.load(), kCount);
}

// The CHD with its bytes changed where `patch` says.
fs::path patched(const fs::path& from, const fs::path& to, const std::function<void(Bytes&)>& patch)
{
    Bytes b = readBytes(from);
    patch(b);
    writeBytes(to, b);
    return to;
}

// The track metadata's frame count grown by 2^32, in the room of the text
// after it (its pregap), so that the entry keeps its length.
void beyondAnInt(Bytes& b)
{
    const std::string key = "FRAMES:";
    auto at = std::search(b.begin(), b.end(), key.begin(), key.end());
    ASSERT_NE(at, b.end());
    auto digits = at + key.size(), end = digits;
    while (end != b.end() && *end >= '0' && *end <= '9') ++end;
    const std::string pregap = " PREGAP:0";
    ASSERT_TRUE(std::equal(pregap.begin(), pregap.end(), end));
    std::string grown = std::to_string((uint64_t(1) << 32) + std::stoull(std::string(digits, end)));
    std::string text = grown + std::string(size_t(end - digits) + pregap.size() - grown.size(), ' ');
    ASSERT_EQ(text.size(), size_t(end - digits) + pregap.size());
    std::copy(text.begin(), text.end(), digits);
}

void putBe(Bytes& b, size_t at, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) b[at + i] = uint8_t(v >> (8 * (bytes - 1 - i)));
}

uint64_t getBe(const Bytes& b, size_t at, int bytes)
{
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | b[at + i];
    return v;
}

TEST_F(Chd, UnusableImagesSayWhy)
{
    const fs::path good = *dir / "psx.chd";
    const Bytes bytes = readBytes(good);
    const std::string damaged = "The CHD image is damaged or cut short.";

    ASSERT_EQ(0, runCommand("head -c 1048576 /dev/zero > " + q(*dir / "zero.img")));
    ASSERT_EQ(0, runCommand("chdman createhd -i " + q(*dir / "zero.img") + " -o " + q(*dir / "disk.chd") +
                            " -chs 32,16,4 >/dev/null 2>&1"));
    ASSERT_EQ(0, runCommand("chdman createcd -i " + q(*dir / "psx.cue") + " -o " + q(*dir / "child.chd") +
                            " -op " + q(good) + " >/dev/null 2>&1"));
    const uint64_t mapOffset = getBe(bytes, 40, 8);

    struct Case
    {
        fs::path image;
        std::string message;
    } const cases[] = {
        {patched(good, *dir / "cut.chd", [](Bytes& b) { b.resize(b.size() / 2); }), damaged},
        {patched(good, *dir / "header.chd", [](Bytes& b) { b.resize(100); }), damaged},
        {*dir / "disk.chd", "Not a CD image."},
        {*dir / "child.chd", "This CHD needs its parent image, which was not found."},
        {patched(good, *dir / "v4.chd", [](Bytes& b) { b[15] = 4; }),
         "This CHD is of version 4; only version 5 is read (chdman copy converts it)."},
        // Numbers that would have libchdr allocate far more than the file holds.
        {patched(good, *dir / "hunk.chd", [](Bytes& b) { putBe(b, 56, 2448 * 100000, 4); }), damaged},
        {patched(good, *dir / "logical.chd", [](Bytes& b) { putBe(b, 32, uint64_t(1) << 50, 8); }), damaged},
        {patched(good, *dir / "map.chd", [&](Bytes& b) { putBe(b, mapOffset, 0xFFFFFF00, 4); }), damaged},
        {patched(good, *dir / "mapat.chd", [](Bytes& b) { putBe(b, 40, uint64_t(1) << 40, 8); }), damaged},
        {patched(good, *dir / "unit.chd", [](Bytes& b) { putBe(b, 60, 512, 4); }), "Not a CD image."},
        // A map whose checksum fails.
        {patched(good, *dir / "mapcrc.chd", [&](Bytes& b) { b[mapOffset + 10] ^= 1; }), damaged},
        // Sixteen codes of two bits open the map: more than two bits can tell.
        {patched(good, *dir / "maptree.chd",
                 [&](Bytes& b) { std::fill_n(b.begin() + mapOffset + 16, 8, uint8_t(0x22)); }),
         damaged},
        // A track of 2^32 frames more than its own, which a reader that cuts
        // the number to an int takes for the track itself.
        {patched(good, *dir / "frames.chd", beyondAnInt), damaged},
        {patched(good, *dir / "codec.chd", [](Bytes& b) { putBe(b, 16, CHD_CODEC_ZLIB, 4); }),
         "This CHD is compressed with a codec the launcher cannot read."},
        // libchdr would free the state of a codec named twice twice.
        {patched(good, *dir / "twice.chd", [](Bytes& b) { putBe(b, 20, CHD_CODEC_CD_LZMA, 4); }), damaged},
    };
    for (const Case& c : cases)
    {
        int status = 0;
        std::string err;
        tool("ls " + q(c.image), &status, &err);
        EXPECT_EQ(status, 1) << c.image;
        EXPECT_EQ(err, "quillmere ls: " + c.image.string() + ": " + c.message + "\n");

        Disc disc(c.image);
        EXPECT_EQ(disc.sectorSize, 0u) << c.image;
        EXPECT_EQ(disc.error, c.message) << c.image;
        EXPECT_FALSE(Launcher_CheckSource(GameSourceKind::Chd, c.image.c_str())) << c.image;
    }

    // The name does not decide: an ISO named .chd is an ISO.
    fs::copy_file(*dir / "pc.iso", *dir / "iso.chd", fs::copy_options::overwrite_existing);
    int status = 0;
    tool("ls " + q(*dir / "iso.chd"), &status);
    EXPECT_EQ(status, 0);

    EXPECT_EQ(Launcher_DiscImageKind("/d/Game.CHD"), GameSourceKind::Chd);
    EXPECT_TRUE(Launcher_CheckSource(GameSourceKind::Chd, (*dir / "psx.chd").c_str()));
    EXPECT_TRUE(Launcher_CheckSource(GameSourceKind::Chd, (*dir / "pc.chd").c_str()));
    EXPECT_FALSE(Launcher_CheckSource(GameSourceKind::Chd, (*dir / "missing.chd").c_str()));
    EXPECT_FALSE(Launcher_CheckSource(GameSourceKind::Chd, dir->path.c_str()));
    EXPECT_STREQ(Launcher_SourceKindName(GameSourceKind::Chd), "CHD image");
}

// Map entries libchdr decodes as they are and would act on: a compressed
// hunk longer than its buffer of one hunk, a copy of a hunk not yet read or
// of another copy (a loop). A real map comes through chdman's encoding and
// its checksum, so these are tried on the decoded table itself.
TEST(ChdMap, RefusesEntriesLibchdrWouldActOn)
{
    constexpr uint32_t kHunk = 8 * 2448;
    enum : uint8_t
    {
        Lzma = 0,
        Deflate = 1,
        Uncompressed = 4,
        Self = 5,
        Parent = 6,
    };
    struct Entry
    {
        uint8_t type;
        uint32_t length; // compressed bytes
        uint64_t offset; // in the file; for a copy, the hunk copied
    };
    auto map = [](std::vector<Entry> entries)
    {
        Bytes m(entries.size() * 12);
        for (size_t i = 0; i < entries.size(); ++i)
        {
            uint8_t* e = m.data() + i * 12;
            e[0] = entries[i].type;
            for (int k = 0; k < 3; ++k) e[1 + k] = uint8_t(entries[i].length >> (16 - 8 * k));
            for (int k = 0; k < 6; ++k) e[4 + k] = uint8_t(entries[i].offset >> (40 - 8 * k));
        }
        return m;
    };
    struct Case
    {
        const char* what;
        std::vector<Entry> entries;
        bool sound;
    } const cases[] = {
        {"data, a copy of it, a parent's",
         {{Lzma, 900, 100}, {Deflate, kHunk, 1000}, {Self, 0, 0}, {Parent, 0, 7}},
         true},
        {"a copy of the hunk just before", {{Uncompressed, kHunk, 100}, {Self, 0, 0}}, true},
        {"a hunk one byte longer than a hunk", {{Lzma, kHunk + 1, 100}}, false},
        {"the longest length a map can give", {{Deflate, 0xFFFFFF, 100}}, false},
        {"a copy of itself", {{Lzma, 900, 100}, {Self, 0, 1}}, false},
        {"a copy of a later hunk", {{Self, 0, 1}, {Lzma, 900, 100}}, false},
        {"a copy far past the map", {{Lzma, 900, 100}, {Self, 0, uint64_t(1) << 47}}, false},
        {"a copy of a copy", {{Lzma, 900, 100}, {Self, 0, 0}, {Self, 0, 1}}, false},
    };
    for (const Case& c : cases)
    {
        const Bytes m = map(c.entries);
        EXPECT_EQ(chdMapSound(m.data(), c.entries.size(), kHunk), c.sound) << c.what;
    }
}

TEST_F(Chd, AHunkThatCannotBeReadNamesItsSector)
{
    // The hunk that holds the 80th sector of the music, found in the map.
    Disc sample(*dir / "psx.bin");
    uint32_t music = 0;
    for (const IsoFile& f : listFiles(sample))
        if (f.path == "XA/MUSICS.XA") music = f.lba;
    ASSERT_GT(music, 0u);
    const uint32_t hunk = (music + 80) / 8, first = hunk * 8;

    chd_file* chd = nullptr;
    ASSERT_EQ(chd_open((*dir / "psx.chd").c_str(), CHD_OPEN_READ, nullptr, &chd), CHDERR_NONE);
    const chd_header* header = chd_get_header(chd);
    ASSERT_EQ(header->hunkbytes, 8u * 2448);
    const uint8_t* entry = header->rawmap + 12 * hunk;
    ASSERT_LE(entry[0], 3) << "a compressed hunk";
    ASSERT_TRUE(header->compression[entry[0]] == CHD_CODEC_CD_LZMA ||
                header->compression[entry[0]] == CHD_CODEC_CD_ZLIB);
    const uint64_t length = uint64_t(entry[1]) << 16 | uint64_t(entry[2]) << 8 | entry[3];
    uint64_t offset = 0;
    for (int i = 4; i < 10; ++i) offset = offset << 8 | entry[i];
    chd_close(chd);

    const std::string message = "The disc image is damaged at sector " + std::to_string(first) + ".";
    // A byte of its data changed; the length its head gives for the sector
    // data made longer than the hunk.
    const std::pair<const char*, std::function<void(Bytes&)>> damages[] = {
        {"badhunk.chd", [&](Bytes& b) { b[offset + length / 2] ^= 0x10; }},
        {"badhead.chd", [&](Bytes& b) { b[offset + 1] = b[offset + 2] = 0xFF; }},
    };
    for (const auto& [name, damage] : damages)
    {
        const fs::path bad = patched(*dir / "psx.chd", *dir / name, damage);
        int status = 0;
        std::string err;
        tool("install " + q(bad) + " " + q(*dir / (std::string(name) + "-install")), &status, &err);
        EXPECT_EQ(status, 1) << name;
        EXPECT_THAT(err, HasSubstr("Failed: Read error in XA/MUSICS.XA. " + message + "\n")) << name;

        std::string out = tool("verify " + q(bad), &status);
        EXPECT_EQ(status, 1) << name;
        EXPECT_THAT(
            out, testing::EndsWith("\nsectors " + std::to_string(first) + "-" + std::to_string(first + 7) +
                                   ": unreadable (XA/MUSICS.XA)\nThe dump is damaged: 8 sectors in 1 run.\n"))
            << name;

        Disc disc(bad);
        uint8_t sector[kSectorRaw];
        EXPECT_TRUE(readRawSector(disc, first - 1, sector)) << name;
        EXPECT_FALSE(readRawSector(disc, first + 3, sector)) << name;
        EXPECT_EQ(disc.damage, message) << name;
    }
}

} // namespace
