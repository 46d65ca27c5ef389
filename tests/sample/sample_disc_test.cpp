// Sample discs: their raw sectors against the CD-ROM standard's own
// definitions, their level texts against Python's CRC-32, the PC images
// against isoinfo, and the form each output name gives.
#include "sample/cd_sector.h"
#include "sample/sample_disc.h"
#include "extract_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace
{
// GF(2^8) with x^8 + x^4 + x^3 + x^2 + 1, as ECMA-130 defines it.
uint8_t gfMul(uint8_t a, uint8_t b)
{
    // Shift-and-add multiplication: each set bit of b adds the current a, and a is doubled after
    // each bit, folding the x^8 overflow back in with 0x1D, the low byte of the polynomial above.
    uint8_t r = 0;
    while (b)
    {
        if (b & 1) r ^= a;
        a = static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1D : 0));
        b >>= 1;
    }
    return r;
}

// A codeword c0..c(n-1) of the P or Q parity satisfies sum(c) = 0 and
// sum(c_i * alpha^(n-1-i)) = 0.
bool codewordHolds(const std::vector<uint8_t>& c)
{
    uint8_t s0 = 0, s1 = 0;
    for (uint8_t v : c)
    {
        s0 ^= v;
        s1 = static_cast<uint8_t>(gfMul(s1, 2) ^ v); // Horner: powers fall from n-1 to 0
    }
    return s0 == 0 && s1 == 0;
}

// Bit by bit, from the EDC polynomial of the standard.
uint32_t edcBitwise(const uint8_t* p, size_t n)
{
    uint32_t crc = 0;
    for (size_t i = 0; i < n; ++i)
    {
        crc ^= p[i];
        // The loop shifts right, so the constant is the polynomial bit-reversed; with a start
        // value of 0 and no final inversion, a run of zero bytes gives 0.
        for (int b = 0; b < 8; ++b) crc = (crc & 1) ? (crc >> 1) ^ 0xD8018001u : crc >> 1;
    }
    return crc;
}

uint32_t le32(const uint8_t* p)
{
    // Little-endian; the top byte is cast first so that a value of 0x80 or more shifted by 24
    // stays in unsigned range.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The P and Q codewords of a raw sector, over bytes 12 to 2351; Mode 2
// takes the address as zero, Mode 1 includes it.
testing::AssertionResult parityHolds(const uint8_t* s, bool zeroAddress)
{
    // v holds the 2340 bytes after the sync pattern: header, data and EDC, then 172 P parity bytes
    // from 2064 and 104 Q parity bytes from 2236.
    std::vector<uint8_t> v(s + 12, s + 2352);
    if (zeroAddress) std::memset(v.data(), 0, 4);
    for (uint32_t major = 0; major < 86; ++major)
    {
        std::vector<uint8_t> p;
        // Each P codeword is a column: byte major and every 86th byte after it, 26 in all, the
        // last two being its parity; column 0 takes 0, 86, ..., 2150.
        for (uint32_t k = 0; k < 26; ++k) p.push_back(v[major + 86 * k]);
        if (!codewordHolds(p)) return testing::AssertionFailure() << "P " << major;
    }
    for (uint32_t major = 0; major < 52; ++major)
    {
        std::vector<uint8_t> q;
        // Q codewords run diagonally: each step of 88 moves one row of 86 down and two bytes
        // right, wrapping within the 2236 bytes P covers; major 3 starts at 1 * 86 + 1 = 87.
        uint32_t index = (major / 2) * 86 + (major % 2);
        for (uint32_t k = 0; k < 43; ++k) q.push_back(v[(index + 88 * k) % 2236]);
        // Its two parity bytes lie outside the diagonal, at major and major + 52 in the Q area.
        q.push_back(v[2236 + major]);
        q.push_back(v[2236 + 52 + major]);
        if (!codewordHolds(q)) return testing::AssertionFailure() << "Q " << major;
    }
    return testing::AssertionSuccess();
}

// The 12-byte sync pattern that opens every raw sector: a zero, ten 0xFF, a zero.
const uint8_t kSync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};

uint8_t bcd(uint32_t v)
{
    // Packs two decimal digits into one byte, so 42 becomes 0x42; v must be under 100.
    return static_cast<uint8_t>((v / 10) << 4 | (v % 10));
}
} // namespace

