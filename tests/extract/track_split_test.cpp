// Cutting channels into WAV tracks, on hand-made sector sequences fed straight
// to the XA file decoder.
#include "extract/output_files.h"
#include "extract/xa_file.h"
#include "extract_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

namespace
{
constexpr uint32_t kMono37800 = 4032 * 2; // PCM bytes of one sector
constexpr uint32_t kStereo37800 = 2016 * 4;

struct SectorRun
{
    XaSectorPlan plan;
    int count;
};

uint32_t le32(const std::vector<uint8_t>& b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

struct Splitting
{
    explicit Splitting(bool dry = false) : pass{settings, dir.path, dry, 0}
    {
        settings.outputDir = dir.path;
        settings.total = 100;
        settings.log = [this](const std::string& line) { log.push_back(line); };
    }

    void feed(const std::string& xaPath, uint32_t gapMs, const std::vector<SectorRun>& runs)
    {
        XaFileDecoder decoder(pass, xaPath, gapMs);
        for (const SectorRun& run : runs)
            for (int i = 0; i < run.count; ++i)
            {
                XaSectorPlan plan = run.plan;
                if (i + 1 < run.count) plan.submode &= 0x7F; // end of file only on a run's last sector
                decoder.feedSector(xaSector(plan).data());
            }
        decoder.finish();
    }

    // Data bytes recorded in a track's header (and checked against its size).
    uint32_t dataBytes(const std::string& relative) const
    {
        std::vector<uint8_t> wav = readBytes(dir.path / relative);
        EXPECT_GE(wav.size(), 44u);
        if (wav.size() < 44) return 0;
        EXPECT_EQ(wav.size(), 44u + le32(wav, 40)) << relative;
        return le32(wav, 40);
    }

    TempDir dir;
    ExtractionSettings settings;
    Pass pass;
    std::vector<std::string> log;
};

XaSectorPlan endOfFile(XaSectorPlan plan)
{
    plan.submode |= 0x80;
    return plan;
}
} // namespace

TEST(TrackSplit, UnnamedTracksAreCutOnSilence)
{
    struct Case
    {
        const char* name;
        uint32_t gapMs;
        std::vector<SectorRun> runs;
        std::vector<std::pair<std::string, uint32_t>> tracks; // file, data bytes
    };
    const XaSectorPlan L = loud(0), S = silent(0);
    const Case cases[] = {
        {"a silence shorter than the gap stays inside",
         1000,
         {{L, 5}, {S, 9}, {L, 5}},
         {{"EXTRA/f1_ch00_000.wav", 19 * kMono37800}}},
        {"a silence as long as the gap ends the track",
         1000,
         {{L, 5}, {S, 10}, {L, 5}},
         {{"EXTRA/f1_ch00_000.wav", 5 * kMono37800}, {"EXTRA/f1_ch00_001.wav", 5 * kMono37800}}},
        {"silence before and after a track is dropped",
         1000,
         {{S, 3}, {L, 5}, {S, 2}},
         {{"EXTRA/f1_ch00_000.wav", 5 * kMono37800}}},
        {"a track under 0.25 s gives its number back",
         1000,
         {{L, 1}, {S, 10}, {L, 5}},
         {{"EXTRA/f1_ch00_000.wav", 5 * kMono37800}}},
        {"a change of format ends the track",
         1000,
         {{L, 3}, {loud(0, 0x01), 5}},
         {{"EXTRA/f1_ch00_000.wav", 3 * kMono37800}, {"EXTRA/f1_ch00_001.wav", 5 * kStereo37800}}},
        {"an end-of-file sector ends the track",
         1000,
         {{endOfFile(L), 3}, {L, 3}},
         {{"EXTRA/f1_ch00_000.wav", 3 * kMono37800}, {"EXTRA/f1_ch00_001.wav", 3 * kMono37800}}},
        {"a gap of 0 never splits",
         0,
         {{L, 3}, {S, 20}, {L, 3}},
         {{"EXTRA/f1_ch00_000.wav", 26 * kMono37800}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Splitting writing;
        writing.feed("XA/EXTRA.XA", c.gapMs, c.runs);
        std::vector<std::string> expectedFiles;
        for (const auto& [file, bytes] : c.tracks)
        {
            expectedFiles.push_back(file);
            EXPECT_EQ(writing.dataBytes(file), bytes) << file;
        }
        EXPECT_EQ(listTree(writing.dir.path), expectedFiles);
        EXPECT_EQ(writing.pass.tracks, static_cast<int32_t>(c.tracks.size()));
        EXPECT_EQ(writing.settings.written.load(), writing.pass.tracks);
        EXPECT_EQ(writing.settings.left.load(), 100 - writing.pass.tracks);

        // The counting pass takes the same decisions and touches nothing.
        Splitting counting(true);
        counting.feed("XA/EXTRA.XA", c.gapMs, c.runs);
        EXPECT_EQ(counting.pass.tracks, writing.pass.tracks);
        EXPECT_TRUE(listTree(counting.dir.path).empty());
        EXPECT_EQ(counting.settings.written.load(), 0);
        EXPECT_TRUE(counting.settings.currentFile.empty());
        EXPECT_TRUE(counting.log.empty());
    }
}

TEST(TrackSplit, NamedRangesOfAMusicChannel)
{
    // MUSICS.XA channel 5: JUNGLERHODES01_v2 to sector 1518, Zilla_v2 to
    // 3206, then no name: a range boundary ends a track without any silence,
    // and silence inside a named range is kept however long.
    Splitting s;
    const XaSectorPlan L = loud(5, 0x01), S = silent(5, 0x01);
    s.feed("MUSICS.XA", 1000, {{S, 1510}, {L, 16}, {S, 1674}, {L, 16}});
    EXPECT_THAT(listTree(s.dir.path), testing::ElementsAre("Musics/JUNGLERHODES01_v2.wav",
                                                           "Musics/Zilla_v2.wav", "Musics/f1_ch05_000.wav"));
    EXPECT_EQ(s.dataBytes("Musics/JUNGLERHODES01_v2.wav"), 8 * kStereo37800);
    EXPECT_EQ(s.dataBytes("Musics/Zilla_v2.wav"), (3206 - 1518) * kStereo37800);
    EXPECT_EQ(s.dataBytes("Musics/f1_ch05_000.wav"), 10 * kStereo37800);
    ASSERT_EQ(s.log.size(), 3u);
    EXPECT_EQ(s.log[0], "ch05 sectors   1510-1518      0.43s  Musics/JUNGLERHODES01_v2.wav");
    EXPECT_EQ(s.log[2], "ch05 sectors   3206-3216      0.53s  Musics/f1_ch05_000.wav");
}

TEST(TrackSplit, ShortVoiceLineInANamedRangeIsDropped)
{
    // VOICES.XA: Mars_2sec to 1957, txt_lvl_004 to 2018, txt_lvl_006 to
    // 2094, on every language channel. One sector at 18900 Hz mono is 0.21 s.
    Splitting s;
    const XaSectorPlan L = loud(1, 0x04), S = silent(1, 0x04);
    s.feed("XA/VOICES.XA", 300, {{L, 10}, {S, 1947}, {L, 1}, {S, 60}, {L, 3}});
    EXPECT_THAT(listTree(s.dir.path),
                testing::ElementsAre("Voices/english/Mars_2sec.wav", "Voices/english/txt_lvl_006.wav"));
    EXPECT_EQ(s.dataBytes("Voices/english/Mars_2sec.wav"), 10 * 4032 * 2u);
}

TEST(TrackSplit, FoldersByFileAndChannel)
{
    Splitting s;
    std::vector<SectorRun> runs;
    for (uint8_t ch : {0, 1, 2, 3, 4, 5, 6, 7}) runs.push_back({loud(ch), 3});
    s.feed("XA/VOICES.XA", 300, runs);
    XaSectorPlan other = loud(5);
    other.file = 3;
    s.feed("XA/voices.xa", 300, {{loud(1), 3}, {other, 3}});
    s.feed("XA/MUSICS.XA", 1000, {{loud(7), 3}});
    EXPECT_THAT(listTree(s.dir.path),
                testing::ElementsAre("Musics/f1_ch07_000.wav", "Voices/Mars_2sec.wav",
                                     "Voices/ch04_unknown/Mars_2sec.wav", "Voices/ch05_unknown/Mars_2sec.wav",
                                     "Voices/ch06_english_copy/Mars_2sec.wav", "Voices/english/Mars_2sec.wav",
                                     "Voices/french/Mars_2sec.wav", "Voices/italian/Mars_2sec.wav",
                                     "Voices/spanish/Mars_2sec.wav", "voices/f1_ch01_000.wav",
                                     "voices/f3_ch05_000.wav"));
}

TEST(TrackSplit, HistoryRestartsAfterAnEndOfFileSector)
{
    // With filter 1 each sample leans on the last one, so the second track
    // equals the first only if the history was cleared between them.
    XaSectorPlan ramp = loud(0);
    ramp.header = 0x1A;
    Splitting s;
    s.feed("XA/EXTRA.XA", 1000, {{endOfFile(ramp), 3}, {ramp, 3}});
    std::vector<uint8_t> first = readBytes(s.dir.path / "EXTRA/f1_ch00_000.wav");
    std::vector<uint8_t> second = readBytes(s.dir.path / "EXTRA/f1_ch00_001.wav");
    ASSERT_EQ(first.size(), 44u + 3 * kMono37800);
    EXPECT_EQ(first, second);

    // Without the end-of-file mark the history carries on: the same three
    // sectors decode differently the second time.
    Splitting carried;
    carried.feed("XA/EXTRA.XA", 1000, {{ramp, 6}});
    std::vector<uint8_t> whole = readBytes(carried.dir.path / "EXTRA/f1_ch00_000.wav");
    ASSERT_EQ(whole.size(), 44u + 6 * kMono37800);
    EXPECT_TRUE(std::equal(first.begin() + 44, first.end(), whole.begin() + 44));
    EXPECT_FALSE(std::equal(first.begin() + 44, first.end(), whole.begin() + 44 + 3 * kMono37800));
}

TEST(TrackSplit, WavHeader)
{
    Splitting s;
    s.feed("XA/EXTRA.XA", 1000, {{loud(2, 0x05), 4}});
    std::vector<uint8_t> wav = readBytes(s.dir.path / "EXTRA/f1_ch02_000.wav");
    ASSERT_EQ(wav.size(), 44u + 4 * 2016 * 4);
    const uint32_t data = 4 * 2016 * 4;
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(le32(wav, 4), data + 36);
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32(wav, 16), 16u);
    EXPECT_EQ(wav[20] | wav[21] << 8, 1);  // PCM
    EXPECT_EQ(wav[22] | wav[23] << 8, 2);  // stereo
    EXPECT_EQ(le32(wav, 24), 18900u);      // rate
    EXPECT_EQ(le32(wav, 28), 18900u * 4);  // bytes per second
    EXPECT_EQ(wav[32] | wav[33] << 8, 4);  // block size
    EXPECT_EQ(wav[34] | wav[35] << 8, 16); // bits
    EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
    EXPECT_EQ(le32(wav, 40), data);
}

TEST(TrackSplit, CancelDropsTheOpenTrack)
{
    for (bool dry : {false, true})
    {
        SCOPED_TRACE(dry ? "counting" : "writing");
        Splitting s(dry);
        XaFileDecoder decoder(s.pass, "XA/EXTRA.XA", 1000);
        for (int i = 0; i < 5; ++i) decoder.feedSector(xaSector(loud(0)).data());
        for (int i = 0; i < 10; ++i) decoder.feedSector(xaSector(silent(0)).data());
        for (int i = 0; i < 5; ++i) decoder.feedSector(xaSector(loud(0)).data());
        decoder.cancel();
        EXPECT_EQ(s.pass.tracks, 1);
        if (dry)
            EXPECT_TRUE(listTree(s.dir.path).empty());
        else
            EXPECT_THAT(listTree(s.dir.path), testing::ElementsAre("EXTRA/f1_ch00_000.wav"));
    }
}

TEST(TrackSplit, NoTrackLandsOutsideTheInstallFolder)
{
    // "...XA" has the stem "..": its tracks would go beside the install folder.
    TempDir outer;
    Splitting s;
    s.settings.outputDir = outer.path / "install";
    s.pass.outputDir = outer.path / "install";
    try
    {
        s.feed("XA/...XA", 1000, {{loud(0), 5}});
        FAIL() << "no error";
    }
    catch (const ExtractError& e)
    {
        EXPECT_THAT(e.what(), testing::StartsWith("Cannot write "));
    }
    EXPECT_TRUE(listTree(outer.path).empty());
}

TEST(TrackSplit, RunsOfInterleavedChannelsCutAsSectorBySector)
{
    // Three channels taking turns, with silences of several lengths, an
    // end-of-file mark in the middle of one and a filter that carries its
    // history: fed in runs (decoded side by side, cut on the decoder's own
    // thread) they give the same files, bytes, log and counts as one sector
    // at a time.
    std::vector<std::vector<uint8_t>> sectors;
    for (int k = 0; k < 90; ++k)
        for (uint8_t channel = 0; channel < 3; ++channel)
        {
            XaSectorPlan plan = (k / 7 + channel) % 3 == 0 ? silent(channel) : loud(channel);
            if (channel == 1) plan.coding = 0x01;
            if (channel == 2) plan.header = (k % 11 == 0) ? 0x2C : 0x1A;
            if (channel == 2 && k == 40) plan.submode |= 0x80;
            if (k + 1 < 90) plan.submode &= 0x7F;
            sectors.push_back(xaSector(plan));
        }
    std::vector<uint8_t> stream;
    for (const auto& s : sectors) stream.insert(stream.end(), s.begin(), s.end());

    auto install = [&](Splitting& s, size_t run)
    {
        XaFileDecoder decoder(s.pass, "XA/EXTRA.XA", 300);
        for (size_t k = 0; k < sectors.size(); k += run)
        {
            if (run == 1)
                decoder.feedSector(sectors[k].data());
            else
                decoder.feedSectors(stream.data() + k * XA_RAW_SECTOR, std::min(run, sectors.size() - k));
        }
        decoder.finish();
    };
    Splitting single;
    install(single, 1);
    std::vector<std::string> files = listTree(single.dir.path);
    ASSERT_GT(files.size(), 6u);
    for (size_t run : {size_t(2), size_t(5), size_t(64), size_t(128)})
    {
        SCOPED_TRACE(run);
        Splitting runs;
        install(runs, run);
        ASSERT_EQ(listTree(runs.dir.path), files);
        for (const std::string& file : files)
            EXPECT_EQ(readBytes(runs.dir.path / file), readBytes(single.dir.path / file)) << file;
        EXPECT_EQ(runs.log, single.log);
        EXPECT_EQ(runs.pass.tracks, single.pass.tracks);

        Splitting counting(true);
        install(counting, run);
        EXPECT_EQ(counting.pass.tracks, single.pass.tracks);
    }
}

TEST(TrackSplit, OnlyEndsMatterWhenTheGapIsLongerThanASector)
{
    // Mono sectors of 4032 frames, gap 300 ms = 11340 frames: silence inside
    // a sector can end no track, so cutting with only the ends looked at
    // gives the same files, bytes and counts as looking at every frame.
    auto sector = [](std::initializer_list<std::pair<size_t, size_t>> zeros)
    {
        std::vector<int16_t> s(4032);
        for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(i % 7 + 1);
        for (auto [from, to] : zeros) std::fill(s.begin() + from, s.begin() + to, int16_t(0));
        return s;
    };
    const std::vector<std::vector<int16_t>> sectors = {
        sector({{0, 900}}),                          // leading silence: the track opens late
        sector({{100, 101}, {2000, 3900}}),          // silence inside, short and long
        sector({{3000, 4032}}),                      // trailing silence, kept pending
        sector({{0, 10}, {500, 600}, {4000, 4032}}), // the pending silence goes on into it
        sector({{0, 4032}}),                         // silence at both ends only: all of it
        sector({{0, 4032}}),
        sector({{0, 4032}}),            // the gap is reached: the track ends
        sector({{0, 1}, {4031, 4032}}), // a new track
        sector({}),
        sector({}),
    };
    auto cut = [&](bool endsOnly, bool dry)
    {
        auto s = std::make_unique<Splitting>(dry);
        TrackSplitter splitter(s->pass, "EXTRA", "EXTRA.XA", 0, "t", 300);
        splitter.setFormat(37800, 1);
        for (const auto& samples : sectors)
        {
            bool anyZero = std::find(samples.begin(), samples.end(), 0) != samples.end();
            if (endsOnly) anyZero = samples.front() == 0 || samples.back() == 0;
            splitter.addSector(samples.data(), samples.size(), anyZero, false, endsOnly);
        }
        splitter.endTrack();
        return s;
    };
    auto every = cut(false, false), ends = cut(true, false);
    std::vector<std::string> files = listTree(every->dir.path);
    ASSERT_EQ(files.size(), 2u);
    ASSERT_EQ(listTree(ends->dir.path), files);
    for (const std::string& file : files)
        EXPECT_EQ(readBytes(ends->dir.path / file), readBytes(every->dir.path / file)) << file;
    EXPECT_EQ(every->dataBytes(files[0]), (4032 - 900 + 4032 + 4032 + 4000) * 2u); // to the last loud frame
    EXPECT_EQ(cut(true, true)->pass.tracks, every->pass.tracks);
}
