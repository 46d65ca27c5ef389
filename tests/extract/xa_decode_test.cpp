// XA ADPCM decoding, sample for sample against ffmpeg's adpcm_xa decoder
// where both are defined, and by hand where they differ.
#include "extract/xa_decode.h"
#include "extract_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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

namespace
{
// The decoding rules written out sample by sample, as plainly as they read,
// to hold the optimised decoder to them on every header and data byte.
size_t referenceDecode(const uint8_t* sector, XaHistory& h, std::vector<int16_t>& out)
{
    static const int k0[4] = {0, 60, 115, 98}, k1[4] = {0, 0, -52, -55};
    const uint8_t coding = sector[19];
    const bool stereo = (coding & 3) == 1, eightBit = ((coding >> 4) & 3) == 1;
    const int units = eightBit ? 4 : 8;
    out.clear();
    for (int g = 0; g < 18; ++g)
    {
        const uint8_t* group = sector + 24 + 128 * g;
        std::vector<std::vector<int16_t>> unitSamples(units);
        for (int u = 0; u < units; ++u)
        {
            int shift = group[4 + u] & 0x0F;
            if (shift >= 13) shift = 9;
            int filter = (group[4 + u] >> 4) & 3;
            bool right = stereo && (u & 1);
            int32_t& p1 = right ? h.prev1R : h.prev1L;
            int32_t& p2 = right ? h.prev2R : h.prev2L;
            for (int j = 0; j < 28; ++j)
            {
                int32_t raw;
                if (eightBit)
                    raw = int16_t(uint16_t(group[16 + 4 * j + u] * 256));
                else
                {
                    uint8_t byte = group[16 + 4 * j + u / 2];
                    raw = int16_t(uint16_t(((u & 1) ? byte >> 4 : byte & 15) * 4096));
                }
                int32_t value = (raw >> shift) + ((p1 * k0[filter] + p2 * k1[filter] + 32) >> 6);
                value = std::clamp(value, -32768, 32767);
                p2 = p1;
                p1 = value;
                unitSamples[u].push_back(int16_t(value));
            }
        }
        if (stereo)
            for (int u = 0; u < units; u += 2)
                for (int j = 0; j < 28; ++j)
                {
                    out.push_back(unitSamples[u][j]);
                    out.push_back(unitSamples[u + 1][j]);
                }
        else
            for (int u = 0; u < units; ++u)
                out.insert(out.end(), unitSamples[u].begin(), unitSamples[u].end());
    }
    return out.size();
}
} // namespace

TEST(XaDecode, EqualsThePlainRulesOnAnyBytes)
{
    // Every header byte (all shifts, filters and unused bits), random data,
    // every coding of interest, and runs long enough to reach the clamps.
    std::mt19937 random(12345);
    for (uint8_t coding : {0x00, 0x01, 0x04, 0x05, 0x10, 0x11, 0x14, 0x15, 0x03, 0xFF})
    {
        SCOPED_TRACE(int(coding));
        XaHistory ours, theirs;
        std::vector<int16_t> expected, got(XA_MAX_SAMPLES);
        for (int k = 0; k < 60; ++k)
        {
            std::vector<uint8_t> s = xaSector(loud(0, coding));
            for (size_t i = 24; i < 24 + 18 * 128; ++i) s[i] = uint8_t(random());
            if (k % 3 == 0) // extremes: full-scale nibbles with small shifts and strong filters
                for (int g = 0; g < 18; ++g)
                {
                    uint8_t* group = s.data() + 24 + 128 * g;
                    for (int u = 0; u < 8; ++u) group[4 + u] = uint8_t(0x20 | 0x30 * (u & 1));
                    for (int i = 16; i < 128; ++i) group[i] = (i / 4) % 2 ? 0x77 : 0x88;
                }
            size_t n = decodeXaSector(s.data(), ours, got.data());
            ASSERT_EQ(n, referenceDecode(s.data(), theirs, expected));
            ASSERT_TRUE(std::equal(expected.begin(), expected.end(), got.begin())) << "sector " << k;
            ASSERT_EQ(ours.prev1L, theirs.prev1L);
            ASSERT_EQ(ours.prev2L, theirs.prev2L);
            ASSERT_EQ(ours.prev1R, theirs.prev1R);
            ASSERT_EQ(ours.prev2R, theirs.prev2R);
        }
    }
}

