// PlayStation page files to the PC layout: hand-built inputs, and the
// expected PC bytes laid out here field by field.
#include "pages_fixture.h"

#include "langexport/langexport_psxdav.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>

using pagetest::Bytes;
using pagetest::LogLines;
using testing::ElementsAre;

namespace
{
const uint32_t kMaterialTable = 68; // where PsxFile puts the material table

uint32_t materialAt(uint32_t m)
{
    return kMaterialTable + 6 * m;
}

struct PsxPage
{
    uint16_t width, height;
    std::vector<uint16_t> pixels; // shorter than width * height: zeros follow
};

// A PlayStation page file: header, materials, textures, colour tables, the
// page list and the record list, one after the other.
struct PsxFile
{
    std::vector<std::array<uint16_t, 2>> materials; // texture, colour table
    std::vector<std::array<uint16_t, 6>> textures;  // x, units, y, height, page, mode
    std::vector<std::array<uint16_t, 3>> cluts;     // x, y, page
    std::vector<PsxPage> pages;
    std::vector<std::pair<uint16_t, std::vector<uint32_t>>> records; // type, raw words

    std::string build() const
    {
        uint32_t textureTable = kMaterialTable + 6 * uint32_t(materials.size());
        uint32_t clutList = textureTable + 12 * uint32_t(textures.size());
        uint32_t pageList = clutList + 12 * uint32_t(cluts.size());
        uint32_t recordList = pageList + 4;
        for (const PsxPage& p : pages) recordList += 8 + 2u * p.width * p.height;
        Bytes f;
        f.text("abcd").text("V2.6").zeros(12);
        f.u16(uint16_t(materials.size())).u16(uint16_t(textures.size())).u16(uint16_t(cluts.size()));
        f.u16(uint16_t(pages.size())).u32(kMaterialTable).u32(textureTable).u32(clutList).u32(pageList);
        f.u32(recordList).text("----Section material");
        for (const auto& m : materials) f.u16(m[0]).u16(m[1]).u16(0xEEEE);
        for (const auto& t : textures) f.u16(t[0]).u16(t[1]).u16(t[2]).u16(t[3]).u16(t[4]).u16(t[5]);
        for (const auto& c : cluts) f.u16(c[0]).u16(0x5555).u16(c[1]).u16(0x5555).u16(c[2]).u16(0x5555);
        f.u32(0xAAAAAAAA);
        for (const PsxPage& p : pages)
        {
            f.u16(0x1111).u16(p.width).u16(0x2222).u16(p.height);
            for (uint32_t i = 0; i < uint32_t(p.width) * p.height; ++i)
                f.u16(i < p.pixels.size() ? p.pixels[i] : 0);
        }
        f.u32(uint32_t(records.size()));
        for (const auto& [type, words] : records)
        {
            f.u16(type).u16(uint16_t(words.size()));
            for (uint32_t w : words) f.u32(w);
        }
        return f.b;
    }
};

// One 256 x 256 page of the expected output.
struct OutPage
{
    uint16_t format;
    std::vector<uint16_t> pixels = std::vector<uint16_t>(65536, 0);
};

// The PC layout as the data model describes it, written independently of the
// converter.
std::string expectedPc(const std::vector<uint16_t>& slots,
                       const std::vector<std::array<uint16_t, 5>>& pictures,
                       const std::vector<std::pair<uint16_t, std::vector<uint16_t>>>& records,
                       const std::vector<OutPage>& pages)
{
    uint32_t table = (48 + 2 * uint32_t(slots.size()) + 3) / 4 * 4;
    uint32_t recordList = (table + 10 * uint32_t(pictures.size()) + 3) / 4 * 4;
    uint32_t firstPage = recordList + 4;
    for (const auto& r : records) firstPage += 4 + 4 * uint32_t(r.second.size());
    Bytes f;
    f.text("VDX7").u8(0x50).u8(0x53).u8(0x58).u8(0x43).text("CHEKCHEKCHEK").u32(24);
    f.u16(uint16_t(slots.size())).u16(uint16_t(pictures.size())).u16(uint16_t(pages.size()));
    f.u32(48).u32(table).u32(firstPage).u32(recordList).u16(0);
    for (uint16_t s : slots) f.u16(s);
    f.padTo4();
    for (const auto& p : pictures) f.u16(p[0]).u16(p[1]).u16(p[2]).u16(p[3]).u16(p[4]);
    f.padTo4();
    f.u32(uint32_t(records.size()));
    for (const auto& [type, materials] : records)
    {
        f.u16(type).u16(uint16_t(materials.size()));
        for (uint16_t m : materials) f.u32(48 + 2u * m);
    }
    for (const OutPage& p : pages)
    {
        f.u16(0).u16(256).u16(0).u16(256).u16(p.format);
        for (uint16_t v : p.pixels) f.u16(v);
    }
    f.padTo4().text("END ");
    return f.b;
}

std::string convert(const std::string& in)
{
    size_t size = 123;
    std::unique_ptr<uint8_t[]> out = ExportPsxDav_ToVdx7(in.data(), in.size(), size);
    if (!out)
    {
        EXPECT_EQ(size, 0u);
        return "";
    }
    return std::string(reinterpret_cast<const char*>(out.get()), size);
}

uint16_t get16(const std::string& b, size_t at)
{
    return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}
uint32_t get32(const std::string& b, size_t at)
{
    return get16(b, at) | uint32_t(get16(b, at + 2)) << 16;
}

// Picture table entry `i` of converted bytes: x, width, y, height, page.
std::array<uint16_t, 5> picture(const std::string& pc, uint32_t i)
{
    uint32_t at = get32(pc, 34) + 10 * i;
    return {get16(pc, at), get16(pc, at + 2), get16(pc, at + 4), get16(pc, at + 6), get16(pc, at + 8)};
}

// Pixel (x, y) of page p of converted bytes (pages follow each other).
uint16_t pagePixel(const std::string& pc, uint32_t p, uint32_t x, uint32_t y)
{
    return get16(pc, get32(pc, 38) + 131082 * size_t(p) + 10 + 2 * (size_t(y) * 256 + x));
}

// A file with every kind of texture, a repeated material, a texture under
// two colour tables, an undecodable material and records with bad words.
PsxFile mixedFile()
{
    PsxFile f;
    f.materials = {{0, 0}, {1, 5}, {0, 0}, {2, 1}, {9, 0}, {0, 1}};
    f.textures = {{0, 1, 0, 2, 0, 2}, {1, 2, 0, 1, 0, 0}, {1, 1, 1, 1, 0, 1}};
    f.cluts = {{0, 0, 1}, {0, 1, 1}};
    f.pages.push_back({4, 2, {0x3210, 0x001F, 0x7C00, 0x0000, 0x0123, 0x8000, 0x03E0, 0x0000}});
    std::vector<uint16_t> clutPage(512, 0);
    clutPage[0] = 0, clutPage[1] = 0x001F, clutPage[2] = 0x03E0, clutPage[3] = 0x7C00;
    clutPage[256] = 0x8000, clutPage[257] = 0x0421, clutPage[258] = 0x0842, clutPage[259] = 0x7FFF;
    clutPage[256 + 0x80] = 0x7FFF;
    f.pages.push_back({256, 2, clutPage});
    f.records = {
        {0x24, {materialAt(3), kMaterialTable + 3, materialAt(6), kMaterialTable - 6, materialAt(0)}},
        {7, {}}};
    return f;
}
} // namespace

