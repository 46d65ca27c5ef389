// The sector check: the EDC and ECC codes against a byte-at-a-time reference,
// each fault a sector can have, and quillmere verify and install on the sample
// disc with chosen sectors damaged.
#include "disc/cd_codes.h"
#include "disc/image_check.h"
#include "disc_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>

namespace fs = std::filesystem;
using testing::HasSubstr;

#ifndef QUILLMERE_TOOL
#define QUILLMERE_TOOL "quillmere"
#endif

namespace
{

// --- the codes, as ECMA-130 words them --------------------------------------

uint32_t referenceEdc(const uint8_t* data, size_t size)
{
    // A bit-reflected CRC, shifted one bit at a time with the low bit first, started at zero and
    // returned with no final inversion; cdEdc must agree with it for every length and start.
    uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i)
    {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ ((crc & 1) ? 0xD8018001u : 0);
    }
    return crc;
}

uint8_t timesAlpha(uint8_t x)
{
    // Multiplies by alpha in GF(2^8): a left shift, with 0x1D folded back in when the top bit
    // falls off, so 0x80 gives 0x1D and 0x40 gives 0x80.
    return uint8_t((x << 1) ^ ((x & 0x80) ? 0x1D : 0));
}

// One parity family, codeword by codeword, with the standard's stepping.
void referenceEccBlock(const uint8_t* src, uint32_t majorCount, uint32_t minorCount, uint32_t majorMult,
                       uint32_t minorInc, uint8_t* dest)
{
    uint8_t divide[256]; // by (1 + alpha)
    // Builds the inverse of multiplying by (1 + alpha): i ^ alpha·i is that product, and the map
    // is one-to-one, so all 256 slots get filled and divide[y] is the x with x·(1 + alpha) = y.
    for (uint32_t i = 0; i < 256; ++i) divide[i ^ timesAlpha(uint8_t(i))] = uint8_t(i);
    // Codeword indices wrap modulo this byte count: 86·24 = 2064 for P, 52·43 = 2236 for Q.
    const uint32_t size = majorCount * minorCount;
    for (uint32_t major = 0; major < majorCount; ++major)
    {
        // Even and odd majors take alternate bytes, and each pair steps by majorMult: with P (mult
        // 2) major m starts at byte m, and with Q (mult 86) major 5 starts at 2·86 + 1 = 173.
        uint32_t index = (major >> 1) * majorMult + (major & 1);
        uint8_t a = 0, b = 0;
        for (uint32_t minor = 0; minor < minorCount; ++minor)
        {
            uint8_t value = src[index];
            // With Q the step of 88 walks a diagonal: from 173 it reads 261, 349, … and folds back
            // once it passes 2236.
            index += minorInc;
            if (index >= size) index -= size;
            // a gathers the values weighted by powers of alpha (Horner's rule), and b their plain
            // XOR; the two bytes derived from them are stored majorCount apart.
            a = timesAlpha(uint8_t(a ^ value));
            b ^= value;
        }
        a = divide[timesAlpha(a) ^ b];
        dest[major] = a;
        dest[major + majorCount] = a ^ b;
    }
}

void referenceEcc(uint8_t* sector, bool zeroAddress)
{
    uint8_t address[4];
    // The address is kept aside and put back so that a Form 1 sector, whose parity is computed
    // over a zeroed address, leaves with its real header.
    memcpy(address, sector + 12, 4);
    if (zeroAddress) memset(sector + 12, 0, 4);
    // P must come first: the Q block spans 2236 bytes from offset 12 and so reaches P's 172 bytes
    // at 2076; Q's 104 bytes land at 2248 and end the 2352-byte sector.
    referenceEccBlock(sector + 12, 86, 24, 2, 86, sector + 2076);
    referenceEccBlock(sector + 12, 52, 43, 86, 88, sector + 2248);
    memcpy(sector + 12, address, 4);
}

