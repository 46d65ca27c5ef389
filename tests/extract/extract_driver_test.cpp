// The whole installation on disc images: the PC release on images made by
// genisoimage, the PlayStation release on sample discs and hand-made images,
// and the failures a job can end with.
#include "disc/disc_files.h"
#include "extract/extract_driver.h"
#include "extract/output_files.h"
#include "sample/sample_disc.h"
#include "extract/sound_bank.h"
#include "extract_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <cstring>
#include <thread>

using testing::ElementsAre;
using testing::HasSubstr;

namespace
{
void makeIso(const fs::path& tree, const fs::path& iso, const std::string& options)
{
    CommandResult r = runCommand("genisoimage -quiet " + options + " -o " + quoted(iso) + " " + quoted(tree));
    ASSERT_EQ(r.status, 0) << r.err;
}

// The same image as raw Mode 1 sectors with a CUE sheet.
fs::path rawCopy(const fs::path& iso, const fs::path& cue)
{
    std::vector<uint8_t> cooked = readBytes(iso);
    std::vector<uint8_t> raw;
    for (size_t at = 0; at < cooked.size(); at += 2048)
    {
        std::vector<uint8_t> sector(2352, 0);
        const uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
        std::memcpy(sector.data(), sync, 12);
        sector[15] = 1;
        std::memcpy(sector.data() + 16, cooked.data() + at, 2048);
        raw.insert(raw.end(), sector.begin(), sector.end());
    }
    fs::path bin = cue;
    bin.replace_extension(".bin");
    writeBytes(bin, raw);
    std::string sheet = "FILE \"" + bin.filename().string() + "\" BINARY\n  TRACK 01 MODE1/2352\n";
    writeBytes(cue, std::vector<uint8_t>(sheet.begin(), sheet.end()));
    return bin;
}

struct PcTree
{
    PcTree()
    {
        add("References/GREET_txt.BSM", 3000);
        add("Levels/Lvl-00/Lvl-00.DAV", 5000);
        add("MUSICS/Track.WAV", 300001);
        add("voices/English/a.wav", 10000);
        add("Bonus/empty.txt", 0);
        add("Bonus/sub/deep/file.bin", 4096);
        skip("readme.txt");
        skip("Other/file.txt");
        skip("LevelsExtra/x.txt");
    }
    void add(const std::string& path, size_t size)
    {
        writeBytes(dir.path / "tree" / path, randomBytes(size, static_cast<uint32_t>(size)));
        game.push_back(path);
    }
    void skip(const std::string& path) { writeBytes(dir.path / "tree" / path, randomBytes(10, 1)); }
    void expectCopied(const fs::path& out) const
    {
        std::vector<std::string> sorted = game;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(listTree(out), sorted);
        for (const std::string& path : game)
            EXPECT_EQ(readBytes(out / path), readBytes(dir.path / "tree" / path)) << path;
    }
    TempDir dir;
    std::vector<std::string> game;
};
} // namespace

TEST(PcRelease, CopiesTheFiveFoldersUnchanged)
{
    PcTree pc;
    fs::path iso = pc.dir.path / "pc.iso";
    makeIso(pc.dir.path / "tree", iso, "-J");
    fs::path out = pc.dir.path / "out";
    JobResult r = runJob(iso, out);
    ASSERT_EQ(r.phase, ExtractionPhase::Done) << r.error;
    EXPECT_TRUE(r.ok);
    pc.expectCopied(out);
    EXPECT_EQ(r.total, 6);
    EXPECT_EQ(r.written, 6);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.progress, 1.0f);
    EXPECT_THAT(r.log, testing::Contains("copied MUSICS/Track.WAV"));
    EXPECT_EQ(r.log.size(), 6u);

    // The same disc as a CUE/BIN pair, and through UDF (whose names keep
    // their case even where the ISO 9660 names do not).
    fs::path cue = pc.dir.path / "pc.cue";
    fs::path bin = rawCopy(iso, cue);
    JobResult raw = runJob(bin, pc.dir.path / "raw");
    ASSERT_EQ(raw.phase, ExtractionPhase::Done) << raw.error;
    pc.expectCopied(pc.dir.path / "raw");

    fs::path udf = pc.dir.path / "udf.iso";
    makeIso(pc.dir.path / "tree", udf, "-udf");
    JobResult viaUdf = runJob(udf, pc.dir.path / "udf");
    ASSERT_EQ(viaUdf.phase, ExtractionPhase::Done) << viaUdf.error;
    pc.expectCopied(pc.dir.path / "udf");
}

