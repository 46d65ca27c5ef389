// Sound bank conversion: PlayStation banks of VAGp samples to PC banks of WAV
// samples. The SPU decoder rounds its prediction (ffmpeg's truncates), so it
// is checked against blocks worked out by hand.
#include "extract/output_files.h"
#include "extract/sound_bank.h"
#include "extract_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

namespace
{
using Block = std::array<uint8_t, 16>;

Block block(uint8_t shiftFilter, uint8_t flags, std::vector<uint8_t> data = {0x11})
{
    Block b{};
    b[0] = shiftFilter;
    b[1] = flags;
    for (size_t i = 0; i < 14; ++i) b[2 + i] = data.size() == 1 ? data[0] : (i < data.size() ? data[i] : 0);
    return b;
}

ByteList vag(const std::vector<Block>& blocks, uint32_t rate = 22050)
{
    ByteList v(48, 0);
    std::memcpy(v.data(), "VAGp", 4);
    v[16] = static_cast<uint8_t>(rate >> 24);
    v[17] = static_cast<uint8_t>(rate >> 16);
    v[18] = static_cast<uint8_t>(rate >> 8);
    v[19] = static_cast<uint8_t>(rate);
    for (const Block& b : blocks) v.insert(v.end(), b.begin(), b.end());
    return v;
}

ByteList bank(const std::vector<ByteList>& samples, uint32_t headerWord = 0x12345678, int extraCount = 0)
{
    ByteList b;
    putLe32(b, headerWord);
    putBytes(b, "v1.0", 4);
    putLe32(b, static_cast<uint32_t>(samples.size() + extraCount));
    uint32_t id = 100;
    for (const ByteList& s : samples)
    {
        putLe32(b, 0xAAAAAAAA);
        putLe32(b, id++);
        putLe32(b, static_cast<uint32_t>(s.size()));
        putLe32(b, 0xBBBBBBBB);
        b.insert(b.end(), s.begin(), s.end());
    }
    return b;
}

struct Decoded
{
    std::vector<int16_t> samples;
    bool loops = false;
};

Decoded decode(const std::vector<Block>& blocks)
{
    ByteList v = vag(blocks);
    Decoded d;
    decodeVagBlocks(v.data() + 48, v.size() - 48, d.samples, d.loops);
    return d;
}

uint32_t le32(const ByteList& b, size_t at)
{
    return getLe32(b.data() + at);
}

const Block kZero{};
} // namespace