TEST(PsxDavConvert, LaysOutTheWholePcFile)
{
    LogLines log;
    std::string pc = convert(mixedFile().build());

    OutPage opaque{5}, cutOut{10};
    std::fill(opaque.pixels.begin(), opaque.pixels.end(), 0x8000);
    std::fill(cutOut.pixels.begin(), cutOut.pixels.end(), 0xF000);
    // Opaque page, tallest first: the (texture 0, table 1) picture, then the
    // direct, the 8-bit and the undecodable one along the same shelf.
    const uint16_t relit[2][4] = {{0x0000, 0x0421, 0x0842, 0x7FFF}, {0x7FFF, 0x0842, 0x0421, 0x0000}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) opaque.pixels[size_t(y) * 256 + x] = relit[y][x];
    opaque.pixels[4] = 0x7C00, opaque.pixels[5] = 0x001F; // direct: red and blue swap places
    opaque.pixels[6] = 0x0000, opaque.pixels[7] = 0x7FFF; // 8-bit: entries 0x00 and 0x80
    opaque.pixels[8] = 0x8000;                            // undecodable: one transparent pixel
    // Cut-out page in 4444: transparent, red, green, blue / blue, green, red, transparent.
    const uint16_t cut[2][4] = {{0xF000, 0x0F00, 0x00F0, 0x000F}, {0x000F, 0x00F0, 0x0F00, 0xF000}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) cutOut.pixels[size_t(y) * 256 + x] = cut[y][x];

    std::string expected =
        expectedPc({0, 1, 0, 2, 3, 4},
                   {{0, 4, 0, 2, 1}, {4, 2, 0, 1, 0}, {6, 2, 0, 1, 0}, {8, 1, 0, 1, 0}, {0, 4, 0, 2, 0}},
                   {{0x24, {3, 0}}, {7, {}}}, {opaque, cutOut});
    ASSERT_EQ(pc.size(), expected.size());
    EXPECT_TRUE(pc == expected) << "first difference at byte "
                                << std::mismatch(pc.begin(), pc.end(), expected.begin()).first - pc.begin();
    EXPECT_THAT(log.lines, ElementsAre("PsxDav: material 4 (texture 9) could not be decoded",
                                       "PsxDav: 6 materials as 5 images, on 1 opaque and 1 cut-out pages"));
}