TEST(PcRelease, PlainIso9660NamesKeepTheirCase)
{
    TempDir dir;
    writeBytes(dir.path / "tree/LEVELS/LEV01/LEV01.DAV", randomBytes(7000, 5));
    writeBytes(dir.path / "tree/ROOT.TXT", randomBytes(70, 5));
    makeIso(dir.path / "tree", dir.path / "plain.iso", "-iso-level 2");
    JobResult r = runJob(dir.path / "plain.iso", dir.path / "out");
    ASSERT_EQ(r.phase, ExtractionPhase::Done) << r.error;
    EXPECT_THAT(listTree(dir.path / "out"), ElementsAre("LEVELS/LEV01/LEV01.DAV"));
    EXPECT_EQ(readBytes(dir.path / "out/LEVELS/LEV01/LEV01.DAV"), randomBytes(7000, 5));
}

TEST(PcRelease, CancelInTheMiddleOfAFile)
{
    TempDir dir;
    writeBytes(dir.path / "tree/Levels/a.bin", randomBytes(10000, 1));
    writeBytes(dir.path / "tree/Musics/big.bin", randomBytes(48 << 20, 2));
    makeIso(dir.path / "tree", dir.path / "pc.iso", "-J");

    ExtractionSettings settings;
    settings.source = dir.path / "pc.iso";
    settings.outputDir = dir.path / "out";
    std::atomic<bool> stop{false};
    std::thread canceller(
        [&]
        {
            while (!stop && settings.progress.load() < 0.01f) std::this_thread::yield();
            settings.cancel = true;
        });
    bool ok = extractXaAudio(&settings);
    stop = true;
    canceller.join();
    EXPECT_FALSE(ok);
    ASSERT_EQ(settings.phase.load(), ExtractionPhase::Cancelled);
    EXPECT_EQ(readBytes(dir.path / "out/Levels/a.bin"), randomBytes(10000, 1));
    // The file being copied is not left half-written, under either name.
    EXPECT_THAT(listTree(dir.path / "out"), ElementsAre("Levels/a.bin"));
    EXPECT_EQ(settings.written.load(), 1);
}

TEST(PcRelease, WriteFailuresKeepEarlierFiles)
{
    TempDir dir;
    writeBytes(dir.path / "tree/Levels/a.bin", randomBytes(1000, 1));
    writeBytes(dir.path / "tree/Musics/b.bin", randomBytes(9000, 2));
    makeIso(dir.path / "tree", dir.path / "pc.iso", "-J");

    fs::create_directories(dir.path / "full/Musics");
    fs::create_symlink("/dev/full", dir.path / "full/Musics/b.bin.tmp");
    JobResult full = runJob(dir.path / "pc.iso", dir.path / "full");
    EXPECT_EQ(full.phase, ExtractionPhase::Failed);
    EXPECT_EQ(full.error, "Cannot write " + (dir.path / "full/Musics/b.bin").generic_string() +
                              ": No space left on device");
    EXPECT_EQ(readBytes(dir.path / "full/Levels/a.bin"), randomBytes(1000, 1));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path / "full/Musics/b.bin.tmp")));

    fs::create_directories(dir.path / "blocked/Musics/b.bin");
    JobResult blocked = runJob(dir.path / "pc.iso", dir.path / "blocked");
    EXPECT_EQ(blocked.error,
              "Cannot write " + (dir.path / "blocked/Musics/b.bin").generic_string() + ": Is a directory");
    EXPECT_EQ(readBytes(dir.path / "blocked/Levels/a.bin"), randomBytes(1000, 1));
}

