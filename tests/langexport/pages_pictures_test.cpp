// Pictures of PC page files: decoding, colours, hashes, PNG files, and page
// files read through the export's source.
#include "pages_fixture.h"

#include "sample/sample_pages.h"
#include "langexport/langexport.h"
#include "langexport/langexport_pictures.h"
#include "langexport/langexport_psxdav.h"

#include <gtest/gtest.h>

#include <array>

using namespace pagetest;

namespace
{
// One page for pcFile: two x and two y bounds, the pixel format, and 16-bit pixels row by row;
// twoPages writes some bounds high before low, so width and height are the bounds' distances
// either way round.
struct PcPage
{
    uint16_t x0, x1, y0, y1, format;
    std::vector<uint16_t> pixels;
};

// A PC page file: header, directory at 24, picture table, pages.
std::string pcFile(const std::vector<std::array<uint16_t, 5>>& entries, const std::vector<PcPage>& pages)
{
    // The directory at 24 is 24 bytes (three u16, four u32, one u16), so the table starts at 48
    // and the first page right after its 10-byte entries.
    uint32_t table = 48, firstPage = table + 10 * uint32_t(entries.size());
    Bytes f;
    // Magic, 16 zero bytes, then the directory's offset at byte 20.
    f.text("VDX7").zeros(16).u32(24);
    f.u16(0).u16(uint16_t(entries.size())).u16(uint16_t(pages.size()));
    // After the zero, entry count and page count come 48, the table offset (directory + 10), the
    // first page's offset (directory + 14) and two zero fields.
    f.u32(48).u32(table).u32(firstPage).u32(0).u16(0);
    // Entry fields: x, width, y, height, page; 0xFFFF stands for -1 in the cases below.
    for (const auto& e : entries) f.u16(e[0]).u16(e[1]).u16(e[2]).u16(e[3]).u16(e[4]);
    for (const PcPage& p : pages)
    {
        f.u16(p.x0).u16(p.x1).u16(p.y0).u16(p.y1).u16(p.format);
        for (uint16_t v : p.pixels) f.u16(v);
    }
    return f.b;
}

std::string le(std::initializer_list<uint16_t> values)
{
    Bytes b;
    for (uint16_t v : values) b.u16(v);
    return b.b;
}

Picture picture(uint32_t width, uint32_t height, uint32_t format, std::initializer_list<uint16_t> pixels)
{
    Picture p;
    p.width = width;
    p.height = height;
    p.format = format;
    p.pixels = le(pixels);
    return p;
}

// Page 0: 256 x 2 written with x0 > x1, pixel value = its index. Page 1:
// 3 x 3 in 4444, written with y0 > y1.
std::vector<PcPage> twoPages()
{
    // The small page's pixels carry a full top nibble, 0xF000 to 0xF008, so they read back
    // unchanged in order.
    PcPage wide{256, 0, 0, 2, 1, {}}, small{0, 3, 3, 0, 2, {}};
    for (uint16_t i = 0; i < 512; ++i) wide.pixels.push_back(i);
    for (uint16_t i = 0; i < 9; ++i) small.pixels.push_back(uint16_t(0xF000 + i));
    return {wide, small};
}
} // namespace