TEST(XaDecode, SideBySideEqualsOneAtATime)
{
    // Streams of every coding interleaved at random, so that batches hold
    // 1 to 8 lanes, a stream twice, eight-bit sectors between four-bit ones
    // of the same stream, and silent and clamping sectors among random ones.
    const uint8_t codings[] = {0x00, 0x01, 0x04, 0x05, 0x10, 0x11, 0x03, 0x01, 0x00, 0x05, 0x01};
    constexpr size_t kStreams = std::size(codings);
    std::mt19937 random(99);
    std::vector<std::vector<uint8_t>> sectors;
    std::vector<size_t> streamOf;
    for (int k = 0; k < 300; ++k)
    {
        size_t stream = random() % kStreams;
        uint8_t coding = codings[stream];
        if (stream == 6 && k % 5 == 0) coding = 0x10; // one stream changes format now and then
        std::vector<uint8_t> s = xaSector(loud(0, coding));
        int kind = static_cast<int>(random() % 6);
        for (int g = 0; g < 18; ++g)
        {
            uint8_t* group = s.data() + 24 + 128 * g;
            for (int i = 0; i < 112; ++i)
                group[16 + i] = kind == 0 ? 0 : kind == 1 ? ((i / 4) % 2 ? 0x77 : 0x88) : uint8_t(random());
            for (int u = 0; u < 8; ++u)
                group[4 + u] = kind == 0 ? 0 : kind == 1 ? uint8_t(0x20 | 0x30 * (u & 1)) : uint8_t(random());
        }
        sectors.push_back(std::move(s));
        streamOf.push_back(stream);
    }

    std::vector<XaHistory> theirs(kStreams);
    std::vector<std::vector<int16_t>> expected(sectors.size());
    std::vector<size_t> expectedCount(sectors.size());
    std::vector<bool> expectedZero(sectors.size());
    for (size_t k = 0; k < sectors.size(); ++k)
    {
        expectedCount[k] = referenceDecode(sectors[k].data(), theirs[streamOf[k]], expected[k]);
        expectedZero[k] = std::count(expected[k].begin(), expected[k].end(), 0) > 0;
    }

    // Fed in slices of several lengths, as runs of a file are.
    for (size_t slice : {size_t(1), size_t(7), size_t(8), size_t(64), sectors.size()})
    {
        SCOPED_TRACE(slice);
        std::vector<XaHistory> ours(kStreams);
        std::vector<std::vector<int16_t>> got(sectors.size(), std::vector<int16_t>(XA_MAX_SAMPLES, 12345));
        std::vector<XaSectorJob> jobs(sectors.size());
        std::vector<XaHistory> starts(sectors.size(), XaHistory{777, 777, 777, 777});
        for (size_t k = 0; k < sectors.size(); ++k)
        {
            jobs[k].sector = sectors[k].data();
            jobs[k].history = &ours[streamOf[k]];
            jobs[k].out = got[k].data();
            jobs[k].start = &starts[k];
        }
        for (size_t k = 0; k < jobs.size(); k += slice)
            decodeXaSectors(jobs.data() + k, std::min(slice, jobs.size() - k));
        for (size_t k = 0; k < sectors.size(); ++k)
        {
            ASSERT_EQ(jobs[k].count, expectedCount[k]) << "sector " << k;
            ASSERT_TRUE(std::equal(expected[k].begin(), expected[k].end(), got[k].begin())) << "sector " << k;
            ASSERT_EQ(jobs[k].anyZero, expectedZero[k]) << "sector " << k;
        }
        for (size_t s = 0; s < kStreams; ++s)
        {
            EXPECT_EQ(ours[s].prev1L, theirs[s].prev1L) << "stream " << s;
            EXPECT_EQ(ours[s].prev2L, theirs[s].prev2L) << "stream " << s;
            EXPECT_EQ(ours[s].prev1R, theirs[s].prev1R) << "stream " << s;
            EXPECT_EQ(ours[s].prev2R, theirs[s].prev2R) << "stream " << s;
        }

        // Where each sector started, as noted along the way: every sector
        // decoded alone from its note, all of them side by side (up to four
        // batches of lanes at once), gives the same samples.
        std::vector<XaHistory> own = starts;
        std::vector<std::vector<int16_t>> again(sectors.size(), std::vector<int16_t>(XA_MAX_SAMPLES, 12345));
        std::vector<XaSectorJob> alone(sectors.size());
        for (size_t k = 0; k < sectors.size(); ++k)
        {
            alone[k].sector = sectors[k].data();
            alone[k].history = &own[k];
            alone[k].out = again[k].data();
        }
        decodeXaSectors(alone.data(), alone.size());
        for (size_t k = 0; k < sectors.size(); ++k)
        {
            ASSERT_EQ(alone[k].count, expectedCount[k]) << "sector " << k;
            ASSERT_TRUE(std::equal(expected[k].begin(), expected[k].end(), again[k].begin()))
                << "sector " << k;
            ASSERT_EQ(alone[k].anyZero, expectedZero[k]) << "sector " << k;
        }
    }
}