TEST(Installation, FailuresBeforeAnyWrite)
{
    TempDir dir;
    writeBytes(dir.path / "zeros.bin", std::vector<uint8_t>(50000, 0));
    fs::create_directories(dir.path / "empty");
    makeIso(dir.path / "empty", dir.path / "empty.iso", "");
    writeBytes(dir.path / "other/Other/x.txt", randomBytes(10, 1));
    writeBytes(dir.path / "other/root.txt", randomBytes(10, 1));
    makeIso(dir.path / "other", dir.path / "other.iso", "-J");
    writeBytes(dir.path / "psx/MUSICS.XA", randomBytes(4096, 1));
    makeIso(dir.path / "psx", dir.path / "psx.iso", "");

    struct Case
    {
        fs::path source;
        fs::path out;
        std::string error;
    } cases[] = {
        {dir.path / "empty.iso", "", "No output folder set"},
        {dir.path / "missing.iso", dir.path / "out", "Cannot open " + (dir.path / "missing.iso").string()},
        {dir.path / "zeros.bin", dir.path / "out", "Not a CD image: no ISO9660 file system found"},
        {dir.path / "empty.iso", dir.path / "out", "No files found on the disc"},
        {dir.path / "other.iso", dir.path / "out",
         "Neither .XA files (the PSX release) nor a Levels folder (the PC release) on the disc"},
        {dir.path / "psx.iso", dir.path / "out",
         "This is the PSX release: its audio is only in a raw .bin image (with its .cue), not in an .iso"},
    };
    for (const Case& c : cases)
    {
        JobResult r = runJob(c.source, c.out);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.phase, ExtractionPhase::Failed);
        EXPECT_EQ(r.error, c.error);
    }
    EXPECT_FALSE(fs::exists(dir.path / "out"));
    EXPECT_FALSE(extractXaAudio(nullptr));
}

TEST(PlayStationRelease, InstallsASampleDisc)
{
    TempDir dir;
    std::string error;
    ASSERT_TRUE(SampleDisc_Write(dir.path / "psx.cue", {}, error)) << error;
    fs::path out = dir.path / "game";
    JobResult r = runJob(dir.path / "psx.bin", out);
    ASSERT_EQ(r.phase, ExtractionPhase::Done) << r.error;
    EXPECT_EQ(r.written, r.total);
    EXPECT_EQ(r.left, 0);
    std::vector<std::string> files = listTree(out);
    EXPECT_EQ(static_cast<int32_t>(files.size()), r.written);
    for (const char* expected :
         {"Musics/DNBASS_v2.wav", "Musics/JAMI Full.wav", "Musics/f1_ch07_000.wav",
          "Voices/french/Mars_2sec.wav", "Voices/ch06_english_copy/Mars_2sec.wav", "Voices/Mars_2sec.wav",
          "Levels/Lvl-00/Lvl-00.DAV", "Levels/Lvl-03/Lvl-03.WAR", "Levels/Wheel/wheel.MLT",
          "Levels/Ending/Ending.SND", "References/GREET_txt.BSM", "References/MusicVoice.BSV"})
        EXPECT_THAT(files, testing::Contains(expected));
    for (const std::string& f : files) EXPECT_THAT(f, testing::Not(HasSubstr("NOTES")));
    EXPECT_THAT(r.log, testing::Contains("converted LEVELS/LEV00/LEV00.SND -> Levels/Lvl-00/Lvl-00.SND"));

    // Level files are copied as they are on the disc, banks converted.
    std::string openError;
    auto disc = DiscFiles::open(dir.path / "psx.bin", openError);
    ASSERT_TRUE(disc) << openError;
    std::vector<uint8_t> dav, snd;
    ASSERT_TRUE(disc->read("LEVELS/LEV02/LEV02.DAV", dav));
    ASSERT_TRUE(disc->read("LEVELS/LEV02/LEV02.SND", snd));
    EXPECT_EQ(readBytes(out / "Levels/Lvl-02/Lvl-02.DAV"), dav);
    EXPECT_EQ(readBytes(out / "Levels/Lvl-02/Lvl-02.SND"), convertSnd(snd, "x"));
}