TEST(SampleDisc, RawSectorsFollowTheStandard)
{
    TempDir dir;
    std::string error;
    ASSERT_TRUE(SampleDisc_Write(dir.path / "psx.cue", {}, error)) << error;
    std::vector<uint8_t> image = readBytes(dir.path / "psx.bin");
    ASSERT_EQ(image.size() % 2352, 0u);
    size_t form1 = 0, form2 = 0;
    std::set<int> channels;
    std::set<uint8_t> codings;
    for (uint32_t lba = 0; lba < image.size() / 2352; ++lba)
    {
        SCOPED_TRACE(lba);
        const uint8_t* s = image.data() + static_cast<size_t>(lba) * 2352;
        ASSERT_EQ(std::memcmp(s, kSync, 12), 0);
        // Addresses count 150 frames of pregap, at 75 frames a second, so lba 0 is 00:02:00 and
        // lba 1000 is 1150, that is 00:15:25.
        uint32_t address = lba + 150;
        ASSERT_EQ(s[12], bcd(address / 4500));
        ASSERT_EQ(s[13], bcd(address / 75 % 60));
        ASSERT_EQ(s[14], bcd(address % 75));
        ASSERT_EQ(s[15], 2);
        // The four-byte subheader is stored twice, at 16 and at 20; byte 18 is its submode.
        ASSERT_EQ(std::memcmp(s + 16, s + 20, 4), 0);
        // Submode bit 0x20 marks Form 2: its EDC covers the 8 subheader bytes and 2324 data bytes
        // and sits at 2348, and it carries no P/Q parity to check.
        if (s[18] & 0x20)
        {
            ++form2;
            ASSERT_EQ(le32(s + 2348), edcBitwise(s + 16, 2332));
            // Bit 0x04 marks audio sectors; their channel byte and coding byte are gathered, so
            // all eight channels and all four codings must appear.
            if (s[18] & 0x04)
            {
                channels.insert(s[17]);
                codings.insert(s[19]);
            }
            continue;
        }
        ++form1;
        // Form 1: the EDC covers the subheader and 2048 data bytes and is stored at 2072; parity
        // is then checked with the header taken as zero.
        ASSERT_EQ(le32(s + 2072), edcBitwise(s + 16, 2056));
        ASSERT_TRUE(parityHolds(s, true));
    }
    EXPECT_GT(form1, 40u);
    EXPECT_GT(form2, 1000u);
    EXPECT_EQ(channels, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(codings, (std::set<uint8_t>{0x00, 0x01, 0x04, 0x05}));
    std::vector<uint8_t> cue = readBytes(dir.path / "psx.cue");
    EXPECT_EQ(std::string(cue.begin(), cue.end()),
              "FILE \"psx.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
}

TEST(SampleDisc, LevelTextChecksums)
{
    TempDir dir;
    std::string error;
    ASSERT_TRUE(SampleDisc_Write(dir.path / "psx.cue", {}, error)) << error;
    // Installing the sample disc produces the level files that the script reads.
    ASSERT_EQ(
        runCommand(toolPath() + " install " + quoted(dir.path / "psx.cue") + " " + quoted(dir.path / "g"))
            .status,
        0);
    // Python's CRC-32, without the final inversion, over the two ranges; and
    // the body walks to its end with 7 blocks of 3 groups.
    const char* script = R"(
import binascii, struct, sys
d = open(sys.argv[1], 'rb').read()
jam = lambda b: binascii.crc32(b) ^ 0xFFFFFFFF
assert struct.unpack('<I', d[0:4])[0] == jam(d[4:12]), 'header'
assert struct.unpack('<I', d[12:16])[0] == jam(d[16:]), 'body'
blocks, groups = struct.unpack('<HH', d[8:12])
assert (blocks, groups) == (7, 3)
at = 16
for b in range(blocks):
    for g in range(groups):
        n = d[at]; at += 1
        for _ in range(n): at = d.index(b'\0', at) + 1
assert at == len(d), 'length'
)";
    // A failing assert makes Python exit with a nonzero status and puts the assert's message on
    // stderr, which the EXPECT below prints.
    writeBytes(dir.path / "check.py", std::vector<uint8_t>(script, script + std::strlen(script)));
    for (const char* file : {"Levels/Wheel/wheel.MLT", "Levels/Lvl-02/Lvl-02.MLT"})
    {
        CommandResult r =
            runCommand("python3 " + quoted(dir.path / "check.py") + " " + quoted(dir.path / "g" / file));
        EXPECT_EQ(r.status, 0) << file << r.err;
    }
}

TEST(SampleDisc, OutputNameChoosesTheForm)
{
    TempDir dir;
    const std::string refused = "must end in .cue";
    enum Form
    {
        Iso,
        Mode1,
        Mode2,
        Refused
    };
    struct Case
    {
        const char* args;
        const char* name;
        Form form;
        std::vector<std::string> files; // what the folder holds afterwards
    } cases[] = {
        {"--pc", "pc.iso", Iso, {"pc.iso"}},
        {"--pc", "pc.bin", Iso, {"pc.bin"}},
        {"--pc", "pc", Iso, {"pc"}},
        {"--pc", "pc.cue", Mode1, {"pc.bin", "pc.cue"}},
        {"--pc", "Disc.CUE", Mode1, {"Disc.CUE", "Disc.bin"}},
        {"", "psx.cue", Mode2, {"psx.bin", "psx.cue"}},
        {"", "psx.bin", Refused, {}},
        {"", "psx.iso", Refused, {}},
    };
    // Each case writes into its own numbered folder, so the listing shows only what that run
    // produced.
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const Case& c = cases[i];
        SCOPED_TRACE(std::string(c.args) + " " + c.name);
        fs::path folder = dir.path / std::to_string(i);
        fs::create_directory(folder);
        CommandResult r = runCommand(toolPath() + " sample-disc " + c.args + " " + quoted(folder / c.name));
        // Listed before the status is checked: a refused name must leave its folder empty.
        EXPECT_EQ(listTree(folder), c.files);
        if (c.form == Refused)
        {
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find(refused), std::string::npos) << r.err;
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        if (c.form == Iso)
        {
            std::vector<uint8_t> image = readBytes(folder / c.name);
            ASSERT_EQ(image.size() % 2048, 0u);
            ASSERT_GT(image.size(), 17u * 2048);
            EXPECT_EQ(std::memcmp(image.data() + 16 * 2048 + 1, "CD001", 5), 0);
            continue;
        }
        std::string name = c.name;
        // The last four characters are replaced, so Disc.CUE pairs with a lower-case Disc.bin, as
        // its file list expects.
        std::string bin = name.substr(0, name.size() - 4) + ".bin";
        std::vector<uint8_t> sheet = readBytes(folder / c.name);
        EXPECT_EQ(std::string(sheet.begin(), sheet.end()), "FILE \"" + bin + "\" BINARY\n  TRACK 01 " +
                                                               (c.form == Mode1 ? "MODE1" : "MODE2") +
                                                               "/2352\n    INDEX 01 00:00:00\n");
        std::vector<uint8_t> image = readBytes(folder / bin);
        ASSERT_EQ(image.size() % 2352, 0u);
        ASSERT_GT(image.size(), 17u * 2352);
        // Byte 15 of a raw sector is its mode, read here from sector 16, where the ISO check above
        // finds the volume descriptor.
        EXPECT_EQ(image[16 * 2352 + 15], c.form == Mode1 ? 1 : 2);
        CommandResult verified = runCommand(toolPath() + " verify " + quoted(folder / c.name));
        EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
        EXPECT_NE(verified.out.find("The dump is sound."), std::string::npos) << verified.out;
    }
}

