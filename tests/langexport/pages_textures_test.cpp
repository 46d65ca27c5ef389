// Lettered textures of a pack: pictures found at the known release's places
// are written under that release's hashes, pieces of a sign as one picture.
#include "pages_fixture.h"

#include "sample/sample_pages.h"
#include "langexport/langexport.h"
#include "langexport/langexport_pictures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace pagetest;
using testing::HasSubstr;

namespace
{
std::set<std::string> filesIn(const fs::path& dir)
{
    std::set<std::string> names;
    for (const auto& item : fs::directory_iterator(dir)) names.insert(item.path().filename().string());
    return names;
}

void openSource(const fs::path& dir)
{
    char error[1024] = "";
    ASSERT_TRUE(Export_OpenSource(dir.c_str(), error, sizeof error)) << error;
}

std::vector<Picture> picturesOf(const std::vector<uint8_t>& file)
{
    std::vector<Picture> pictures;
    EXPECT_TRUE(ReadPictures(bytesOf(file), pictures));
    return pictures;
}

std::vector<uint8_t> rgbaOf(const Picture& p)
{
    std::vector<uint8_t> rgba(size_t(p.width) * p.height * 4, 0);
    PictureRgba(p, rgba.data(), p.width, 0, 0);
    return rgba;
}

// The picture-table entry of picture `i` of a PC page file made by
// samplePagesPc, for editing.
size_t entryOffset(const std::vector<uint8_t>& file, uint32_t i)
{
    uint32_t dir = file[20] | file[21] << 8;
    uint32_t table = file[dir + 10] | file[dir + 11] << 8 | file[dir + 12] << 16;
    return table + 10 * i;
}
} // namespace

TEST(PageTextures, AnotherEditionsLetteringIsWrittenUnderTheKnownHashes)
{
    Scratch dir;
    std::vector<uint8_t> lvl00 = samplePagesPc("Lvl-00");
    writeAll(dir.path / "Levels" / "Lvl-00" / "Lvl-00.DAV", bytesOf(lvl00));
    writeAll(dir.path / "Levels" / "Wheel" / "wheel.DAV", bytesOf(samplePagesPc("Wheel")));
    writeAll(dir.path / "Levels" / "Lvl-01" / "Lvl-01.DAV", bytesOf(samplePagesPc("Lvl-01")));
    writeAll(dir.path / "Levels" / "Lvl-01" / "notes.txt", "not a page file");
    openSource(dir.path);

    LogLines log;
    std::string message;
    fs::path out = dir.path / "pack" / "textures";
    ASSERT_TRUE(WriteTextures(out, message)) << message;
    std::set<std::string> expected = {
        "acme-training-zone.png", "acme-studio.png",      "d1027bc32016d66c.png", "7220593257eb60e6.png",
        "05a390a3625ed313.png",   "6c7c26f57a7117cf.png", "5f5aa4be91ef35a4.png", "f3828d571f050d4c.png",
    };
    EXPECT_EQ(filesIn(out), expected);
    // One line per place, except the hash both levels letter at their
    // places: the level listed first gives it.
    EXPECT_EQ(log.lines.size(), 12u);
    EXPECT_THAT(log.lines, testing::Contains("Export: Lvl-00 picture 18 re-lettered (as the PC PAL release's "
                                             "d1027bc32016d66c)"));
    EXPECT_THAT(log.lines, testing::Contains("Export: Wheel picture 129 re-lettered (as the PC PAL release's "
                                             "f3828d571f050d4c)"));

    std::vector<Picture> pictures = picturesOf(lvl00);
    uint32_t width = 0, height = 0;
    EXPECT_EQ(pythonPngRgba(out / "d1027bc32016d66c.png", width, height), rgbaOf(pictures[18]));
    // The sign is its four pieces side by side.
    std::vector<uint8_t> sign = pythonPngRgba(out / "acme-training-zone.png", width, height);
    ASSERT_EQ(width, 256u);
    ASSERT_EQ(height, 64u);
    std::vector<uint8_t> joined(256 * 64 * 4, 0);
    for (uint32_t k = 0; k < 4; ++k) PictureRgba(pictures[224 + k], joined.data(), 256, 64 * k, 0);
    EXPECT_EQ(sign, joined);
    EXPECT_TRUE(pngcheckAccepts(out / "acme-studio.png"));
}

