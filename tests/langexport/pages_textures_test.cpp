// Lettered textures of a pack: pictures found at the known release's places
// are written under that release's hashes, pieces of a sign as one picture.
#include "pages_fixture.h"

#include "sample/sample_pages.h"
#include "langexport/langexport.h"
#include "langexport/langexport_pictures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