TEST(SampleDisc, PcCueBinHoldsTheIsoInMode1Sectors)
{
    TempDir dir;
    for (const char* name : {"pc.iso", "pc.cue"})
    {
        CommandResult made = runCommand(toolPath() + " sample-disc --pc " + quoted(dir.path / name));
        ASSERT_EQ(made.status, 0) << made.err;
    }
    std::vector<uint8_t> iso = readBytes(dir.path / "pc.iso");
    std::vector<uint8_t> raw = readBytes(dir.path / "pc.bin");
    ASSERT_EQ(raw.size() % 2352, 0u);
    ASSERT_EQ(raw.size() / 2352, iso.size() / 2048);
    std::vector<uint8_t> user;
    for (uint32_t lba = 0; lba < raw.size() / 2352; ++lba)
    {
        SCOPED_TRACE(lba);
        const uint8_t* s = raw.data() + static_cast<size_t>(lba) * 2352;
        ASSERT_EQ(std::memcmp(s, kSync, 12), 0);
        uint32_t address = lba + 150;
        ASSERT_EQ(s[12], bcd(address / 4500));
        ASSERT_EQ(s[13], bcd(address / 75 % 60));
        ASSERT_EQ(s[14], bcd(address % 75));
        ASSERT_EQ(s[15], 1);
        // In Mode 1 the EDC covers the sync, the header and the 2048 user bytes, 2064 bytes in
        // all, and is followed by 8 zero bytes; the parity includes the real address.
        ASSERT_EQ(le32(s + 2064), edcBitwise(s, 2064));
        ASSERT_EQ(std::vector<uint8_t>(s + 2068, s + 2076), std::vector<uint8_t>(8, 0));
        ASSERT_TRUE(parityHolds(s, false));
        // User data starts after the 12 sync bytes and the 4 header bytes.
        user.insert(user.end(), s + 16, s + 16 + 2048);
    }
    // The user data is the ISO image, which isoinfo reads; our own listing
    // of the pair is the listing of the ISO.
    EXPECT_TRUE(user == iso);
    writeBytes(dir.path / "user.iso", user);
    CommandResult listed = runCommand("isoinfo -J -l -i " + quoted(dir.path / "user.iso"));
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("wheel.MLT"), std::string::npos) << listed.out;
    CommandResult fromIso = runCommand(toolPath() + " ls " + quoted(dir.path / "pc.iso"));
    CommandResult fromCue = runCommand(toolPath() + " ls " + quoted(dir.path / "pc.cue"));
    ASSERT_EQ(fromCue.status, 0) << fromCue.err;
    // The tool's own listing must not depend on which of the two forms it was given.
    EXPECT_EQ(fromCue.out, fromIso.out);
}