TEST(XaDecode, GuessedStartsAreCheckedAgainstTheTruth)
{
    // Long streams of one channel each, which the side-by-side decoder cuts
    // into halves that start from a guess. After a first random sector, a
    // "hold" sector (filter 1, zero data) keeps any small history as it is,
    // so a wrong guess there never meets the truth and must be redone to the
    // end; random sectors let the guess meet it at once; an end of file in
    // the middle of a stream starts it afresh.
    enum Kind
    {
        Random,
        Hold,
        HoldThenEnd
    };
    struct Stream
    {
        uint8_t coding;
        Kind kind;
    } streams[] = {{0x00, Hold}, {0x01, Hold}, {0x00, Random}, {0x01, Random}, {0x04, HoldThenEnd}};
    constexpr size_t kStreams = std::size(streams);
    constexpr int kPerStream = 24;
    std::mt19937 random(7);
    std::vector<std::vector<uint8_t>> sectors;
    std::vector<size_t> streamOf;
    for (int n = 0; n < kPerStream; ++n)
        for (size_t s = 0; s < kStreams; ++s)
        {
            std::vector<uint8_t> sector = xaSector(loud(0, streams[s].coding));
            const bool hold = streams[s].kind != Random && n % 12 != 0;
            for (int g = 0; g < 18; ++g)
            {
                uint8_t* group = sector.data() + 24 + 128 * g;
                for (int u = 0; u < 8; ++u) group[4 + u] = hold ? 0x10 : uint8_t((random() % 4) << 4 | 8);
                for (int i = 16; i < 128; ++i) group[i] = hold ? 0 : uint8_t(random());
            }
            if (streams[s].kind == HoldThenEnd && n == 11) sector[18] |= XA_SUBMODE_EOF;
            sectors.push_back(std::move(sector));
            streamOf.push_back(s);
        }

    std::vector<XaHistory> theirs(kStreams);
    std::vector<std::vector<int16_t>> expected(sectors.size());
    for (size_t k = 0; k < sectors.size(); ++k)
    {
        referenceDecode(sectors[k].data(), theirs[streamOf[k]], expected[k]);
        if (sectors[k][18] & XA_SUBMODE_EOF) theirs[streamOf[k]] = XaHistory();
    }

    // At once and with the samples handed over later, as the passes do.
    for (bool deferred : {false, true})
    {
        SCOPED_TRACE(deferred);
        std::vector<XaHistory> ours(kStreams), starts(sectors.size());
        std::vector<std::vector<int16_t>> got(sectors.size(), std::vector<int16_t>(XA_MAX_SAMPLES, 12345));
        std::vector<XaSectorJob> jobs(sectors.size());
        for (size_t k = 0; k < sectors.size(); ++k)
        {
            jobs[k].sector = sectors[k].data();
            jobs[k].history = &ours[streamOf[k]];
            jobs[k].out = got[k].data();
            jobs[k].start = &starts[k];
            jobs[k].restartAfter = (sectors[k][18] & XA_SUBMODE_EOF) != 0;
        }
        XaLaneSamples later;
        decodeXaSectors(jobs.data(), jobs.size(), deferred ? &later : nullptr);
        later.store();
        for (size_t k = 0; k < sectors.size(); ++k)
            ASSERT_TRUE(std::equal(expected[k].begin(), expected[k].end(), got[k].begin())) << "sector " << k;
        for (size_t s = 0; s < kStreams; ++s)
        {
            EXPECT_EQ(ours[s].prev1L, theirs[s].prev1L) << "stream " << s;
            EXPECT_EQ(ours[s].prev2L, theirs[s].prev2L) << "stream " << s;
            EXPECT_EQ(ours[s].prev1R, theirs[s].prev1R) << "stream " << s;
            EXPECT_EQ(ours[s].prev2R, theirs[s].prev2R) << "stream " << s;
        }
        // The starts noted are the true ones: each sector alone from its
        // note decodes to the same samples.
        for (size_t k = 0; k < sectors.size(); ++k)
        {
            std::vector<int16_t> alone(XA_MAX_SAMPLES);
            XaHistory from = starts[k];
            decodeXaSector(sectors[k].data(), from, alone.data());
            ASSERT_TRUE(std::equal(expected[k].begin(), expected[k].end(), alone.begin())) << "sector " << k;
        }
    }
}