TEST(SoundBank, HandComputedBlocks)
{
    // Block 1, filter 0, shift 12: the nibbles themselves. Nibbles of byte
    // 0x71 are 1 (low, first) and 7; of 0x8F, -1 and -8; the last byte's high
    // nibble 8 gives -8 at sample 27.
    Block first = block(0x0C, 0, {0x71, 0x8F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80});
    // Block 2, filter 1 (60/64), shift 12, end flag; sample 0 has nibble 2:
    //   2 + ((-8 * 60 + 0 * 0 + 32) >> 6) = 2 + (-448 >> 6) = 2 - 7 = -5
    //   then 0 + ((-5 * 60 - 8 * 0 + 32) >> 6) = -268 >> 6 = -5, and so on.
    // (A truncating decoder gives 2 + (-480 >> 6) = -6 for the first one.)
    Block second = block(0x1C, 1, {0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    Block never = block(0x0C, 0, {0x77});
    Decoded d = decode({first, second, never});
    ASSERT_EQ(d.samples.size(), 56u);
    EXPECT_EQ(std::vector<int16_t>(d.samples.begin(), d.samples.begin() + 4),
              (std::vector<int16_t>{1, 7, -1, -8}));
    EXPECT_EQ(d.samples[26], 0);
    EXPECT_EQ(d.samples[27], -8);
    EXPECT_EQ(d.samples[28], -5);
    for (size_t i = 29; i < 56; ++i) EXPECT_EQ(d.samples[i], -5) << i;
    EXPECT_FALSE(d.loops);

    // Filter 4 (122/64, -60/64), shift 0, nibbles 7: 7 << 12 = 28672 with no
    // history, then 28672 + ((28672 * 122 + 32) >> 6) clamps to 32767.
    Decoded loud = decode({block(0x40, 1, {0x77})});
    EXPECT_EQ(loud.samples[0], 28672);
    EXPECT_EQ(loud.samples[1], 32767);
}

TEST(SoundBank, OutOfRangeHeaderNibbles)
{
    // Filters 5 to 15 use filter 4's coefficients; shifts 13 to 15 act as 9.
    for (uint8_t f = 5; f < 16; ++f)
        EXPECT_EQ(decode({block(0x40, 0), block(static_cast<uint8_t>(f << 4 | 3), 1, {0x9C})}).samples,
                  decode({block(0x40, 0), block(0x43, 1, {0x9C})}).samples)
            << int(f);
    for (uint8_t s : {13, 14, 15})
        EXPECT_EQ(decode({block(s, 1, {0x5A})}).samples, decode({block(9, 1, {0x5A})}).samples) << int(s);
}

TEST(SoundBank, BlockFlags)
{
    struct Case
    {
        uint8_t flags;
        size_t samples;
        bool loops;
    } cases[] = {
        {0, 56, false}, // plain block, the next is decoded too
        {1, 28, false}, // end
        {3, 28, true},  // end and repeat: decoded, loops, ends
        {7, 0, false},  // end marker, not decoded
        {6, 56, true},  // loop start and repeat
        {2, 56, false}, // repeat alone
    };
    for (const Case& c : cases)
    {
        Decoded d = decode({kZero, block(0x0C, c.flags), block(0x0C, 0), block(0, 7)});
        EXPECT_EQ(d.samples.size(), c.samples) << int(c.flags);
        EXPECT_EQ(d.loops, c.loops) << int(c.flags);
    }
    // Only a leading all-zero block is skipped; a later one decodes to zeros.
    EXPECT_EQ(decode({kZero, kZero, block(0, 7)}).samples, std::vector<int16_t>(28, 0));
}

TEST(SoundBank, ConvertsABank)
{
    ByteList one = vag({kZero, block(0x0C, 3, {0x21})}, 22050);
    ByteList empty = vag({}, 11025);
    ByteList out = convertSnd(bank({one, empty}), "LEVELS/LEV01/LEV01.SND");

    EXPECT_EQ(le32(out, 0), 0x12345678u ^ SND_HEADER_KEY);
    EXPECT_EQ(std::string(out.begin() + 4, out.begin() + 8), "vdx7");
    EXPECT_EQ(le32(out, 8), 2u);
    // Entry 1: id, WAV size, loop flag, then the WAV.
    EXPECT_EQ(le32(out, 12), 100u);
    EXPECT_EQ(le32(out, 16), 44u + 56);
    EXPECT_EQ(le32(out, 20), 1u);
    const size_t wav = 24;
    EXPECT_EQ(std::string(out.begin() + wav, out.begin() + wav + 4), "RIFF");
    EXPECT_EQ(le32(out, wav + 4), 36u + 56);
    EXPECT_EQ(std::string(out.begin() + wav + 8, out.begin() + wav + 16), "WAVEfmt ");
    EXPECT_EQ(le32(out, wav + 16), 16u);
    EXPECT_EQ(le32(out, wav + 20), 0x00010001u); // PCM, mono
    EXPECT_EQ(le32(out, wav + 24), 22050u);      // from the big-endian VAGp field
    EXPECT_EQ(le32(out, wav + 28), 44100u);
    EXPECT_EQ(le32(out, wav + 32), 0x00100002u); // block 2, 16 bits
    EXPECT_EQ(std::string(out.begin() + wav + 36, out.begin() + wav + 40), "data");
    EXPECT_EQ(le32(out, wav + 40), 56u);
    EXPECT_EQ(out[wav + 44], 1); // nibble 1 at shift 12
    EXPECT_EQ(out[wav + 46], 2);
    // Entry 2: a sample with no block gives an empty WAV.
    const size_t second = wav + 44 + 56;
    EXPECT_EQ(le32(out, second), 101u);
    EXPECT_EQ(le32(out, second + 4), 44u);
    EXPECT_EQ(le32(out, second + 8), 0u);
    EXPECT_EQ(le32(out, second + 12 + 24), 11025u);
    EXPECT_EQ(out.size(), second + 12 + 44);
}

TEST(SoundBank, EdgeBanks)
{
    // Already a PC bank: returned as it is, whatever follows the tag.
    ByteList pc = randomBytes(300, 3);
    std::memcpy(pc.data() + 4, "vdx7", 4);
    EXPECT_EQ(convertSnd(pc, "x"), pc);
    // No entries: only the header, with the changed first word.
    ByteList empty = bank({}, 0xCAFEF00D);
    ASSERT_EQ(empty.size(), 12u);
    ByteList out = convertSnd(empty, "x");
    ASSERT_EQ(out.size(), 12u);
    EXPECT_EQ(le32(out, 0), 0xCAFEF00Du ^ SND_HEADER_KEY);
    EXPECT_EQ(std::string(out.begin() + 4, out.begin() + 8), "vdx7");
    EXPECT_EQ(le32(out, 8), 0u);
}

TEST(SoundBank, MalformedBanks)
{
    ByteList good = vag({block(0x0C, 1)});
    ByteList shortData(good.begin(), good.begin() + 47);
    ByteList notVag = good;
    notVag[3] = 'x';
    ByteList pastEnd = bank({good});
    pastEnd[20] += 1; // data size one byte beyond the bank
    ByteList wrongTag = bank({});
    std::memcpy(wrongTag.data() + 4, "v2.0", 4);
    ByteList cutHeader = bank({});
    cutHeader[8] = 1;
    cutHeader.resize(12 + 15);

    struct Case
    {
        const char* name;
        ByteList bytes;
        const char* reason;
    } cases[] = {
        {"11 bytes", ByteList(11, 0), "file too small for a sound bank"},
        {"other version", wrongTag, "unknown sound bank version"},
        {"15 bytes of entry header", cutHeader, "truncated entry header"},
        {"more entries counted than present", bank({good}, 1, 1), "truncated entry header"},
        {"47 bytes of sample", bank({shortData}), "entry is not a VAGp sample"},
        {"sample past the end", pastEnd, "entry is not a VAGp sample"},
        {"no VAGp magic", bank({notVag}), "entry is not a VAGp sample"},
    };
    for (const Case& c : cases)
    {
        try
        {
            convertSnd(c.bytes, "LEVELS/LEV02/LEV02.SND");
            ADD_FAILURE() << c.name << ": no error";
        }
        catch (const ExtractError& e)
        {
            EXPECT_EQ(e.what(), std::string("LEVELS/LEV02/LEV02.SND: ") + c.reason) << c.name;
        }
    }
}