TEST(PsxDavConvert, SecondConversionOfTheSameBytesComesFromTheCache)
{
    PsxFile f = mixedFile();
    f.records.push_back({99, {}}); // not the input of another test's cache
    std::string in = f.build();
    LogLines log;
    std::string first = convert(in), second = convert(in);
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first, second);
    EXPECT_EQ(log.lines.size(), 2u); // one undecodable material and the summary, once
    // A refused input leaves the cache as it was.
    EXPECT_EQ(convert(in.substr(0, 60)), "");
    EXPECT_EQ(convert(in), first);
    EXPECT_EQ(log.lines.size(), 2u);
}

TEST(PsxDavConvert, DecodableSizesAndColourTables)
{
    struct Case
    {
        const char* name;
        std::array<uint16_t, 6> texture; // x, units, y, height, page, mode
        uint16_t clut;
        uint16_t width, height; // of the picture; 1 x 1 when undecodable
        bool logged;
    };
    const Case cases[] = {
        {"4-bit, 64 units", {0, 64, 0, 2, 0, 2}, 0, 256, 2, false},
        {"4-bit, 65 units", {0, 65, 0, 2, 0, 2}, 0, 1, 1, true},
        {"8-bit, 128 units", {0, 128, 0, 1, 0, 1}, 0, 256, 1, false},
        {"direct, 256 units, 256 rows", {0, 256, 0, 256, 0, 0}, 0, 256, 256, false},
        {"257 rows", {0, 1, 0, 257, 0, 0}, 0, 1, 1, true},
        {"no width", {0, 0, 0, 4, 0, 0}, 0, 1, 1, true},
        {"no height", {0, 4, 0, 0, 0, 0}, 0, 1, 1, true},
        {"indexed, colour table past the list", {0, 4, 0, 1, 0, 2}, 1, 1, 1, true},
        {"direct, colour table number not used", {0, 4, 0, 1, 0, 0}, 7, 4, 1, false},
        {"unknown mode reads as direct", {0, 4, 0, 1, 0, 9}, 0, 4, 1, false},
    };
    for (const Case& c : cases)
    {
        PsxFile f;
        f.materials = {{0, c.clut}};
        f.textures = {c.texture};
        f.cluts = {{0, 0, 0}};
        f.pages = {{256, 256, {}}};
        LogLines log;
        std::string pc = convert(f.build());
        ASSERT_FALSE(pc.empty()) << c.name;
        std::array<uint16_t, 5> p = picture(pc, 0);
        EXPECT_EQ(p[1], c.width) << c.name;
        EXPECT_EQ(p[3], c.height) << c.name;
        EXPECT_EQ(!log.lines.empty() && log.lines[0] == "PsxDav: material 0 (texture 0) could not be decoded",
                  c.logged)
            << c.name;
    }
}