TEST(XaDecode, ZeroEndsOnlyLooksAtTheFirstAndLastFrames)
{
    // Sectors of ones (filter 0, shift 12: every nibble 1 decodes to 1) with
    // some nibbles cleared to zero. Unit u of group g holds sample j in the
    // low (even u) or high nibble of byte 16 + 4j + u / 2 of the group.
    struct Case
    {
        const char* name;
        uint8_t coding;
        std::vector<std::array<int, 3>> zeros; // group, unit, sample
        bool expected;
    };
    // Silence through the first two groups and into the third.
    std::vector<std::array<int, 3>> longSilence;
    for (int g = 0; g < 3; ++g)
        for (int u = 0; u < 8; ++u)
            for (int j = 0; j < (g < 2 ? 28 : 5); ++j) longSilence.push_back({g, u, j});
    const Case cases[] = {
        {"no zero", 0x00, {}, false},
        {"a long silence first", 0x00, longSilence, true},
        {"stereo, a long silence first", 0x01, longSilence, true},
        {"zeros inside", 0x00, {{5, 3, 0}, {5, 3, 1}, {9, 0, 27}}, false},
        {"first frame", 0x00, {{0, 0, 0}}, true},
        {"last frame", 0x00, {{17, 7, 27}}, true},
        {"stereo, left of the first frame only", 0x01, {{0, 0, 0}}, false},
        {"stereo, whole first frame", 0x01, {{0, 0, 0}, {0, 1, 0}}, true},
        {"stereo, right of the last frame only", 0x01, {{17, 7, 27}}, false},
        {"stereo, whole last frame", 0x01, {{17, 6, 27}, {17, 7, 27}}, true},
    };
    // Enough sectors to fill the widest batches, each its own stream.
    constexpr size_t kCopies = 40;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> sector = xaSector(loud(0, c.coding));
        for (int g = 0; g < 18; ++g)
        {
            uint8_t* group = sector.data() + 24 + 128 * g;
            for (int u = 0; u < 8; ++u) group[4 + u] = 0x0C;
            for (int i = 16; i < 128; ++i) group[i] = 0x11;
        }
        for (const auto& [g, u, j] : c.zeros)
            sector[24 + 128 * g + 16 + 4 * j + u / 2] &= u % 2 ? 0x0F : 0xF0;
        std::vector<XaHistory> histories(kCopies);
        std::vector<std::vector<int16_t>> out(kCopies, std::vector<int16_t>(XA_MAX_SAMPLES, 12345));
        std::vector<XaSectorJob> jobs(kCopies);
        for (size_t k = 0; k < kCopies; ++k)
        {
            jobs[k].sector = sector.data();
            jobs[k].history = &histories[k];
            jobs[k].out = out[k].data();
            jobs[k].onlyIfZero = true;
            jobs[k].zeroEndsOnly = true;
        }
        decodeXaSectors(jobs.data(), jobs.size());
        XaHistory history;
        std::vector<int16_t> expected;
        referenceDecode(sector.data(), history, expected);
        // Where the sound begins and ends, from the reference samples.
        const size_t width = xaCodingFormat(c.coding).stereo ? 2 : 1, frames = expected.size() / width;
        auto loud = [&](size_t f)
        { return expected[f * width] != 0 || expected[f * width + width - 1] != 0; };
        XaSectorEnds ends;
        while (ends.lead < frames && !loud(ends.lead)) ++ends.lead;
        if (ends.lead < frames)
            for (ends.loudEnd = static_cast<uint32_t>(frames); !loud(ends.loudEnd - 1);) --ends.loudEnd;
        else
            ends.lead = 0;
        for (size_t k = 0; k < kCopies; ++k)
        {
            ASSERT_EQ(jobs[k].anyZero, c.expected) << "copy " << k;
            // What is wanted is there exactly when it is: where the sound
            // begins and ends, or else the samples themselves.
            if (c.expected && jobs[k].endsFound)
            {
                EXPECT_EQ(jobs[k].ends.lead, ends.lead) << "copy " << k;
                EXPECT_EQ(jobs[k].ends.loudEnd, ends.loudEnd) << "copy " << k;
                ASSERT_EQ(out[k][0], 12345) << "copy " << k;
            }
            else if (c.expected)
                ASSERT_TRUE(std::equal(expected.begin(), expected.end(), out[k].begin())) << "copy " << k;
            else
                ASSERT_EQ(out[k][0], 12345) << "copy " << k;
        }
    }
}