TEST(PagePictures, CutsPicturesOutOfTheirPages)
{
    std::string file = pcFile(
        {
            {1, 2, 0, 2, 0},      // two columns of both rows of page 0
            {0, 0xFFFF, 0, 1, 0}, // width -1
            {255, 2, 0, 1, 0},    // one column past the page's width
            {0, 1, 0, 1, 2},      // page 2 of 2
            {0, 3, 0, 3, 1},      // the whole 4444 page
            {0xFFFF, 2, 0, 1, 0}, // x -1
            {0, 256, 1, 1, 0},    // the whole last row of page 0
            {0, 1, 2, 2, 1},      // one row too many
        },
        twoPages());
    // Three stale pictures are there beforehand; ReadPictures replaces them with exactly the
    // table's eight.
    std::vector<Picture> pictures(3);
    ASSERT_TRUE(ReadPictures(file, pictures));
    ASSERT_EQ(pictures.size(), 8u);

    EXPECT_EQ(pictures[0].width, 2u);
    EXPECT_EQ(pictures[0].height, 2u);
    EXPECT_EQ(pictures[0].format, 1u);
    // x 1, width 2 over both rows of the 256-wide page 0 gives pixel indices 1, 2, 256 + 1 and 256
    // + 2.
    EXPECT_EQ(pictures[0].pixels, le({1, 2, 257, 258}));
    // Entries that fall outside their page, or name a page past the last, still take their slot as
    // a zero picture with no pixels instead of failing the file.
    for (int empty : {1, 2, 3, 5, 7})
    {
        EXPECT_EQ(pictures[size_t(empty)].width, 0u) << empty;
        EXPECT_EQ(pictures[size_t(empty)].height, 0u) << empty;
        EXPECT_EQ(pictures[size_t(empty)].format, 0u) << empty;
        EXPECT_TRUE(pictures[size_t(empty)].pixels.empty()) << empty;
    }
    // A picture takes its page's format: 1 for page 0, 2 for page 1.
    EXPECT_EQ(pictures[4].format, 2u);
    EXPECT_EQ(pictures[4].pixels,
              le({0xF000, 0xF001, 0xF002, 0xF003, 0xF004, 0xF005, 0xF006, 0xF007, 0xF008}));
    ASSERT_EQ(pictures[6].width, 256u);
    // Row 1 of page 0 is pixels 256 to 511, 512 bytes, the last pixel starting at byte 510.
    EXPECT_EQ(pictures[6].pixels.substr(0, 4), le({256, 257}));
    EXPECT_EQ(pictures[6].pixels.substr(510), le({511}));
}

TEST(PagePictures, RefusesFilesThatDoNotHoldTogether)
{
    std::string good = pcFile({{0, 3, 0, 3, 1}}, twoPages());
    std::vector<Picture> check;
    ASSERT_TRUE(ReadPictures(good, check));

    std::string magic = good, directory = good, table = good, pageHeader = good;
    magic[3] = '8';
    // The directory offset is set 17 bytes before the end, too close for the directory's 24 bytes.
    directory.replace(20, 4, le({uint16_t(good.size() - 17), 0}));
    // The table offset is set 9 bytes before the end, one short of its single 10-byte entry.
    table.replace(24 + 10, 4, le({uint16_t(good.size() - 9), 0}));
    pageHeader.replace(24 + 4, 2, le({3})); // a third page, whose header is past the end
    struct Case
    {
        const char* name;
        std::string bytes;
    };
    // 23 bytes end one byte short of the directory offset at bytes 20 to 23.
    const Case cases[] = {
        {"23 bytes", good.substr(0, 23)},
        {"wrong magic", magic},
        {"directory past the end", directory},
        {"picture table past the end", table},
        {"last page one byte short", good.substr(0, good.size() - 1)},
        {"page header past the end", pageHeader},
    };
    for (const Case& c : cases)
    {
        // Two stale pictures beforehand; a refusal must leave the vector empty.
        std::vector<Picture> pictures(2);
        EXPECT_FALSE(ReadPictures(c.bytes, pictures)) << c.name;
        EXPECT_TRUE(pictures.empty()) << c.name;
    }
}

TEST(PagePictures, OneLargeAreaNamedThousandsOfTimesIsRefused)
{
    // 4000 entries naming the same 256 x 256 page: half a gigabyte of
    // pictures out of 170 kilobytes.
    PcPage page{0, 256, 0, 256, 1, std::vector<uint16_t>(65536, 0x1234)};
    std::vector<std::array<uint16_t, 5>> entries(4000, std::array<uint16_t, 5>{0, 256, 0, 256, 0});
    std::vector<Picture> pictures;
    EXPECT_FALSE(ReadPictures(pcFile(entries, {page}), pictures));
    EXPECT_TRUE(pictures.empty());
    // Overlapping pictures as genuine files have them are fine.
    entries.resize(4);
    // Four copies, 4 x 128 KiB of pixels, are accepted.
    EXPECT_TRUE(ReadPictures(pcFile(entries, {page}), pictures));
    EXPECT_EQ(pictures.size(), 4u);
}