TEST(PsxDavConvert, TransparencyDecidesTheCutOutPage)
{
    struct Case
    {
        const char* name;
        uint16_t entry0;     // colour table entry the texture's index 0 finds
        uint16_t cutOutPage; // page holding the picture
        uint16_t pixel;      // that pixel as written on its page
        const char* summary;
    };
    const Case cases[] = {
        {"entry 0: transparent", 0x0000, 1, 0xF000, "on 1 opaque and 1 cut-out pages"},
        {"0x8000: opaque black", 0x8000, 0, 0x0000, "on 1 opaque and 0 cut-out pages"},
        {"white", 0x7FFF, 0, 0x7FFF, "on 1 opaque and 0 cut-out pages"},
    };
    for (const Case& c : cases)
    {
        PsxFile f;
        f.materials = {{0, 0}, {1, 0}};
        f.textures = {{0, 1, 0, 1, 0, 2}, {1, 1, 0, 1, 0, 0}};
        f.cluts = {{0, 1, 0}};
        f.pages = {{256, 2, std::vector<uint16_t>(256, 0)}};
        f.pages[0].pixels[1] = 0x7FFF; // the direct texture: white, opaque
        f.pages[0].pixels.resize(512);
        f.pages[0].pixels[256] = c.entry0;
        f.pages[0].pixels[257] = 0x7FFF;
        f.pages[0].pixels[0] = 0x1110; // indices 0, 1, 1, 1
        LogLines log;
        std::string pc = convert(f.build());
        ASSERT_FALSE(pc.empty()) << c.name;
        EXPECT_EQ(get16(pc, 28), 2) << c.name; // one opaque page and the cut-out page
        std::array<uint16_t, 5> p = picture(pc, 0);
        EXPECT_EQ(p[4], c.cutOutPage) << c.name;
        EXPECT_EQ(pagePixel(pc, p[4], p[0], p[2]), c.pixel) << c.name;
        uint16_t white = p[4] == 1 ? 0x0FFF : 0x7FFF; // 4444 on the cut-out page
        EXPECT_EQ(pagePixel(pc, p[4], p[0] + 1, p[2]), white) << c.name;
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_THAT(log.lines[0], testing::EndsWith(c.summary)) << c.name;
        // The last page has the cut-out format, fully transparent when unused.
        size_t last = get32(pc, 38) + 131082;
        EXPECT_EQ(get16(pc, last + 8), 10) << c.name;
        if (c.cutOutPage == 0)
        {
            for (uint32_t i = 0; i < 65536; i += 4099) EXPECT_EQ(get16(pc, last + 10 + 2 * i), 0xF000);
        }
        EXPECT_EQ(pc.size() % 4, 0u);
        EXPECT_EQ(pc.substr(pc.size() - 4), "END ");
    }
}

TEST(PsxDavConvert, SameTextureSharesOrSplitsByColourTable)
{
    PsxFile f;
    f.materials = {{0, 0}, {0, 0}, {0, 1}, {0, 0}};
    f.textures = {{0, 1, 0, 1, 0, 2}};
    f.cluts = {{0, 1, 0}, {16, 1, 0}};
    f.pages = {{256, 2, std::vector<uint16_t>(512, 0x7FFF)}};
    std::string pc = convert(f.build());
    ASSERT_FALSE(pc.empty());
    EXPECT_EQ(get16(pc, 24), 4); // slots
    EXPECT_EQ(get16(pc, 26), 2); // pictures
    EXPECT_EQ(get16(pc, 48), 0);
    EXPECT_EQ(get16(pc, 50), 0);
    EXPECT_EQ(get16(pc, 52), 1);
    EXPECT_EQ(get16(pc, 54), 0);
}

TEST(PsxDavConvert, RecordsAfterDamageOrPastTheEnd)
{
    // A direct texture reaching past the end of the file: converted, but its
    // records can no longer be trusted.
    PsxFile damaged;
    damaged.materials = {{0, 0}};
    damaged.textures = {{0, 2, 0, 200, 0, 0}};
    damaged.pages = {{2, 2, {0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF}}};
    damaged.records = {{5, {materialAt(0)}}};
    std::string pc = convert(damaged.build());
    ASSERT_FALSE(pc.empty());
    uint32_t records = get32(pc, 42);
    EXPECT_EQ(get32(pc, records), 0u);
    std::array<uint16_t, 5> p = picture(pc, 0);
    EXPECT_EQ(pagePixel(pc, p[4], p[0], p[2] + 1), 0x0FFF);   // inside the file: white
    EXPECT_EQ(pagePixel(pc, p[4], p[0], p[2] + 199), 0xF000); // past it: transparent

    // Three records announced; the second is cut inside its words.
    PsxFile cut;
    cut.materials = {{0, 0}, {0, 0}};
    cut.textures = {{0, 1, 0, 1, 0, 0}};
    cut.pages = {{1, 1, {0x7FFF}}};
    cut.records = {{1, {materialAt(1)}}, {2, {materialAt(0), materialAt(1), materialAt(0)}}};
    std::string in = cut.build();
    in.replace(in.size() - 28, 4, std::string("\x03\x00\x00\x00", 4)); // count 3
    in.resize(in.size() - 3);                                          // the last word is cut short
    pc = convert(in);
    ASSERT_FALSE(pc.empty());
    records = get32(pc, 42);
    EXPECT_EQ(get32(pc, records), 2u);
    EXPECT_EQ(get16(pc, records + 4), 1);
    EXPECT_EQ(get16(pc, records + 6), 1);
    EXPECT_EQ(get32(pc, records + 8), 50u);
    EXPECT_EQ(get16(pc, records + 12), 2);
    EXPECT_EQ(get16(pc, records + 14), 2);
    EXPECT_EQ(get32(pc, records + 16), 48u);
    EXPECT_EQ(get32(pc, records + 20), 50u);
}