TEST(PageTextures, FilesOfNoKnownEditionContributeNothing)
{
    std::vector<uint8_t> lvl00 = samplePagesPc("Lvl-00");
    std::vector<uint8_t> narrower = lvl00;
    narrower[entryOffset(lvl00, 18) + 2] = 31; // picture 18 is 31 x 16, not 32 x 16
    struct Case
    {
        const char* name;
        fs::path file;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"a place of another size", fs::path("Lvl-00") / "Lvl-00.DAV", narrower},
        {"another level's folder", fs::path("Lvl-01") / "Lvl-00.DAV", lvl00},
        {"another picture count", fs::path("Wheel") / "wheel.dav", samplePagesPc("Lvl-00")},
        {"the PlayStation layout", fs::path("LEV00") / "LEV00.DAV", samplePagesPsx("LEV00")},
    };
    for (const Case& c : cases)
    {
        Scratch dir;
        writeAll(dir.path / "Levels" / c.file, bytesOf(c.bytes));
        openSource(dir.path);
        LogLines log;
        std::string message;
        ASSERT_TRUE(WriteTextures(dir.path / "textures", message)) << c.name << ": " << message;
        EXPECT_TRUE(filesIn(dir.path / "textures").empty()) << c.name;
        // Nothing is said about textures; a PlayStation file is converted
        // first, and its converter's summary line comes only when this
        // process has not converted the same bytes before.
        for (const std::string& line : log.lines)
            EXPECT_TRUE(line.starts_with("PsxDav: ")) << c.name << ": " << line;
    }
}

TEST(PageTextures, Failures)
{
    Scratch dir;
    writeAll(dir.path / "Levels" / "Lvl-02" / "Lvl-02.Dav", "VDX7 but nothing else");
    openSource(dir.path);
    std::string message;
    EXPECT_FALSE(WriteTextures(dir.path / "textures", message));
    EXPECT_EQ(message, "Cannot read the pictures of " +
                           (dir.path / "Levels" / "Lvl-02" / "Lvl-02.Dav").string() + ".");
    EXPECT_FALSE(fs::exists(dir.path / "textures"));

    fs::remove(dir.path / "Levels" / "Lvl-02" / "Lvl-02.Dav");
    writeAll(dir.path / "blocked", "a file where the folder should go");
    message.clear();
    EXPECT_FALSE(WriteTextures(dir.path / "blocked" / "textures", message));
    EXPECT_THAT(message,
                testing::StartsWith("Cannot make " + (dir.path / "blocked" / "textures").string() + ": "));
    EXPECT_THAT(message, testing::EndsWith("."));
}

namespace
{
// A PC page file whose table names one 256 x 256 area `count` times: small on
// disc, but its pictures would take far more memory than a page file may.
std::string overlappingPages(uint32_t count)
{
    const uint32_t directory = 24, slots = directory + 22, table = slots, records = table + 10 * count;
    Bytes b;
    b.text("VDX7").zeros(16).u32(directory);
    b.u16(0).u16(uint16_t(count)).u16(1).u32(slots).u32(table).u32(records + 4).u32(records);
    for (uint32_t i = 0; i < count; ++i) b.u16(0).u16(256).u16(0).u16(256).u16(0);
    b.u32(0).u16(0).u16(256).u16(0).u16(256).u16(1).zeros(256 * 256 * 2);
    return b.b;
}

// The offset of the top-left pixel of picture `picture` of a PC page file
// made by samplePagesPc.
size_t firstPixel(const std::vector<uint8_t>& f, uint32_t picture)
{
    auto u16 = [&](size_t at) { return size_t(f[at] | f[at + 1] << 8); };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    size_t directory = u32(20), entry = u32(directory + 10) + 10 * size_t(picture);
    size_t x = u16(entry), y = u16(entry + 4), page = u16(entry + 8), at = u32(directory + 14);
    for (size_t p = 0; p < page; ++p) at += 10 + 2 * (u16(at + 2) - u16(at)) * (u16(at + 6) - u16(at + 4));
    return at + 10 + 2 * (y * (u16(at + 2) - u16(at)) + x);
}

// The page files of the textures folder's levels in the order the export
// lists them.
std::vector<fs::path> pageFilesInOrder(const fs::path& game)
{
    std::vector<fs::path> files;
    std::vector<Entry> levels, items;
    EXPECT_TRUE(ListFolder((game / "Levels").string(), levels));
    for (const Entry& level : levels)
        if (level.isDir && ListFolder(level.path, items))
            for (const Entry& item : items)
                if (item.name.ends_with(".dav")) files.push_back(item.path);
    return files;
}
} // namespace