void putLe32(uint8_t* p, uint32_t v)
{
    // Little-endian, the byte order in which the code fields are stored.
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Form2NoEdc is a Form 2 sector whose four code bytes at 2348 stay zero.
enum class Layout
{
    Mode1,
    Form1,
    Form2,
    Form2NoEdc,
    Mode0,
};

// A sound sector at position `index`, built with the reference codes.
std::vector<uint8_t> sector(Layout layout, uint32_t index, uint32_t seed)
{
    std::vector<uint8_t> s(kSectorRaw, 0);
    std::mt19937 random(seed);
    const uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    memcpy(s.data(), sync, 12);
    // The header address runs 150 sectors ahead of the position and is written in BCD as minutes,
    // seconds of 75 frames, and frames; position 16 gives 166, so the bytes are 0x00 0x02 0x16.
    uint32_t a = index + 150;
    auto bcd = [](uint32_t v) { return uint8_t((v / 10) << 4 | (v % 10)); };
    s[12] = bcd(a / 4500);
    s[13] = bcd(a / 75 % 60);
    s[14] = bcd(a % 75);
    // Mode 0 leaves its mode byte and its whole body zero.
    if (layout == Layout::Mode0) return s;
    s[15] = layout == Layout::Mode1 ? 1 : 2;
    if (layout == Layout::Mode1)
    {
        // Mode 1 gets 2048 random data bytes from offset 16, then an EDC over sync, header and
        // data, then parity over the real address.
        for (size_t i = 16; i < 2064; ++i) s[i] = uint8_t(random());
        putLe32(&s[2064], referenceEdc(s.data(), 2064));
        referenceEcc(s.data(), false);
        return s;
    }
    const bool form2 = layout != Layout::Form1;
    // The 8-byte subheader is these 4 bytes written twice, and only the third byte differs between
    // the forms.
    uint8_t sub[4] = {1, 2, uint8_t(form2 ? 0x64 : 0x08), 0};
    memcpy(&s[16], sub, 4);
    memcpy(&s[20], sub, 4);
    if (!form2)
    {
        for (size_t i = 24; i < 2072; ++i) s[i] = uint8_t(random());
        // The Form 1 EDC starts at the subheader rather than the sync, and its parity is computed
        // with the address zeroed.
        putLe32(&s[2072], referenceEdc(&s[16], 2056));
        referenceEcc(s.data(), true);
    }
    else
    {
        // Form 2 has no parity; its EDC covers the 8 subheader bytes plus 2324 data bytes, 2332 in
        // all.
        for (size_t i = 24; i < 2348; ++i) s[i] = uint8_t(random());
        if (layout == Layout::Form2) putLe32(&s[2348], referenceEdc(&s[16], 2332));
    }
    return s;
}

TEST(CdCodes, EdcCheckValueAndEveryTailLength)
{
    // The standard check string's CRC pins down the polynomial, the bit order and the start value.
    EXPECT_EQ(cdEdc(reinterpret_cast<const uint8_t*>("123456789"), 9), 0x6EC2EDC4u);
    std::mt19937 random(7);
    std::vector<uint8_t> data(2400);
    for (uint8_t& b : data) b = uint8_t(random());
    // The sizes straddle multiples of 8, 16, 64 and 128, and the starts of 1 and 3 misalign the
    // pointer, so each tail length cdEdc might handle apart from its main loop is met.
    for (size_t size : {0, 1, 7, 8, 9, 15, 16, 17, 63, 64, 79, 80, 127, 128, 130, 2056, 2064, 2332, 2333})
        for (size_t start : {0, 1, 3})
            EXPECT_EQ(cdEdc(data.data() + start, size), referenceEdc(data.data() + start, size))
                << size << " from " << start;
}

TEST(CdCodes, ParityMatchesTheCodewordByCodewordReference)
{
    for (uint32_t seed = 0; seed < 20; ++seed)
        for (bool zeroAddress : {false, true})
        {
            std::vector<uint8_t> s(kSectorRaw);
            std::mt19937 random(seed);
            for (uint8_t& b : s) b = uint8_t(random());
            std::vector<uint8_t> expected = s;
            referenceEcc(expected.data(), zeroAddress);
            uint8_t parity[kCdEccBytes];
            // cdEcc returns only the parity, so it is compared with the reference sector's bytes
            // from 2076 onwards: 172 P bytes, then 104 Q bytes.
            cdEcc(s.data(), zeroAddress, parity);
            EXPECT_EQ(std::vector<uint8_t>(parity, parity + kCdEccBytes),
                      std::vector<uint8_t>(expected.begin() + 2076, expected.end()))
                << "seed " << seed << (zeroAddress ? ", address zero" : "");
        }
}

TEST(SectorCheck, EachFaultIsNamed)
{
    struct Case
    {
        const char* what;
        Layout layout;
        size_t offset; // byte flipped; SIZE_MAX: none
        uint8_t mask;
        uint32_t builtAt, toldAt; // the position in its header, the position the check is told
        SectorKind expected;
    } const cases[] = {
        {"sound Mode 1", Layout::Mode1, SIZE_MAX, 0, 4000, 4000, SectorKind::Mode1},
        {"sound Form 1", Layout::Form1, SIZE_MAX, 0, 16, 16, SectorKind::Mode2Form1},
        {"sound Form 2", Layout::Form2, SIZE_MAX, 0, 333000, 333000, SectorKind::Mode2Form2},
        {"Form 2 without code", Layout::Form2NoEdc, 100, 0x10, 5, 5, SectorKind::Mode2Form2},
        {"empty Mode 0", Layout::Mode0, SIZE_MAX, 0, 0, 0, SectorKind::Mode0},
        {"sync", Layout::Form1, 5, 0x01, 16, 16, SectorKind::BadSync},
        {"address", Layout::Form1, 14, 0x01, 16, 16, SectorKind::BadAddress},
        {"another position", Layout::Form1, SIZE_MAX, 0, 16, 17, SectorKind::BadAddress},
        {"mode 3", Layout::Form1, 15, 0x01, 16, 16, SectorKind::BadMode},
        {"Mode 0 with data", Layout::Mode0, 1000, 0x01, 0, 0, SectorKind::BadMode},
        {"Mode 1 data", Layout::Mode1, 500, 0x80, 4000, 4000, SectorKind::BadChecksum},
        {"Mode 1 code", Layout::Mode1, 2066, 0x01, 4000, 4000, SectorKind::BadChecksum},
        {"Mode 1 P parity", Layout::Mode1, 2100, 0x01, 4000, 4000, SectorKind::BadParity},
        {"Form 1 data", Layout::Form1, 24, 0x01, 16, 16, SectorKind::BadChecksum},
        {"Form 1 subheader", Layout::Form1, 17, 0x01, 16, 16, SectorKind::BadChecksum},
        {"Form 1 Q parity", Layout::Form1, 2351, 0x40, 16, 16, SectorKind::BadParity},
        {"Form 2 data", Layout::Form2, 2000, 0x02, 333000, 333000, SectorKind::BadChecksum},
        {"Form 2 code", Layout::Form2, 2349, 0x02, 333000, 333000, SectorKind::BadChecksum},
    };
    for (const Case& c : cases)
    {
        // Seed 1 keeps every case's data the same from run to run.
        std::vector<uint8_t> s = sector(c.layout, c.builtAt, 1);
        if (c.offset != SIZE_MAX) s[c.offset] ^= c.mask;
        // A sound sector checked at a position its header does not name (built at 16, told 17) is
        // a bad address, and a single nonzero byte in a Mode 0 body is a bad mode.
        EXPECT_EQ(checkRawSector(s.data(), c.toldAt), c.expected) << c.what;
        // The install's check looks at the detection code alone.
        EXPECT_EQ(rawSectorChecksumOk(s.data()), c.expected != SectorKind::BadChecksum) << c.what;
    }
}

TEST(SectorCheck, FilesOfRuns)
{
    auto file = [](const char* path, uint32_t lba, uint32_t size)
    {
        IsoFile f;
        f.path = path;
        f.lba = lba;
        f.size = size;
        return f;
    };
    IsoFile split = file("split", 0, 5 * 2048);
    split.extents = {{100, 2 * 2048}, {200, 3 * 2048}};
    IsoFile embedded = file("embedded", 0, 10);
    embedded.data = {1, 2};
    std::vector<IsoFile> files = {
        file("a", 10, 2048),      file("b", 11, 4097), file("empty", 12, 0), split, embedded,
        file("c", 300, 2048 * 10)};
    // Runs are inclusive: b (4097 bytes from 11) covers 11 to 13, so {14, 14} meets nothing; the
    // empty file takes no sectors; embedded carries its bytes in its record and split is placed by
    // its extents, so neither counts at sector 0.
    std::vector<DamagedRun> runs = {{0, 5}, {10, 10}, {11, 13}, {14, 14}, {101, 199}, {202, 305}};
    // At most one path per run: in {202, 305}, split's third extent sector 202 is named, and c
    // (300 to 309) is counted only in `more`.
    std::vector<RunFiles> got = filesOfRuns(files, runs, 1);
    ASSERT_EQ(got.size(), runs.size());
    auto paths = [&](size_t r) { return got[r].paths; };
    using V = std::vector<std::string>;
    EXPECT_EQ(paths(0), V{});
    EXPECT_EQ(paths(1), V{"a"});
    EXPECT_EQ(paths(2), V{"b"});
    EXPECT_EQ(paths(3), V{});
    EXPECT_EQ(paths(4), V{"split"});
    EXPECT_EQ(paths(5), V{"split"});
    EXPECT_EQ(got[5].more, 1u); // and c
    EXPECT_EQ(got[4].more, 0u);
}

// --- quillmere verify and install on a damaged sample disc ------------------

class VerifyCli : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The tool writes the sample discs once for the whole suite, and every test reads or
        // copies them.
        dir = new TempDir();
        const std::string tool = QUILLMERE_TOOL;
        ASSERT_EQ(0, runCommand(tool + " sample-disc " + shellQuote((*dir / "psx.cue").string())));
        ASSERT_EQ(0, runCommand(tool + " sample-disc --pc " + shellQuote((*dir / "pc.iso").string())));
        Disc disc(*dir / "psx.bin");
        for (const IsoFile& f : listFiles(disc))
        {
            lba[f.path] = f.lba;
            // Rounds up to whole sectors, so a size one byte over a full sector takes one more;
            // end is one past the last sector.
            end[f.path] = f.lba + (f.size + kSectorData - 1) / kSectorData;
        }
        ASSERT_TRUE(lba.count("XA/MUSICS.XA") && lba.count("XA/VOICES.XA") &&
                    lba.count("LEVELS/LEV01/LEV01.DAV") && lba.count("LEVELS/ENDING/ENDING.MLT") &&
                    lba.count("LEVELS/ENDING/ENDING.DAV"));
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }

    static std::string run(const std::string& args, int* status, std::string* err = nullptr)
    {
        std::string out;
        // Every call writes its standard error to the same file, overwriting the last.
        fs::path errFile = *dir / "stderr";
        *status =
            runCommand(std::string(QUILLMERE_TOOL) + " " + args + " 2>" + shellQuote(errFile.string()), &out);
        if (err) *err = readText(errFile);
        return out;
    }
    static std::string readText(const fs::path& p)
    {
        Bytes b = readBytes(p);
        return std::string(b.begin(), b.end());
    }
    static std::string q(const fs::path& p) { return shellQuote(p.string()); }
    static std::string at(const std::string& path, uint32_t plus = 0)
    {
        return std::to_string(lba[path] + plus);
    }

    static TempDir* dir;
    static std::map<std::string, uint32_t> lba, end; // first sector, and the one after the last
};
TempDir* VerifyCli::dir = nullptr;
std::map<std::string, uint32_t> VerifyCli::lba, VerifyCli::end;