TEST(PlayStationRelease, LevelFileNames)
{
    const std::pair<const char*, const char*> cases[] = {
        {"LEVELS/LEV07/LEV07.SND", "Levels/Lvl-07/Lvl-07.SND"},
        {"LEVELS/LEV07/OTHER.DAV", "Levels/Lvl-07/Lvl-07.DAV"},
        {"levels/lev01/x.mlt", "Levels/Lvl-01/Lvl-01.MLT"},
        {"LEVELS/WHEEL/WHEEL.DAV", "Levels/Wheel/wheel.DAV"},
        {"LEVELS/ENDING/E.WAR", "Levels/Ending/Ending.WAR"},
        {"LEVELS/FEND/F.DAV", "Levels/Fend/Fend.DAV"},
        {"LEVELS/INTRO/I.DAV", "Levels/Intro/Intro.DAV"},
        {"LEVELS/SCENE/S.DAV", "Levels/Scene/Scene.DAV"},
        {"LEVELS/LEV7A/X.DAV", "Levels/Lev7a/Lev7a.DAV"},
        {"LEVELS/LEV123/X.DAV", "Levels/Lev123/Lev123.DAV"},
        {"LEVELS/BONUSLEVEL/B.DAV", "Levels/Bonuslevel/Bonuslevel.DAV"},
        {"LEVELS/X.DAV", ""},
        {"LEVELS/LEV01/SUB/X.DAV", ""},
        {"LEVELS/LEV01/X.TXT", ""},
        {"LEVELS/LEV01/X.DAVE", ""},
        {"LEVELS/LEV01/NOEXT", ""},
        {"OTHER/LEV01/X.DAV", ""},
    };
    for (auto [disc, dest] : cases) EXPECT_EQ(levelDestination(disc), dest) << disc;
}

TEST(PlayStationRelease, HandMadeImage)
{
    // An XA file without a single loud frame, and level files of which two
    // share a destination: the job still ends Done, counting each copy.
    TempDir dir;
    std::vector<std::vector<uint8_t>> sectors(4, xaSector(silent(0)));
    writeXaImage(dir.path / "psx.bin", "XA/MUSICS.XA", sectors,
                 {{"LEVELS/LEV07/A.DAV", randomBytes(3000, 1)},
                  {"LEVELS/LEV07/B.DAV", randomBytes(2000, 2)},
                  {"LEVELS/LEV7A/X.DAV", randomBytes(10, 3)},
                  {"LEVELS/LEV07/EMPTY.WAR", {}}});
    JobResult r = runJob(dir.path / "psx.bin", dir.path / "out");
    ASSERT_EQ(r.phase, ExtractionPhase::Done) << r.error;
    EXPECT_EQ(r.total, 4 + 2);
    EXPECT_EQ(r.written, 6);
    EXPECT_THAT(listTree(dir.path / "out"),
                ElementsAre("Levels/Lev7a/Lev7a.DAV", "Levels/Lvl-07/Lvl-07.DAV", "Levels/Lvl-07/Lvl-07.WAR",
                            "References/GREET_txt.BSM", "References/MusicVoice.BSV"));
    EXPECT_EQ(readBytes(dir.path / "out/Levels/Lvl-07/Lvl-07.DAV"), randomBytes(2000, 2));
    EXPECT_EQ(fs::file_size(dir.path / "out/Levels/Lvl-07/Lvl-07.WAR"), 0u);
}

TEST(PlayStationRelease, CancelInEitherPass)
{
    TempDir dir;
    std::string error;
    ASSERT_TRUE(SampleDisc_Write(dir.path / "psx.cue", {}, error)) << error;

    // Counting pass: nothing is written, not even the install folder.
    JobResult counting = runJob(dir.path / "psx.bin", dir.path / "a", {}, true);
    EXPECT_EQ(counting.phase, ExtractionPhase::Cancelled);
    EXPECT_FALSE(fs::exists(dir.path / "a"));

    // Writing pass, right after the first track is kept: that track stays,
    // the tracks still open on the other channels are removed.
    JobResult writing = runJob(dir.path / "psx.bin", dir.path / "b",
                               [](ExtractionSettings& s, const std::string&) { s.cancel = true; });
    EXPECT_EQ(writing.phase, ExtractionPhase::Cancelled);
    ASSERT_EQ(writing.log.size(), 1u);
    std::string kept = writing.log[0].substr(writing.log[0].rfind("  ") + 2);
    EXPECT_THAT(listTree(dir.path / "b"), ElementsAre(kept));
    EXPECT_EQ(writing.written, 1);
}

// Every entry below `root` (symbolic links too) with the bytes of the regular
// files: what an install folder holds, to the byte.
std::map<std::string, std::vector<uint8_t>> folderContent(const fs::path& root)
{
    std::map<std::string, std::vector<uint8_t>> content;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (!entry.is_directory())
            content[fs::relative(entry.path(), root).generic_string()] =
                entry.is_regular_file() ? readBytes(entry.path()) : std::vector<uint8_t>{};
    return content;
}