TEST(PsxDavConvert, RefusesWhatItCannotRead)
{
    PsxFile good;
    good.materials = {{0, 0}};
    good.textures = {{0, 1, 0, 1, 0, 0}};
    good.pages = {{4, 4, {}}};
    std::string base = good.build();
    ASSERT_FALSE(convert(base).empty());

    const std::string understood = "PsxDav: not a PlayStation .DAV this reader understands";
    struct Case
    {
        const char* name;
        std::string bytes;
        bool logged;
    };
    std::string notTagged = base, untitled = base, tableOutside = base, noPage = base, noMaterial = base;
    notTagged[7] = '7';
    untitled[60] = '_';
    tableOutside.replace(28, 4, std::string("\xff\xff\x00\x00", 4));
    noPage.replace(26, 2, std::string(2, '\0'));
    noMaterial.replace(20, 2, std::string(2, '\0'));
    PsxFile shortPage = good;
    shortPage.records.clear();
    std::string pageShort = shortPage.build();
    pageShort.resize(pageShort.size() - 4 - 1); // no record list, last pixel one byte short
    const Case cases[] = {
        {"not tagged", notTagged, false},
        {"no section title", untitled, false},
        {"67 bytes", base.substr(0, 67), false},
        {"material table outside", tableOutside, true},
        {"no page", noPage, true},
        {"page one byte short", pageShort, true},
        {"no material", noMaterial, true},
    };
    for (const Case& c : cases)
    {
        LogLines log;
        EXPECT_EQ(convert(c.bytes), "") << c.name;
        EXPECT_EQ(log.lines, c.logged ? std::vector<std::string>{understood} : std::vector<std::string>{})
            << c.name;
    }
    size_t size = 7;
    EXPECT_EQ(ExportPsxDav_ToVdx7(nullptr, 100, size), nullptr);
    EXPECT_EQ(size, 0u);
}

TEST(PsxDavConvert, ManyColouringsOfALargeTextureAreRefused)
{
    // Thousands of materials name one 256 x 256 texture under different
    // colour table numbers: gigabytes of pictures from a file of a few
    // hundred kilobytes.
    PsxFile f;
    f.textures = {{0, 256, 0, 256, 0, 0}};
    f.pages = {{256, 256, {}}};
    for (uint16_t m = 0; m < 4000; ++m) f.materials.push_back({0, m});
    LogLines log;
    EXPECT_EQ(convert(f.build()), "");
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_THAT(log.lines[0], testing::StartsWith("PsxDav: "));

    // A few colourings are what genuine files have.
    f.materials.resize(8);
    EXPECT_FALSE(convert(f.build()).empty());
}

TEST(PsxDavConvert, PicturesThatWouldFillTooManyPagesAreRefused)
{
    // Pictures just over half a page wide and high take a page each: a
    // thousand of them are 33 MB of pictures but 131 MB of pages, from a file
    // of 140 kilobytes.
    PsxFile f;
    f.pages = {{256, 256, {}}};
    for (uint16_t t = 0; t < 1000; ++t)
    {
        f.textures.push_back({0, 129, 0, 129, 0, 0});
        f.materials.push_back({t, 0});
    }
    LogLines log;
    EXPECT_EQ(convert(f.build()), "");
    ASSERT_FALSE(log.lines.empty());
    EXPECT_THAT(log.lines.back(), testing::StartsWith("PsxDav: its pictures would fill 1000 pages"));

    // A hundred such pictures, as many as a genuine file holds, convert.
    f.textures.resize(100);
    f.materials.resize(100);
    EXPECT_FALSE(convert(f.build()).empty());
}