TEST(PagePictures, ColoursOfEachPixelLayout)
{
    struct Case
    {
        uint32_t format;
        uint16_t pixel;
        std::array<uint8_t, 4> rgba;
    };
    // As the expected values show, format 1 is 1555 with a set top bit giving alpha 0 (0x8000
    // clear, 0x7FFF opaque white), a 5-bit 1 widening to 8; format 2's top nibble is inverse
    // alpha, so 0x1234 gives 0x22, 0x33, 0x44 and 255 - 0x11 = 238; format 0 is 565, where 0x0821
    // gives 8, 4, 8.
    const Case cases[] = {
        {1, 0x8000, {0, 0, 0, 0}},         {1, 0x7FFF, {255, 255, 255, 255}}, {1, 0x0421, {8, 8, 8, 255}},
        {1, 0xFC00, {255, 0, 0, 0}},       {5, 0x001F, {0, 0, 255, 255}},     {2, 0xF000, {0, 0, 0, 0}},
        {2, 0x0FFF, {255, 255, 255, 255}}, {2, 0x1234, {34, 51, 68, 238}},    {10, 0x7F00, {255, 0, 0, 136}},
        {0, 0x07E0, {0, 255, 0, 255}},     {0, 0xF800, {255, 0, 0, 255}},     {0, 0x0821, {8, 4, 8, 255}},
        {3, 0x001F, {0, 0, 255, 255}},
    };
    for (const Case& c : cases)
    {
        // Filled with non-zero bytes so a channel left unwritten would show.
        std::array<uint8_t, 4> rgba = {1, 2, 3, 4};
        PictureRgba(picture(1, 1, c.format, {c.pixel}), rgba.data(), 1, 0, 0);
        EXPECT_EQ(rgba, c.rgba) << "format " << c.format << " pixel " << std::hex << c.pixel;
    }
}

TEST(PagePictures, DrawsAtItsPlaceInALargerBuffer)
{
    std::vector<uint8_t> rgba(4 * 3 * 4, 0xAB);
    // A stride of 4 pixels, drawn at (1, 1): picture pixel i lands at (1 + i % 2, 1 + i / 2), byte
    // 4 * (y * 4 + x) of the buffer.
    PictureRgba(picture(2, 2, 1, {0x7FFF, 0x8000, 0x001F, 0x03E0}), rgba.data(), 4, 1, 1);
    std::vector<uint8_t> expected(rgba.size(), 0xAB);
    auto set = [&](int x, int y, std::array<uint8_t, 4> v)
    { std::copy(v.begin(), v.end(), expected.begin() + 4 * (y * 4 + x)); };
    set(1, 1, {255, 255, 255, 255});
    set(2, 1, {0, 0, 0, 0});
    set(1, 2, {0, 0, 255, 255});
    set(2, 2, {0, 255, 0, 255});
    EXPECT_EQ(rgba, expected);
    // A zero picture leaves every byte of the buffer untouched.
    PictureRgba(Picture{}, rgba.data(), 4, 0, 0); // nothing to draw
    EXPECT_EQ(rgba, expected);
}