TEST(PlayStationRelease, AnInstallStoppedMidwayKeepsTheCompleteFilesOfAnEarlierOne)
{
    TempDir dir;
    std::string error;
    ASSERT_TRUE(SampleDisc_Write(dir.path / "psx.cue", {}, error)) << error;
    fs::path out = dir.path / "game";
    ASSERT_EQ(runJob(dir.path / "psx.bin", out).phase, ExtractionPhase::Done);
    const auto before = folderContent(out);

    auto cancelAfter = [](int tracks)
    {
        return [tracks, seen = 0](ExtractionSettings& s, const std::string&) mutable
        {
            if (++seen == tracks) s.cancel = true;
        };
    };
    struct Case
    {
        const char* name;
        std::function<void(ExtractionSettings&, const std::string&)> onLog;
        const char* fullDiskAt; // a file whose write fails, or none
        ExtractionPhase ends;
    } cases[] = {
        // Several tracks of the interleaved channels are open at that moment.
        {"cancelled after a few tracks", cancelAfter(3), nullptr, ExtractionPhase::Cancelled},
        {"cancelled before any track", cancelAfter(1), nullptr, ExtractionPhase::Cancelled},
        {"disk full on a track", {}, "Musics/JAZZ90_v3.wav", ExtractionPhase::Failed},
        {"disk full on a level file", {}, "Levels/Lvl-02/Lvl-02.DAV", ExtractionPhase::Failed},
        {"disk full on a generated file", {}, "References/MusicVoice.BSV", ExtractionPhase::Failed},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.fullDiskAt) fs::create_symlink("/dev/full", out / (std::string(c.fullDiskAt) + ".tmp"));
        JobResult r = runJob(dir.path / "psx.bin", out, c.onLog);
        EXPECT_EQ(r.phase, c.ends) << r.error;
        // No file removed, cut short or changed, and no temporary file left.
        EXPECT_TRUE(folderContent(out) == before);
    }
    // A full run over the earlier one gives the same files, byte for byte.
    ASSERT_EQ(runJob(dir.path / "psx.bin", out).phase, ExtractionPhase::Done);
    EXPECT_TRUE(folderContent(out) == before);
}