TEST_F(VerifyCli, SoundSampleDiscs)
{
    int status = 0;
    std::string out = run("verify " + q(*dir / "psx.cue"), &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_THAT(out, testing::StartsWith((*dir / "psx.cue").string() + ": "));
    EXPECT_THAT(out,
                testing::ContainsRegex("\n  Mode 2 Form 1 +[1-9][0-9]*\n  Mode 2 Form 2 +[1-9][0-9]*\n"));
    EXPECT_THAT(out, testing::EndsWith("\nThe dump is sound.\n"));
    EXPECT_THAT(out, testing::Not(HasSubstr("damaged")));

    out = run("verify " + q(*dir / "pc.iso"), &status);
    EXPECT_EQ(status, 0);
    EXPECT_THAT(out, HasSubstr("nothing to check but its file system"));

    std::string installed = run("install " + q(*dir / "psx.cue") + " " + q(*dir / "sound"), &status);
    EXPECT_EQ(status, 0);
    EXPECT_THAT(installed, testing::MatchesRegex("Done: [0-9]+ files written\\.\n"));
}

TEST_F(VerifyCli, DamagedSectorsAreReportedWithTheirFiles)
{
    Bytes bin = readBytes(*dir / "psx.bin");
    // XOR with 0x5A changes 4 bits, enough to break whichever field the offset lands in.
    auto flip = [&](uint32_t sector, size_t offset) { bin[size_t(sector) * kSectorRaw + offset] ^= 0x5A; };
    const uint32_t level = lba["LEVELS/LEV01/LEV01.DAV"] + 1;
    flip(level, 24 + 100);                // a byte of a level file's user data
    flip(lba["XA/MUSICS.XA"] + 500, 14);  // a header address in the music
    // Offsets 2348 and 2350 fall in the Form 2 code field, and the two sectors are adjacent, so
    // they report as one run.
    flip(lba["XA/VOICES.XA"] + 10, 2348); // the detection code of two voice sectors
    flip(lba["XA/VOICES.XA"] + 11, 2350);
    const uint32_t mlt = lba["LEVELS/ENDING/ENDING.MLT"];
    ASSERT_EQ(end["LEVELS/ENDING/ENDING.DAV"], mlt) << "the level data right before its MLT file";
    flip(mlt - 1, 24 + 100); // one run across two files
    flip(mlt, 24 + 600);
    // 2200 lies in the P parity (2076 to 2247), so only the parity fails, in a sector that belongs
    // to no file.
    flip(20, 2200); // parity in the file system's own sectors
    writeBytes(*dir / "bad.bin", bin);
    writeText(*dir / "bad.cue", "FILE \"bad.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");

    // Runs in the order of their sectors, wherever the sample disc puts its files.
    std::vector<std::pair<uint32_t, std::string>> lines = {
        {20, "sector 20: parity mismatch (no file)"},
        {lba["XA/MUSICS.XA"] + 500,
         "sector " + at("XA/MUSICS.XA", 500) + ": header address wrong (XA/MUSICS.XA)"},
        {lba["XA/VOICES.XA"] + 10, "sectors " + at("XA/VOICES.XA", 10) + "-" + at("XA/VOICES.XA", 11) +
                                       ": checksum mismatch (XA/VOICES.XA)"},
        {mlt - 1, "sectors " + std::to_string(mlt - 1) + "-" + std::to_string(mlt) +
                      ": checksum mismatch (LEVELS/ENDING/ENDING.DAV, LEVELS/ENDING/ENDING.MLT)"},
        {level, "sector " + std::to_string(level) + ": checksum mismatch (LEVELS/LEV01/LEV01.DAV)"},
    };
    // File positions come from the sample disc, so the expected lines are sorted by their first
    // sector, the order in which verify reports runs.
    std::sort(lines.begin(), lines.end());
    std::string expected;
    for (const auto& line : lines) expected += line.second + "\n";
    // 1 + 1 + 2 + 2 + 1 = 7 sectors in 5 runs.
    expected += "The dump is damaged: 7 sectors in 5 runs.\n";
    int status = 0;
    std::string out = run("verify " + q(*dir / "bad.cue"), &status);
    EXPECT_EQ(status, 1);
    EXPECT_THAT(out, HasSubstr("\n  damaged                  7\n"));
    EXPECT_THAT(out, testing::EndsWith(expected)) << out;

    // The same damage kept in a CHD reads the same.
    ASSERT_EQ(0, runCommand("chdman createcd -i " + q(*dir / "bad.cue") + " -o " + q(*dir / "bad.chd") +
                            " >/dev/null 2>&1"));
    std::string chd = run("verify " + q(*dir / "bad.chd"), &status);
    EXPECT_EQ(status, 1);
    // The first line names the image path, which differs between the two files, so only what
    // follows it is compared.
    EXPECT_EQ(chd.substr(chd.find('\n')), out.substr(out.find('\n')));

    // The install reads these sectors anyway: it still installs, and counts
    // those whose checksum failed (not the wrong address, not the parity).
    std::string installed = run("install " + q(*dir / "bad.cue") + " " + q(*dir / "game"), &status);
    EXPECT_EQ(status, 0);
    // The 5 are the level byte, the two voice sectors and the two sectors around the MLT boundary;
    // the wrong address and the parity flip are not counted.
    EXPECT_THAT(installed,
                testing::MatchesRegex("Done: [0-9]+ files written\\. 5 sectors of the image failed "
                                      "their checksum; `quillmere verify` lists them\\.\n"));
}

TEST_F(VerifyCli, ImagesThatAreCutOrHaveNoFileSystemLeft)
{
    Bytes bin = readBytes(*dir / "psx.bin");
    // Computed from the whole image: cutting 1000 bytes leaves that last sector partial.
    const uint32_t last = uint32_t(bin.size() / kSectorRaw) - 1;
    Bytes cut(bin.begin(), bin.end() - 1000);
    writeBytes(*dir / "cut.bin", cut);
    int status = 0;
    std::string out = run("verify " + q(*dir / "cut.bin"), &status);
    EXPECT_EQ(status, 1);
    EXPECT_THAT(out, HasSubstr("\nsector " + std::to_string(last) + ": cut short ("));

    // With its volume descriptor damaged the image has no file system, but
    // its sectors are still checked.
    bin[16 * kSectorRaw + 24 + 1] ^= 0x20;
    // The flipped byte sits in sector 16's user data, so its checksum fails and the file system
    // cannot be read, which is why the line reads "no file".
    writeBytes(*dir / "nofs.bin", bin);
    out = run("verify " + q(*dir / "nofs.bin"), &status);
    EXPECT_EQ(status, 1);
    EXPECT_THAT(out, testing::EndsWith("\nsector 16: checksum mismatch (no file)\n"
                                       "The dump is damaged: 1 sector in 1 run.\n"));

    struct Case
    {
        std::string args;
        int status;
        std::string err;
    } const cases[] = {
        {"verify " + q(*dir / "psx.cue") + " " + q(*dir / "pc.iso"), 2,
         "Usage: quillmere verify [--speed N] IMAGE"},
        {"verify", 2, "Usage: quillmere verify [--speed N] IMAGE"},
        {"verify " + q(*dir / "missing.bin"), 2, "cannot open"},
        {"verify " + q(*dir / "stderr"), 2,
         "not a disc image this reads (.iso, .bin, .cue, .chd, .ccd, .img, .mds, .mdf)"},
    };
    for (const Case& c : cases)
    {
        std::string err;
        run(c.args, &status, &err);
        // Misuse and unreadable input end with status 2, kept apart from the 1 of a damaged dump.
        EXPECT_EQ(status, c.status) << c.args;
        EXPECT_THAT(err, HasSubstr(c.err)) << c.args;
    }
}

} // namespace