// The page files are read side by side; what the export makes of them must
// still be what reading them one after the other in listing order makes.
TEST(PageTextures, FilesReadSideBySideCountInListingOrder)
{
    Scratch dir;
    std::vector<uint8_t> lvl00 = samplePagesPc("Lvl-00"), wheel = samplePagesPc("Wheel");
    wheel[firstPixel(wheel, 3)] ^= 0x1F; // the two levels' pictures differ
    writeAll(dir.path / "Levels" / "Lvl-00" / "lvl-00.dav", bytesOf(lvl00));
    writeAll(dir.path / "Levels" / "Wheel" / "wheel.dav", bytesOf(wheel));
    for (int n = 1; n <= 12; ++n)
        writeAll(dir.path / "Levels" / ("Lvl-" + std::to_string(10 + n)) / "pages.dav",
                 bytesOf(samplePagesPc("Lvl-01")));
    openSource(dir.path);

    // Both levels letter 05a390a3625ed313 at a place of their own, with
    // pictures of their own: the one listed first gives it.
    Picture fromLvl00 = picturesOf(lvl00)[68], fromWheel = picturesOf(wheel)[3];
    ASSERT_NE(rgbaOf(fromLvl00), rgbaOf(fromWheel));
    std::vector<fs::path> order = pageFilesInOrder(dir.path);
    bool lvl00First = std::find_if(order.begin(), order.end(),
                                   [](const fs::path& p)
                                   { return p.filename() == "lvl-00.dav" || p.filename() == "wheel.dav"; })
                          ->filename() == "lvl-00.dav";
    for (int round = 0; round < 3; ++round)
    {
        fs::path out = dir.path / ("textures" + std::to_string(round));
        std::string message;
        ASSERT_TRUE(WriteTextures(out, message)) << message;
        uint32_t width = 0, height = 0;
        EXPECT_EQ(pythonPngRgba(out / "05a390a3625ed313.png", width, height),
                  rgbaOf(lvl00First ? fromLvl00 : fromWheel));
    }

    // Of several files that cannot be read, the first listed is named, and
    // only its log line is logged, as when the files after it are not read.
    for (const fs::path& file : order)
        if (file.filename() == "pages.dav") writeAll(file, overlappingPages(20000));
    order = pageFilesInOrder(dir.path);
    fs::path first = *std::find_if(order.begin(), order.end(),
                                   [](const fs::path& p) { return p.filename() == "pages.dav"; });
    LogLines log;
    std::string message;
    EXPECT_FALSE(WriteTextures(dir.path / "refused", message));
    EXPECT_EQ(message, "Cannot read the pictures of " + first.string() + ".");
    size_t refusals = 0, relettered = 0;
    for (const std::string& line : log.lines)
    {
        refusals += line.starts_with("Export: the pictures of a page file of ");
        relettered += line.find("re-lettered") != std::string::npos;
    }
    EXPECT_EQ(refusals, 1u);
    // Lvl-00 and Wheel are lettered when listed before the refused file.
    size_t before = 0;
    for (const fs::path& file : order)
    {
        if (file == first) break;
        before += file.filename() != "pages.dav";
    }
    EXPECT_EQ(relettered > 0, before > 0);
}
