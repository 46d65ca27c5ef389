// Opening images, the geometry probe, sector reads and CUE sheets.
#include "disc/disc.h"
#include "disc_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>

namespace
{

Bytes smallIso()
{
    // A.DAT spans three sectors and B.DAT holds one byte, so the image has more than one data
    // sector.
    return buildIso(isoDir("", {isoFile("A.DAT;1", std::string(5000, 'a')), isoFile("B.DAT;1", "b")}));
}

TEST(DiscProbe, GeometryComesFromContentNotFromTheName)
{
    TempDir tmp;
    const Bytes cooked = smallIso();
    // Names ending in .iso and .bin hold both cooked and raw content, so the expected geometry can
    // come only from the bytes. The sector count always equals the number of cooked sectors.
    struct Case
    {
        const char* name;
        Bytes bytes;
        uint64_t sectorSize, dataOffset;
    } cases[] = {
        {"cooked.bin", cooked, 2048, 0},
        {"mode1.iso", wrapRaw(cooked, RawMode::Mode1), 2352, 16},
        {"mode2.iso", wrapRaw(cooked, RawMode::Mode2Form1), 2352, 24},
        {"mode1.bin", wrapRaw(cooked, RawMode::Mode1), 2352, 16},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        writeBytes(tmp / c.name, c.bytes);
        Disc disc(tmp / c.name);
        EXPECT_TRUE(disc.stream.good());
        EXPECT_EQ(disc.sectorSize, c.sectorSize);
        EXPECT_EQ(disc.dataOffset, c.dataOffset);
        EXPECT_EQ(discSectorCount(disc), cooked.size() / 2048);
    }
}

TEST(DiscProbe, UnreadableAndForeignFilesAreToldApart)
{
    TempDir tmp;
    writeBytes(tmp / "short", Bytes(30000, 0));
    writeBytes(tmp / "zeros", Bytes(50000, 0));
    // Opening a FIFO with no writer for reading would normally block. The test returns only if
    // Disc avoids waiting on it.
    ASSERT_EQ(0, mkfifo((tmp / "pipe.iso").c_str(), 0600)); // must not wait for a writer
    // Only the 50000-byte zero file opens as a good stream; the 30000-byte file, the missing path,
    // the folder and the FIFO do not. Every case must still leave sectorSize 0, dataOffset 16, no
    // sectors, no reads and no listings.
    struct Case
    {
        std::filesystem::path path;
        bool good;
    } cases[] = {{tmp / "short", false},
                 {tmp / "zeros", true},
                 {tmp / "missing", false},
                 {tmp.path, false},
                 {tmp / "pipe.iso", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        Disc disc(c.path);
        EXPECT_EQ(disc.stream.good(), c.good);
        EXPECT_EQ(disc.sectorSize, 0u);
        EXPECT_EQ(disc.dataOffset, 16u);
        EXPECT_EQ(discSectorCount(disc), 0u);
        uint8_t buf[2352];
        EXPECT_FALSE(readSector(disc, 16, buf));
        EXPECT_FALSE(readRawSector(disc, 16, buf));
        EXPECT_TRUE(listFiles(disc).empty());
        EXPECT_TRUE(listUdfFiles(disc).empty());
    }
}

TEST(DiscRead, RawRunsMatchSingleSectorsAndFailuresDoNotStick)
{
    TempDir tmp;
    Bytes cooked = smallIso();
    // Sectors from 24 onward get distinct bytes, while the descriptors written from sector 16 stay
    // intact.
    for (size_t i = 0; i < cooked.size(); ++i)
        if (i / 2048 >= 24) cooked[i] = uint8_t(i * 7 + i / 2048); // recognisable sector data
    for (RawMode mode : {RawMode::Mode1, RawMode::Mode2Form1})
    {
        Bytes raw = wrapRaw(cooked, mode);
        writeBytes(tmp / "raw.bin", raw);
        Disc disc(tmp / "raw.bin");
        ASSERT_EQ(disc.sectorSize, 2352u);
        uint32_t count = uint32_t(cooked.size() / 2048);

        Bytes run(size_t(count) * 2048);
        // Reading every sector in one run must give back exactly the cooked image.
        ASSERT_TRUE(readSectors(disc, 0, count, run.data()));
        EXPECT_EQ(run, cooked);

        uint8_t one[2048], whole[2352];
        // count is one past the last sector, so this read must fail and leave the stream in the
        // failed state.
        EXPECT_FALSE(readSector(disc, count, one));
        EXPECT_TRUE(disc.stream.fail());
        // A two-sector run starting at the last sector also ends past the image.
        EXPECT_FALSE(readSectors(disc, count - 1, 2, run.data()));
        ASSERT_TRUE(readSector(disc, count - 1, one)); // the failed read left nothing behind
        EXPECT_EQ(0, memcmp(one, cooked.data() + (count - 1) * 2048, 2048));
        // Sector 20 must come back whole, header bytes included, exactly as wrapRaw wrote it.
        ASSERT_TRUE(readRawSector(disc, 20, whole));
        EXPECT_EQ(0, memcmp(whole, raw.data() + 20 * 2352, 2352));
        Bytes raws(3 * 2352);
        ASSERT_TRUE(readRawSectors(disc, 16, 3, raws.data()));
        EXPECT_EQ(0, memcmp(raws.data(), raw.data() + 16 * 2352, raws.size()));
    }

    // A cooked image has no raw sectors to give.
    writeBytes(tmp / "cooked.iso", cooked);
    Disc disc(tmp / "cooked.iso");
    uint8_t whole[2352];
    EXPECT_FALSE(readRawSector(disc, 16, whole));
}

TEST(DiscRead, FileSectorsFromEmbeddedDataExtentsAndLba)
{
    TempDir tmp;
    Bytes cooked = smallIso();
    // The image is padded to 50 sectors, and sectors 40 to 49 are filled with their own number, so
    // the first byte read shows which sector it came from.
    cooked.resize(50 * 2048);
    for (uint32_t s = 40; s < 50; ++s) memset(cooked.data() + s * 2048, int(s), 2048);
    writeBytes(tmp / "img.iso", cooked);
    Disc disc(tmp / "img.iso");
    uint8_t out[2048 * 4];

    IsoFile embedded;
    // With 100 bytes of embedded data, the first file sector gives those bytes followed by zeros.
    // The next sector, past the data, still succeeds and reads as all zeros.
    embedded.data.assign(100, 0xAB);
    embedded.size = 100;
    memset(out, 0xFF, sizeof out);
    ASSERT_TRUE(readFileSector(disc, embedded, 0, out));
    EXPECT_EQ(out[99], 0xAB);
    EXPECT_EQ(out[100], 0);
    EXPECT_EQ(out[2047], 0);
    ASSERT_TRUE(readFileSector(disc, embedded, 1, out));
    EXPECT_EQ(std::count(out, out + 2048, 0), 2048);

    IsoFile split;
    // The first extent holds 4096 bytes at sectors 42 and 43, and the second holds 10 bytes at 47.
    // File sectors 0, 1 and 2 therefore map to 42, 43 and 47, and sector 3 lies past the file.
    split.extents = {{42, 4096}, {47, 10}};
    split.size = 4106;
    ASSERT_TRUE(readFileSector(disc, split, 2, out));
    EXPECT_EQ(out[0], 47);
    EXPECT_FALSE(readFileSector(disc, split, 3, out));
    ASSERT_TRUE(readFileSectors(disc, split, 1, 2, out));
    EXPECT_EQ(out[0], 43);
    EXPECT_EQ(out[2048], 47);
    EXPECT_TRUE(fileInImage(disc, split));

    IsoFile plain;
    // A plain file reads from consecutive sectors starting at its lba: 44, 45 and 46.
    plain.lba = 44;
    plain.size = 3 * 2048;
    ASSERT_TRUE(readFileSectors(disc, plain, 0, 3, out));
    EXPECT_EQ(out[0], 44);
    EXPECT_EQ(out[2 * 2048], 46);
    EXPECT_TRUE(fileInImage(disc, plain));
    plain.size = 7 * 2048; // runs one sector past the end of the image
    EXPECT_FALSE(fileInImage(disc, plain));
    // An lba of 0xFFFFFFFF must fail even for a one-byte file.
    plain.lba = 0xFFFFFFFF;
    plain.size = 1;
    EXPECT_FALSE(readFileSector(disc, plain, 0, out));
    EXPECT_FALSE(fileInImage(disc, plain));
}

TEST(CueSheet, ResolvesTheFirstUsableFileLine)
{
    TempDir tmp;
    const std::string dir = tmp.path.string() + "/";
    // Each sheet should give the name from its first FILE line that has both a name and a
    // following word. Quoting keeps spaces, the keyword may be lower case and indented, CRLF
    // endings are accepted, and an unclosed quote keeps the quote character in the name. A double
    // space after FILE yields no name, and the result is joined to the sheet's folder.
    struct Case
    {
        const char* sheet;
        std::string expected; // "" = no BIN; otherwise relative to the sheet's folder
    } cases[] = {
        {"FILE \"My Game (Disc 1).bin\" BINARY\n  TRACK 01 MODE2/2352\n", "My Game (Disc 1).bin"},
        {"  file game.bin BINARY\n", "game.bin"},
        {"\tFILE first.bin BINARY\nFILE second.bin BINARY\n", "first.bin"},
        {"FILE \"quoted name.bin\" BINARY\r\n  TRACK 01 MODE1/2352\r\n", "quoted name.bin"},
        {"FILE plain.bin BINARY\r\n", "plain.bin"},
        {"REM nothing here\nTRACK 01 MODE1/2352\n", ""},
        {"FILE  empty.bin BINARY\nFILE later.bin BINARY\n", "later.bin"},
        {"FILE \"unclosed.bin BINARY\n", "\"unclosed.bin"},
        {"FILE nameonly.bin", ""},
        {"FILE last.bin BINARY", "last.bin"},
        {"FILEX.bin BINARY\n", ""},
        {"", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sheet);
        writeText(tmp / "sheet.cue", c.sheet);
        EXPECT_EQ(Launcher_DiscBinPath(dir + "sheet.cue"), c.expected.empty() ? "" : dir + c.expected);
    }
}

TEST(CueSheet, OnlyCueExtensionsAreRead)
{
    TempDir tmp;
    writeText(tmp / "UPPER.CUE", "FILE x.bin BINARY\n");
    writeText(tmp / "copy.cue.bak", "FILE x.bin BINARY\n");
    const std::string dir = tmp.path.string() + "/";
    // Only a final .cue extension, in either case, is read as a sheet. Other paths come back
    // unchanged, and a missing sheet gives an empty result.
    EXPECT_EQ(Launcher_DiscBinPath(dir + "UPPER.CUE"), dir + "x.bin");
    EXPECT_EQ(Launcher_DiscBinPath(dir + "copy.cue.bak"), dir + "copy.cue.bak");
    EXPECT_EQ(Launcher_DiscBinPath("noextension"), "noextension");
    EXPECT_EQ(Launcher_DiscBinPath(dir + "game.iso"), dir + "game.iso");
    EXPECT_EQ(Launcher_DiscBinPath(dir + "missing.cue"), "");

    // A bare name resolves to the bare BIN name; a backslash also separates.
    std::filesystem::path old = std::filesystem::current_path();
    // Changing the working folder lets the bare names resolve inside tmp. It is restored at the
    // end, which is reached because EXPECT failures do not stop the test.
    std::filesystem::current_path(tmp.path);
    writeText(tmp / "bare.cue", "FILE \"/abs/x.bin\" BINARY\n");
    EXPECT_EQ(Launcher_DiscBinPath("bare.cue"), "/abs/x.bin");
    std::filesystem::create_directory(tmp / "a\\b");
    writeText(tmp / "a\\b" / "s.cue", "FILE y.bin BINARY\n");
    EXPECT_EQ(Launcher_DiscBinPath("a\\b/s.cue"), "a\\b/y.bin");
    std::filesystem::current_path(old);
}

TEST(CueSheet, AHugeLineGivesNoNameAndIsNotHeldWhole)
{
    TempDir tmp;
    // The 200000-character name on the first line gives no result, so the second FILE line is
    // used.
    std::string sheet = "FILE " + std::string(200000, 'x') + " BINARY\nFILE ok.bin BINARY\n";
    writeText(tmp / "big.cue", sheet);
    EXPECT_EQ(Launcher_DiscBinPath((tmp / "big.cue").string()), (tmp / "ok.bin").string());
}

} // namespace