TEST(SampleDisc, PcImagesInstallWhatIsoinfoReads)
{
    TempDir dir;
    // The CUE/BIN pair is read by isoinfo through its user data.
    struct Case
    {
        const char* image;
        const char* isoinfoReads;
    } cases[] = {{"pc.iso", "pc.iso"}, {"pc.cue", "pc-user.iso"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.image);
        CommandResult made = runCommand(toolPath() + " sample-disc --pc " + quoted(dir.path / c.image));
        ASSERT_EQ(made.status, 0) << made.err;
        // For the pair, the user data of each sector is joined into pc-user.iso, the copy that
        // isoinfo reads.
        if (std::string(c.image).ends_with(".cue"))
        {
            std::vector<uint8_t> raw = readBytes(dir.path / "pc.bin"), user;
            for (size_t at = 0; at + 2352 <= raw.size(); at += 2352)
                user.insert(user.end(), raw.begin() + at + 16, raw.begin() + at + 16 + 2048);
            writeBytes(dir.path / c.isoinfoReads, user);
        }
        fs::path game = dir.path / (std::string(c.image) + ".game");
        CommandResult r =
            runCommand(toolPath() + " install " + quoted(dir.path / c.image) + " " + quoted(game));
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> files = listTree(game);
        // The install keeps game files such as levels, voices and bonus text, and leaves out
        // Readme.txt and Setup/Install.txt.
        EXPECT_THAT(files, testing::Contains("Levels/Wheel/wheel.DAV"));
        EXPECT_THAT(files, testing::Contains("Voices/English/Mars_2sec.wav"));
        EXPECT_THAT(files, testing::Contains("Bonus/Empty.txt"));
        EXPECT_THAT(files, testing::Not(testing::Contains("Readme.txt")));
        EXPECT_THAT(files, testing::Not(testing::Contains("Setup/Install.txt")));
        for (const std::string& file : files)
        {
            // With Joliet names, isoinfo -x writes the file at that absolute path to stdout, which
            // is compared byte for byte with the installed copy, so each installed name must be an
            // exact disc path.
            CommandResult x = runCommand("isoinfo -J -i " + quoted(dir.path / c.isoinfoReads) + " -x " +
                                         quoted(fs::path("/" + file)));
            ASSERT_EQ(x.status, 0) << file;
            std::vector<uint8_t> ours = readBytes(game / file);
            EXPECT_TRUE(std::string(ours.begin(), ours.end()) == x.out) << file;
        }
    }
}