TEST(PagePictures, HashNamesAPictureByLayoutSizeAndPixels)
{
    Picture wide;
    wide.width = 300;
    wide.height = 2;
    wide.format = 2;
    // 1200 bytes make 300 x 2 pixels of 2 bytes; 300 needs both bytes of the width.
    for (int i = 0; i < 1200; ++i) wide.pixels.push_back(char(i % 251));
    struct Case
    {
        const char* name;
        Picture picture;
        uint64_t hash;
    };
    const Case cases[] = {
        {"1 x 1 565", picture(1, 1, 0, {0}), 0x3aef61ea1ecb60ffull},
        {"2 x 1 1555", picture(2, 1, 1, {0x8000, 0x7FFF}), 0xc32da42408dd979dull},
        {"format 5 hashes as its layout, 1555", picture(2, 1, 5, {0x8000, 0x7FFF}), 0xc32da42408dd979dull},
        {"300 x 2: both bytes of the width", wide, 0xdb7d49a252942ff0ull},
        {"no picture", Picture{}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(PictureHash(c.picture), c.hash) << c.name;
}

TEST(PagePictures, PngFilesHoldThePicturesPixels)
{
    Scratch dir;
    Picture p = picture(3, 2, 1, {0x7C00, 0x8000, 0x03E0, 0x001F, 0x0421, 0x7FFF});
    fs::path png = dir.path / "p.png";
    ASSERT_TRUE(WritePicturePng(p, png));
    EXPECT_TRUE(pngcheckAccepts(png));
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba = pythonPngRgba(png, width, height);
    EXPECT_EQ(width, 3u);
    EXPECT_EQ(height, 2u);
    // The six 1555 pixels in row order, decoded by the independent reader.
    std::vector<uint8_t> expected = {255, 0, 0,   255, 0, 0, 0, 0,   0,   255, 0,   255,
                                     0,   0, 255, 255, 8, 8, 8, 255, 255, 255, 255, 255};
    EXPECT_EQ(rgba, expected);

    // Nothing is written for a zero picture or a zero width, and a missing parent folder makes the
    // save fail.
    EXPECT_FALSE(WritePicturePng(Picture{}, dir.path / "none.png"));
    EXPECT_FALSE(SaveRgbaPng(expected.data(), 0, 2, dir.path / "zero.png"));
    EXPECT_FALSE(SaveRgbaPng(expected.data(), 3, 2, dir.path / "missing" / "folder.png"));
    EXPECT_FALSE(fs::exists(dir.path / "none.png"));
    EXPECT_FALSE(fs::exists(dir.path / "zero.png"));
}

TEST(PagePictures, PageFilesReadThroughTheSourceComeInPcLayout)
{
    Scratch dir;
    std::string psx = bytesOf(samplePagesPsx("LEV00")), pc = bytesOf(samplePagesPc("Lvl-01"));
    // Folders and files are written in upper case; the junk file is three bytes only.
    writeAll(dir.path / "LEVELS" / "LEV00" / "LEV00.DAV", psx);
    writeAll(dir.path / "LEVELS" / "LVL-01" / "LVL-01.DAV", pc);
    writeAll(dir.path / "LEVELS" / "JUNK" / "JUNK.DAV", "VDX");
    char error[1024] = "";
    ASSERT_TRUE(Export_OpenSource(dir.path.c_str(), error, sizeof error)) << error;

    PageData data, again;
    bool flag = false;
    // The letter case of the path is repaired on the way.
    ASSERT_TRUE(ReadPageFile((dir.path / "Levels" / "lev00" / "lev00.dav").string(), data, flag));
    // The flag is set for a file converted from the PlayStation layout and clear for a PC file.
    EXPECT_TRUE(flag);
    size_t size = 0;
    std::unique_ptr<uint8_t[]> converted = ExportPsxDav_ToVdx7(psx.data(), psx.size(), size);
    ASSERT_TRUE(converted);
    EXPECT_EQ(*data, std::string(reinterpret_cast<const char*>(converted.get()), size));
    // Read again, the converted file is the one already held, not a copy.
    ASSERT_TRUE(ReadPageFile((dir.path / "LEVELS" / "LEV00" / "LEV00.DAV").string(), again, flag));
    EXPECT_EQ(again.get(), data.get());

    ASSERT_TRUE(ReadPageFile((dir.path / "LEVELS" / "LVL-01" / "LVL-01.DAV").string(), data, flag));
    EXPECT_FALSE(flag);
    EXPECT_EQ(*data, pc);
    EXPECT_FALSE(ReadPageFile((dir.path / "LEVELS" / "JUNK" / "JUNK.DAV").string(), data, flag));
    // A file that is not a page file, or one that does not exist, is not read.
    EXPECT_FALSE(ReadPageFile((dir.path / "LEVELS" / "NONE.DAV").string(), data, flag));
}