TEST(PlayStationRelease, DamagedImages)
{
    TempDir dir;
    std::string error;
    ASSERT_TRUE(SampleDisc_Write(dir.path / "psx.cue", {}, error)) << error;
    std::vector<uint8_t> image = readBytes(dir.path / "psx.bin");

    // A level file whose recorded size runs far past the end of the image:
    // refused before any buffer of that size is made.
    std::vector<uint8_t> huge = image;
    const std::string name = "LEV00.DAV;1";
    auto at = std::search(huge.begin(), huge.end(), name.begin(), name.end());
    ASSERT_NE(at, huge.end());
    size_t record = static_cast<size_t>(at - huge.begin()) - 33;
    const uint8_t size[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::memcpy(huge.data() + record + 10, size, 8);
    writeBytes(dir.path / "huge.bin", huge);
    JobResult r = runJob(dir.path / "huge.bin", dir.path / "huge");
    EXPECT_EQ(r.error, "Read error in LEVELS/LEV00/LEV00.DAV");

    // An image cut in the middle of an XA file.
    std::vector<uint8_t> cut(image.begin(), image.begin() + 2352 * 400);
    writeBytes(dir.path / "cut.bin", cut);
    JobResult c = runJob(dir.path / "cut.bin", dir.path / "cut");
    EXPECT_EQ(c.error, "Read error in XA/MUSICS.XA");
}

TEST(PlayStationRelease, AFailureOnEitherDecodingThreadFailsTheJob)
{
    // Tracks are cut on the decoder's own thread while the calling thread
    // decodes the next run: a track that cannot be created on either of two
    // interleaved channels ends the job with its message.
    std::vector<std::vector<uint8_t>> sectors;
    for (int k = 0; k < 40; ++k)
    {
        sectors.push_back(xaSector(loud(0, 0x04)));
        sectors.push_back(xaSector(loud(1, 0x04)));
    }
    for (const char* blocked : {"french", "english"})
    {
        SCOPED_TRACE(blocked);
        TempDir dir;
        writeXaImage(dir.path / "psx.bin", "XA/VOICES.XA", sectors);
        fs::path out = dir.path / "out";
        fs::create_directories(out / "Voices");
        writeBytes(out / "Voices" / blocked, {'x'}); // a file where the folder must go
        JobResult r = runJob(dir.path / "psx.bin", out);
        EXPECT_EQ(r.phase, ExtractionPhase::Failed);
        EXPECT_EQ(r.error, "Cannot write " + (out / "Voices" / blocked / "Mars_2sec.wav").string() +
                               ": Not a directory");
    }
}

TEST(PlayStationRelease, XaFilesOfTheSameNameWriteOneAfterTheOther)
{
    // Two MUSICS.XA in different folders write the same tracks: the later
    // file's tracks replace the earlier's whole, as when the files are
    // decoded one after the other, never a mix of both. Files with folders
    // of their own are decoded side by side and give what each gives alone.
    auto channelSectors = [](uint8_t data, uint8_t header)
    {
        std::vector<std::vector<uint8_t>> sectors;
        // Long enough for the two files' writing to overlap in time.
        const int perChannel = 500;
        for (int k = 0; k < perChannel; ++k)
            for (uint8_t channel = 0; channel < 2; ++channel)
            {
                XaSectorPlan plan = loud(channel, 0x01);
                plan.data = static_cast<uint8_t>(data + channel);
                plan.header = header;
                if (k + 1 < perChannel) plan.submode &= 0x7F;
                sectors.push_back(xaSector(plan));
            }
        return sectors;
    };
    const auto first = channelSectors(0x11, 0x08), second = channelSectors(0x53, 0x1A);
    struct Case
    {
        const char* name;
        std::vector<XaFileSectors> both;
        std::vector<XaFileSectors> alone; // installed one by one into one folder
    } cases[] = {
        {"same name", {{"XA/MUSICS.XA", first}, {"XB/MUSICS.XA", second}}, {{"XB/MUSICS.XA", second}}},
        {"same name but letter case",
         {{"XA/EXTRA.XA", first}, {"XB/Extra.xa", second}},
         {{"XA/EXTRA.XA", first}, {"XB/Extra.xa", second}}},
        {"folders of their own",
         {{"XA/MUSICS.XA", first}, {"XA/VOICES.XA", second}},
         {{"XA/MUSICS.XA", first}, {"XA/VOICES.XA", second}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeXaImage(dir.path / "both.bin", c.both);
        JobResult both = runJob(dir.path / "both.bin", dir.path / "both");
        ASSERT_EQ(both.phase, ExtractionPhase::Done) << both.error;
        for (size_t i = 0; i < c.alone.size(); ++i)
        {
            fs::path image = dir.path / ("alone" + std::to_string(i) + ".bin");
            writeXaImage(image, {c.alone[i]});
            JobResult alone = runJob(image, dir.path / "alone");
            ASSERT_EQ(alone.phase, ExtractionPhase::Done) << alone.error;
        }
        std::vector<std::string> files = listTree(dir.path / "alone");
        ASSERT_EQ(listTree(dir.path / "both"), files);
        for (const std::string& file : files)
        {
            if (file.find(".wav") == std::string::npos) continue;
            EXPECT_EQ(readBytes(dir.path / "both" / file), readBytes(dir.path / "alone" / file)) << file;
        }
    }
}

TEST(PlayStationRelease, AFullDiskStopsTheJobAtTheFirstFailedWrite)
{
    // Tracks are written on the decoder's own thread: a write that fails
    // there fails the job with its message, and nothing after it is cut,
    // so the other channel's track stops short too, if it began at all.
    constexpr int kPerChannel = 400;
    std::vector<std::vector<uint8_t>> sectors;
    for (int k = 0; k < kPerChannel; ++k)
    {
        sectors.push_back(xaSector(loud(0, 0x04)));
        sectors.push_back(xaSector(loud(1, 0x04)));
    }
    TempDir dir;
    writeXaImage(dir.path / "psx.bin", "XA/VOICES.XA", sectors);
    fs::path out = dir.path / "out";
    fs::create_directories(out / "Voices" / "french");
    fs::create_symlink("/dev/full", out / "Voices" / "french" / "Mars_2sec.wav.tmp");
    JobResult r = runJob(dir.path / "psx.bin", out);
    EXPECT_EQ(r.phase, ExtractionPhase::Failed);
    EXPECT_EQ(r.error,
              "Cannot write " + (out / "Voices/french/Mars_2sec.wav").string() + ": No space left on device");
    // The other channel's track, cut short, is not left either.
    EXPECT_THAT(listTree(out), testing::IsEmpty());
}
