// XA ADPCM decoding, sample for sample against ffmpeg's adpcm_xa decoder
// where both are defined, and by hand where they differ.
#include "extract/xa_audio.h"
#include "extract_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace
{
std::vector<int16_t> decodeAll(const std::vector<std::vector<uint8_t>>& sectors)
{
    XaHistory history;
    std::vector<int16_t> all, buffer(XA_MAX_SAMPLES);
    for (const auto& s : sectors)
    {
        size_t n = decodeXaSector(s.data(), history, buffer.data());
        all.insert(all.end(), buffer.begin(), buffer.begin() + static_cast<long>(n));
    }
    return all;
}

// Random sound groups whose unit headers keep to what both decoders read the
// same way: shift 0 to 12, filter 0 to 3, upper header bits clear.
std::vector<std::vector<uint8_t>> randomSectors(uint8_t coding, int count, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<std::vector<uint8_t>> sectors;
    for (int k = 0; k < count; ++k)
    {
        XaSectorPlan plan = loud(0, coding);
        std::vector<uint8_t> s = xaSector(plan);
        for (int g = 0; g < 18; ++g)
        {
            uint8_t* group = s.data() + 24 + 128 * g;
            for (int u = 0; u < 8; ++u)
                group[4 + u] = static_cast<uint8_t>((random() % 4) << 4 | (random() % 13));
            for (int i = 16; i < 128; ++i) group[i] = static_cast<uint8_t>(random());
        }
        sectors.push_back(s);
    }
    return sectors;
}
} // namespace

TEST(XaDecode, MatchesFfmpegForFourBitSectors)
{
    struct Case
    {
        const char* name;
        uint8_t coding;
        int channels;
        int rate;
    } cases[] = {
        {"mono 37800", 0x00, 1, 37800},
        {"stereo 37800", 0x01, 2, 37800},
        {"mono 18900", 0x04, 1, 18900},
        {"stereo 18900", 0x05, 2, 18900},
    };
    TempDir dir;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto sectors = randomSectors(c.coding, 40, c.coding + 7u);
        std::vector<uint8_t> stream;
        for (const auto& s : sectors) stream.insert(stream.end(), s.begin(), s.end());
        fs::path in = dir.path / "in.str", out = dir.path / "out.raw";
        writeBytes(in, stream);
        CommandResult r = runCommand("ffmpeg -v error -y -f psxstr -i " + quoted(in) +
                                     " -f s16le -c:a pcm_s16le " + quoted(out));
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<uint8_t> raw = readBytes(out);
        std::vector<int16_t> expected(raw.size() / 2);
        std::memcpy(expected.data(), raw.data(), expected.size() * 2);

        std::vector<int16_t> ours = decodeAll(sectors);
        ASSERT_EQ(ours.size(), expected.size());
        for (size_t i = 0; i < ours.size(); ++i) ASSERT_EQ(ours[i], expected[i]) << "sample " << i;
    }
}

TEST(XaDecode, HeaderBitsOutsideTheStandardRange)
{
    // Shifts 13 to 15 act as 9, and only two filter bits are read: each
    // header decodes exactly like its plain equivalent.
    const std::pair<uint8_t, uint8_t> same[] = {{0x0D, 0x09}, {0x0F, 0x09}, {0x2E, 0x29},
                                                {0x41, 0x01}, {0xF3, 0x33}, {0x8C, 0x0C}};
    for (auto [odd, plain] : same)
    {
        SCOPED_TRACE(testing::Message() << std::hex << int(odd));
        XaSectorPlan a = loud(0), b = loud(0);
        a.header = odd;
        b.header = plain;
        a.data = b.data = 0x9A;
        EXPECT_EQ(decodeAll({xaSector(a), xaSector(a)}), decodeAll({xaSector(b), xaSector(b)}));
    }
}

TEST(XaDecode, HandComputedSamples)
{
    int16_t out[XA_MAX_SAMPLES];
    {
        // 4-bit, filter 0: nibble n << 12 >> shift. Low nibble 7 (unit 0), high nibble 8 = -8 (unit 1).
        XaSectorPlan plan = loud(0);
        plan.header = 0x04;
        plan.data = 0x87;
        XaHistory h;
        ASSERT_EQ(decodeXaSector(xaSector(plan).data(), h, out), 4032u);
        EXPECT_EQ(out[0], 7 * 4096 >> 4);
        EXPECT_EQ(out[27], 1792);
        EXPECT_EQ(out[28], -8 * 4096 >> 4); // mono: unit 1 follows unit 0
        EXPECT_EQ(out[28], -2048);
    }
    {
        // Stereo pairs units: left from even units, right from odd ones.
        XaSectorPlan plan = loud(0, 0x01);
        plan.header = 0x0C;
        plan.data = 0x21;
        XaHistory h;
        decodeXaSector(xaSector(plan).data(), h, out);
        EXPECT_EQ(out[0], 1);
        EXPECT_EQ(out[1], 2);
        EXPECT_EQ(out[2], 1);
        EXPECT_EQ(out[3], 2);
    }
    {
        // 8-bit: 4 units of whole bytes, 2016 samples; filter 1 adds
        // (prev1 * 60 + 32) >> 6 to byte << 8 >> shift.
        XaSectorPlan plan = loud(0, 0x10);
        plan.header = 0x18; // filter 1, shift 8
        plan.data = 0x02;
        XaHistory h;
        ASSERT_EQ(decodeXaSector(xaSector(plan).data(), h, out), 2016u);
        EXPECT_EQ(out[0], 2);                        // 0x0200 >> 8, no history yet
        EXPECT_EQ(out[1], 2 + ((2 * 60 + 32) >> 6)); // 2 + 2
        EXPECT_EQ(out[2], 2 + ((4 * 60 + 32) >> 6)); // 2 + 4
    }
    {
        // Filter 2 with a large positive history clamps at 32767; a run of
        // -8 nibbles with shift 0 sits at -32768.
        XaSectorPlan up = loud(0);
        up.header = 0x20;
        up.data = 0x77;
        XaHistory h;
        decodeXaSector(xaSector(up).data(), h, out);
        EXPECT_EQ(out[27], 32767);
        XaSectorPlan down = loud(0);
        down.header = 0x00;
        down.data = 0x88;
        XaHistory fresh;
        decodeXaSector(xaSector(down).data(), fresh, out);
        EXPECT_EQ(out[0], -32768);
    }
}

TEST(XaDecode, CodingByteFormats)
{
    struct Case
    {
        uint8_t coding;
        bool stereo;
        uint32_t rate;
        bool eightBit;
    } cases[] = {
        {0x00, false, 37800, false}, {0x01, true, 37800, false},  {0x03, false, 37800, false},
        {0x04, false, 18900, false}, {0x08, false, 37800, false}, {0x15, true, 18900, true},
        {0x20, false, 37800, false}, {0xFF, false, 37800, false},
    };
    for (const Case& c : cases)
    {
        XaFormat f = xaCodingFormat(c.coding);
        EXPECT_EQ(f.stereo, c.stereo) << int(c.coding);
        EXPECT_EQ(f.sampleRate, c.rate) << int(c.coding);
        EXPECT_EQ(f.eightBit, c.eightBit) << int(c.coding);
    }
}
