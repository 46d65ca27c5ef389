// Whole packs held byte for byte against the packs the export wrote when the
// digests below were taken: every language of the sample discs, of games
// installed from them with page files in each release's layout, and of a game
// with many levels of large page files as the benchmark's. How the export
// gets there (which pictures it looks at, how many threads it uses) may
// change; what it writes may not.
#include "export_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
CommandResult tool(const std::string& args)
{
    return runCommand(quoted(fs::path(toolPath())) + " " + args);
}

// SHA-256 over every file of the tree (path, size and bytes, in path order),
// by python3, so that a fault in our own reading cannot hide one in writing.
std::string treeDigest(const fs::path& root)
{
    const char* script = "import hashlib, os, sys\n"
                         "root = sys.argv[1]\n"
                         "h = hashlib.sha256()\n"
                         "files = sorted(os.path.relpath(os.path.join(d, f), root)\n"
                         "               for d, _, names in os.walk(root) for f in names)\n"
                         "for f in files:\n"
                         "    data = open(os.path.join(root, f), 'rb').read()\n"
                         "    h.update(f.encode() + b'\\0' + str(len(data)).encode() + b'\\0' + data)\n"
                         "print(h.hexdigest()[:16], len(files))\n";
    fs::path file = root.parent_path() / (root.filename().string() + ".py");
    put(file, script);
    CommandResult r = runCommand("python3 " + quoted(file) + " " + quoted(root));
    fs::remove(file);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out.substr(0, r.out.find('\n'));
}

void le16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void le32(std::vector<uint8_t>& out, uint32_t v)
{
    le16(out, v & 0xFFFF);
    le16(out, v >> 16);
}

// A page file of the benchmark's game: PC layout, `pages` pages of 256 x 256
// in format 1555 with random pixels, eight pictures of `width` x `height` on
// each, one slot per picture, no records.
std::vector<uint8_t> benchPages(uint32_t seed, uint32_t pages, uint32_t width, uint32_t height)
{
    const uint32_t per = 8, count = pages * per, directory = 24;
    const uint32_t slots = directory + 22, table = slots + 2 * count, records = table + 10 * count;
    std::vector<uint8_t> out = {'V', 'D', 'X', '7'};
    out.resize(20, 0);
    le32(out, directory);
    for (uint32_t v : {count, count, pages}) le16(out, v);
    for (uint32_t v : {slots, table, records + 4, records}) le32(out, v);
    for (uint32_t i = 0; i < count; ++i) le16(out, i);
    for (uint32_t p = 0; p < pages; ++p)
        for (uint32_t i = 0; i < per; ++i)
            for (uint32_t v : {(i % 2) * width, width, (i / 2) * height, height, p}) le16(out, v);
    le32(out, 0);
    for (uint32_t p = 0; p < pages; ++p)
    {
        for (uint32_t v : {0u, 256u, 0u, 256u, 1u}) le16(out, v);
        std::vector<uint8_t> pixels = randomBytes(256 * 256 * 2, seed * 100 + p);
        out.insert(out.end(), pixels.begin(), pixels.end());
    }
    return out;
}

struct Source
{
    const char* name;
    const char* digests[7]; // of the packs of languages 0 to 6
};

// Digests of the packs with textures and voices, as "<sha256 prefix> <file count>".
const Source kSources[] = {
    {"psx.cue",
     {"de6103fae6bb7c58 15", "09590979dc2d070b 15", "1522aadf7d445e5f 15", "7c1a3ae08382756d 15",
      "f6b39cdd8a961739 15", "89b5509beb69ddbb 15", "28356944c9c31be4 15"}},
    {"pc.iso",
     {"2109b22960648386 25", "c86490484cf7c36e 25", "9524ccad0f525443 25", "6bc3ccf787b7614a 25",
      "ca766f5c2c1ddcfa 23", "82bef6659386972e 23", "6bb1312de3fd98fa 23"}},
    {"psx-game",
     {"4148fcccd14376f7 16", "ed81969b012d4480 16", "35d217dac9b11cf4 16", "24a7e45d5d1e7920 16",
      "f6b39cdd8a961739 15", "89b5509beb69ddbb 15", "28356944c9c31be4 15"}},
    {"pc-game",
     {"2109b22960648386 25", "c86490484cf7c36e 25", "9524ccad0f525443 25", "6bc3ccf787b7614a 25",
      "ca766f5c2c1ddcfa 23", "82bef6659386972e 23", "6bb1312de3fd98fa 23"}},
    {"bench-game",
     {"abf43ae9d915f093 31", "9febc1b7f11f4395 31", "1779f4ac22b1f69d 31", "3022c2239b0ec1e3 31",
      "32a1b2a3449c8979 29", "120569da3267c35c 29", "62d1ac53fa5adb82 29"}},
};
} // namespace

TEST(ExportPacks, EveryLanguageOfTheSampleGamesAsBefore)
{
    TempDir dir;
    ASSERT_EQ(tool("sample-disc " + quoted(dir.path / "psx.cue")).status, 0);
    ASSERT_EQ(tool("sample-disc --pc " + quoted(dir.path / "pc.iso")).status, 0);
    for (const char* game : {"psx-game", "pc-game", "bench-game"})
    {
        const char* disc = std::strcmp(game, "psx-game") == 0 ? "psx.cue" : "pc.iso";
        CommandResult r = tool("install " + quoted(dir.path / disc) + " " + quoted(dir.path / game));
        ASSERT_EQ(r.status, 0) << r.err;
    }
    useSamplePages(dir.path / "psx-game", true);
    useSamplePages(dir.path / "pc-game", false);
    useSamplePages(dir.path / "bench-game", false);
    // Levels of large page files beside the lettered ones: pictures of no
    // lettered size, and pictures of one (64 x 64) that carry no known hash.
    fs::path levels = dir.path / "bench-game/Levels";
    std::string text = slurp(levels / "Lvl-01/Lvl-01.MLT");
    ASSERT_FALSE(text.empty());
    for (uint32_t n = 4; n <= 9; ++n)
    {
        std::string name = "Lvl-0" + std::to_string(n);
        put(levels / name / (name + ".mlt"), text);
        writeBytes(levels / name / (name + ".dav"),
                   n % 2 ? benchPages(n, 24, 128, 64) : benchPages(n, 4, 64, 64));
    }

    std::string got;
    bool same = true;
    for (const Source& source : kSources)
    {
        got += std::string("    {\"") + source.name + "\", {";
        for (int language = 0; language < 7; ++language)
        {
            fs::path pack = dir.path / "packs" / (std::string(source.name) + "-" + std::to_string(language));
            CommandResult r = tool("export " + quoted(dir.path / source.name) + " " +
                                   std::to_string(language) + " " + quoted(pack));
            ASSERT_EQ(r.status, 0) << source.name << " " << language << ": " << r.err;
            std::string digest = treeDigest(pack);
            fs::remove_all(pack);
            const char* expected = source.digests[language];
            same = same && expected && digest == expected;
            got += std::string(language ? ", " : "") + "\"" + digest + "\"";
        }
        got += "}},\n";
    }
    EXPECT_TRUE(same) << "the packs' digests are now:\n" << got;
}
