// CloneCD (.ccd, .img, .sub) and Alcohol (.mds, .mdf) sets made from the
// sample discs: chosen by either of their files, they read, list, cat, verify
// and install byte for byte as the CUE/BIN or ISO they were made from, agree
// with ccd2iso and mdf2iso, and a set that cannot be read is refused with a
// message that says why.
#include "disc/ccd_image.h"
#include "disc/disc_files.h"
#include "image_set_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace fs = std::filesystem;
using testing::HasSubstr;

#ifndef QUILLMERE_TOOL
#define QUILLMERE_TOOL "quillmere"
#endif

namespace
{

std::string q(const fs::path& p)
{
    return shellQuote(p.string());
}

std::string textOf(const fs::path& path)
{
    Bytes b = readBytes(path);
    return std::string(b.begin(), b.end());
}

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Every file of the image, by path, as the by-path view reads it from the
// path the launcher would open for the one chosen.
std::map<std::string, Bytes> filesOf(const fs::path& chosen)
{
    std::map<std::string, Bytes> out;
    std::string error;
    auto view = DiscFilesImpl::openTree(Launcher_DiscBinPath(chosen.string()), DiscTree::Auto, error);
    EXPECT_TRUE(view) << chosen << ": " << error;
    if (!view) return out;
    for (const IsoFile& f : view->files)
        EXPECT_TRUE(view->read(f.path, out[f.path])) << chosen << ": " << f.path;
    return out;
}

// The user data of every sector of the opened image.
Bytes cookedOf(Disc& disc)
{
    const uint32_t sectors = uint32_t(disc.stream.size / disc.sectorSize);
    Bytes out(size_t(sectors) * kSectorData);
    EXPECT_TRUE(readSectors(disc, 0, sectors, out.data()));
    return out;
}

class ImageSets : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        dir = new TempDir();
        const fs::path& d = dir->path;
        const std::string tool = QUILLMERE_TOOL;
        ASSERT_EQ(0, runCommand(tool + " sample-disc " + q(d / "psx.cue")));
        ASSERT_EQ(0, runCommand(tool + " sample-disc --pc " + q(d / "pc.iso")));
        const Bytes bin = readBytes(d / "psx.bin"), iso = readBytes(d / "pc.iso");
        const uint32_t sectors = uint32_t(bin.size() / kSectorRaw),
                       isoSectors = uint32_t(iso.size() / kSectorData);

        // CloneCD, its descriptor from the CUE sheet's tracks.
        writeText(d / "psx.ccd", writeCcd(cueTracks(textOf(d / "psx.cue")), sectors));
        fs::copy_file(d / "psx.bin", d / "psx.img");
        writeBytes(d / "psx.sub", Bytes(size_t(sectors) * 96, 0));
        // The PC disc as raw Mode 1 sectors.
        const Bytes mode1 = wrapRaw(iso, RawMode::Mode1);
        writeBytes(d / "pc1.img", mode1);
        writeText(d / "pc1.ccd", writeCcd({CdTrack{1, 1, -1, 0}}, isoSectors));

        // Alcohol: raw, raw with subcode, user data only, raw Mode 1.
        const struct
        {
            const char* stem;
            const Bytes& bytes;
            uint8_t mode;
            uint16_t sectorSize;
            uint32_t length;
        } alcohol[] = {
            {"psx", bin, 0xAB, 2352, sectors},
            {"psx-sub", withSubcode(bin), 0xAB, 2448, sectors},
            {"pc", iso, 0xAA, 2048, isoSectors},
            {"pc1", mode1, 0xAA, 2352, isoSectors},
        };
        for (const auto& a : alcohol)
        {
            MdsPlan plan;
            plan.tracks = {MdsTrack{a.mode, a.sectorSize, 0, 0, 150, a.length}};
            writeBytes(d / (std::string(a.stem) + ".mds"), writeMds(plan));
            writeBytes(d / (std::string(a.stem) + ".mdf"), a.bytes);
        }

        // A data track, then an audio track with its pregap, in one file.
        Bytes mixed = bin;
        for (size_t i = 0; i < size_t(450) * kSectorRaw; ++i) mixed.push_back(uint8_t(i * 31 + 7));
        writeBytes(d / "mixed.img", mixed);
        writeBytes(d / "mixed.mdf", mixed);
        writeText(d / "mixed.ccd",
                  writeCcd({CdTrack{1, 2, -1, 0}, CdTrack{2, 0, sectors, sectors + 150}}, sectors + 450));
        MdsPlan plan;
        plan.tracks = {MdsTrack{0xAB, 2352, 0, 0, 150, sectors},
                       MdsTrack{0xA9, 2352, sectors + 150, uint64_t(sectors) * kSectorRaw, 150, 300}};
        writeBytes(d / "mixed.mds", writeMds(plan));
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }

    static std::string tool(const std::string& args, int* status, std::string* err = nullptr)
    {
        std::string out;
        const fs::path errFile = *dir / "stderr";
        *status = runCommand(std::string(QUILLMERE_TOOL) + " " + args + " 2>" + q(errFile), &out);
        if (err) *err = textOf(errFile);
        return out;
    }

    static TempDir* dir;
};
TempDir* ImageSets::dir = nullptr;

// Each set opens by either of its files as the data track it was made from:
// raw sectors of the BIN (subcode left out), or the ISO's sectors.
TEST_F(ImageSets, SectorsAreTheImageTheyWereMadeFrom)
{
    const Bytes bin = readBytes(*dir / "psx.bin"), iso = readBytes(*dir / "pc.iso");
    const Bytes mode1 = readBytes(*dir / "pc1.img");
    const struct
    {
        const char* chosen;
        const Bytes& track;
        uint64_t sectorSize, dataOffset;
    } cases[] = {
        {"psx.ccd", bin, 2352, 24},     {"psx.img", bin, 2352, 24},   {"pc1.ccd", mode1, 2352, 16},
        {"psx.mds", bin, 2352, 24},     {"psx.mdf", bin, 2352, 24},   {"psx-sub.mds", bin, 2352, 24},
        {"psx-sub.mdf", bin, 2352, 24}, {"pc.mds", iso, 2048, 0},     {"pc1.mds", mode1, 2352, 16},
        {"mixed.ccd", bin, 2352, 24},   {"mixed.mds", bin, 2352, 24}, {"mixed.img", bin, 2352, 24},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.chosen);
        Disc disc(*dir / c.chosen);
        ASSERT_TRUE(disc.stream.good());
        ASSERT_EQ(disc.error, "");
        EXPECT_EQ(disc.sectorSize, c.sectorSize);
        EXPECT_EQ(disc.dataOffset, c.dataOffset);
        // A data track followed by audio ends where the audio's pregap begins.
        ASSERT_EQ(disc.stream.size, c.track.size());
        const uint32_t sectors = uint32_t(c.track.size() / c.sectorSize);
        Bytes read(c.track.size());
        if (c.sectorSize == kSectorRaw)
            ASSERT_TRUE(readRawSectors(disc, 0, sectors, read.data()));
        else
            ASSERT_TRUE(readSectors(disc, 0, sectors, read.data()));
        EXPECT_TRUE(read == c.track);
        // Single sectors, backwards, and nothing past the end.
        uint8_t one[kSectorData];
        for (uint32_t s : {sectors - 1, 17u, 16u, 1u, 0u})
        {
            ASSERT_TRUE(readSector(disc, s, one)) << s;
            EXPECT_TRUE(std::equal(one, one + kSectorData, c.track.begin() + s * c.sectorSize + c.dataOffset))
                << s;
        }
        EXPECT_FALSE(readSector(disc, sectors, one));
    }
}

TEST_F(ImageSets, ListAndReadEveryFileAsTheirSource)
{
    const std::pair<const char*, std::vector<const char*>> sources[] = {
        {"psx.cue",
         {"psx.ccd", "psx.img", "psx.mds", "psx.mdf", "psx-sub.mds", "psx-sub.mdf", "mixed.ccd",
          "mixed.mds"}},
        {"pc.iso", {"pc1.ccd", "pc1.img", "pc.mds", "pc.mdf", "pc1.mds"}},
    };
    for (const auto& [source, sets] : sources)
    {
        const auto expected = filesOf(*dir / source);
        ASSERT_GT(expected.size(), 30u) << source;
        for (const char* set : sets) EXPECT_TRUE(filesOf(*dir / set) == expected) << set;
    }
}

// The command-line tool takes them where it takes any image: ls, cat,
// verify and install give what they give for the CUE sheet.
TEST_F(ImageSets, TheToolTakesThemAsItsOtherImages)
{
    int status = 0;
    const std::string listing = tool("ls " + q(*dir / "psx.cue"), &status);
    ASSERT_EQ(status, 0);
    for (const char* set : {"psx.ccd", "psx-sub.mdf"})
    {
        EXPECT_EQ(tool("ls " + q(*dir / set), &status), listing) << set;
        EXPECT_EQ(status, 0) << set;
    }
    size_t files = 0;
    for (size_t at = 0; at < listing.size(); at = listing.find('\n', at) + 1)
    {
        std::string path = listing.substr(listing.find('\t', at) + 1);
        path.resize(path.find('\n'));
        const std::string expected = tool("cat " + q(*dir / "psx.cue") + " " + shellQuote(path), &status);
        ASSERT_EQ(status, 0) << path;
        EXPECT_TRUE(tool("cat " + q(*dir / "psx-sub.mds") + " " + shellQuote(path), &status) == expected)
            << path;
        EXPECT_EQ(status, 0);
        ++files;
    }
    EXPECT_GT(files, 30u);

    // Verify reads the data track only: the mixed disc's audio is not
    // taken for damaged data sectors.
    const std::string sound = tool("verify " + q(*dir / "psx.cue"), &status);
    ASSERT_EQ(status, 0) << sound;
    for (const char* set : {"psx.ccd", "psx-sub.mds", "mixed.ccd", "mixed.mds"})
    {
        std::string report = tool("verify " + q(*dir / set), &status);
        EXPECT_EQ(status, 0) << set << "\n" << report;
        const std::string name = (*dir / set).string();
        ASSERT_EQ(report.compare(0, name.size(), name), 0) << report;
        EXPECT_EQ(report.substr(name.size()), sound.substr((*dir / "psx.cue").string().size())) << set;
    }

    const std::string done = tool("install " + q(*dir / "psx.cue") + " " + q(*dir / "from-cue"), &status);
    ASSERT_EQ(status, 0) << done;
    EXPECT_EQ(tool("install " + q(*dir / "psx-sub.mdf") + " " + q(*dir / "from-mdf"), &status), done);
    EXPECT_EQ(status, 0);
    auto tree = [](const fs::path& root)
    {
        std::map<std::string, Bytes> files;
        for (const auto& e : fs::recursive_directory_iterator(root))
            if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = readBytes(e.path());
        return files;
    };
    const auto installed = tree(*dir / "from-cue");
    EXPECT_GT(installed.size(), 20u);
    EXPECT_TRUE(tree(*dir / "from-mdf") == installed);
}

// ccd2iso and mdf2iso write the user data of the sectors they understand:
// Mode 1 and Mode 2 from a CloneCD image, Mode 1 from an Alcohol one (whose
// 2048-byte tracks they take for an ISO already).
TEST_F(ImageSets, AgreeWithCcd2isoAndMdf2iso)
{
    const struct
    {
        const char* command;
        const char* image;
        const char* set;
    } cases[] = {
        {"ccd2iso", "psx.img", "psx.ccd"},
        {"ccd2iso", "pc1.img", "pc1.ccd"},
        {"mdf2iso", "pc1.mdf", "pc1.mds"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.set);
        const fs::path out = *dir / (std::string(c.set) + ".iso");
        ASSERT_EQ(0, runCommand(std::string(c.command) + " " + q(*dir / c.image) + " " + q(out) +
                                " >/dev/null 2>&1"));
        Disc disc(*dir / c.set);
        ASSERT_NE(disc.sectorSize, 0u) << disc.error;
        EXPECT_TRUE(cookedOf(disc) == readBytes(out));
    }
    std::string said;
    runCommand("mdf2iso " + q(*dir / "pc.mdf") + " " + q(*dir / "pc-mdf2iso.iso") + " 2>&1", &said);
    EXPECT_THAT(said, HasSubstr("already ISO9660"));
    Disc disc(*dir / "pc.mds");
    EXPECT_TRUE(cookedOf(disc) == readBytes(*dir / "pc.mdf"));
}

// The descriptor is found beside the image and the image beside the
// descriptor in any case; an Alcohol descriptor's own name for its file is
// kept to its last part, in its own folder. An image with no descriptor
// beside it is read by its content, as before.
TEST_F(ImageSets, FindTheirOtherFileInAnyCaseBesideThem)
{
    const fs::path d = *dir / "cased";
    fs::create_directory(d);
    const auto link = [&](const char* from, const std::string& to)
    { fs::create_hard_link(*dir / from, d / to); };
    link("psx.img", "GAME.img");
    link("psx.ccd", "Game.CCD");
    link("psx.mdf", "DISC.MDF");
    link("psx.mds", "Disc.mds");
    link("psx.mdf", "other.mdf");
    link("psx.mdf", "renamed.mdf");
    link("psx-sub.mdf", "lone.mdf"); // without a descriptor: not read as raw sectors
    link("psx.bin", "lone.img");
    const Bytes bin = readBytes(*dir / "psx.bin");
    const uint32_t sectors = uint32_t(bin.size() / kSectorRaw);
    auto plan = [&](const std::string& name, bool wide)
    {
        MdsPlan p;
        p.fileName = name;
        p.wideName = wide;
        p.tracks = {MdsTrack{0xAB, 2352, 0, 0, 150, sectors}};
        return writeMds(p);
    };
    writeBytes(d / "windows.mds", plan("D:\\images\\other.mdf", false));
    writeBytes(d / "wide.mds", plan("other.mdf", true));
    writeBytes(d / "renamed.mds", plan("before renaming.mdf", false));

    const struct
    {
        const char* chosen;
        uint64_t size;
    } cases[] = {
        {"GAME.img", bin.size()},    {"Game.CCD", bin.size()},
        {"DISC.MDF", bin.size()},    {"Disc.mds", bin.size()},
        {"windows.mds", bin.size()}, {"wide.mds", bin.size()},
        {"renamed.mds", bin.size()}, {"lone.mdf", 0},
        {"lone.img", bin.size()},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.chosen);
        Disc disc(d / c.chosen);
        EXPECT_EQ(disc.error, "");
        if (c.size == 0)
        {
            EXPECT_EQ(disc.sectorSize, 0u);
            continue;
        }
        EXPECT_EQ(disc.sectorSize, kSectorRaw);
        EXPECT_EQ(disc.stream.size, c.size);
        EXPECT_FALSE(listFiles(disc).empty());
    }
}

// A descriptor edited by hand still reads: a byte order mark before it, its
// names in another case, bare line feeds, comments, no table of contents (the
// track then ends with the file).
TEST_F(ImageSets, CloneCdDescriptorsReadHoweverTheyAreSpelt)
{
    const std::string ccd = textOf(*dir / "psx.ccd");
    std::string lower = ccd, bare, noToc = ccd.substr(0, ccd.find("[Entry")) + ccd.substr(ccd.find("[TRACK"));
    for (char& c : lower) c = char(tolower(static_cast<unsigned char>(c)));
    for (char c : ccd)
        if (c != '\r') bare += c;
    const std::pair<const char*, std::string> cases[] = {
        {"bom", "\xEF\xBB\xBF" + ccd},
        {"lower", lower},
        {"bare", bare},
        {"comments", "; made by hand\n" + replaced(ccd, "[TRACK 1]", "; the data\n[ TRACK 1 ]")},
        {"notoc", noToc},
    };
    const fs::path d = *dir / "spelt";
    fs::create_directory(d);
    const uint64_t size = fs::file_size(*dir / "psx.bin");
    for (const auto& [name, text] : cases)
    {
        SCOPED_TRACE(name);
        writeText(d / (std::string(name) + ".ccd"), text);
        fs::create_hard_link(*dir / "psx.bin", d / (std::string(name) + ".img"));
        Disc disc(d / (std::string(name) + ".ccd"));
        EXPECT_EQ(disc.error, "");
        EXPECT_EQ(disc.sectorSize, kSectorRaw);
        EXPECT_EQ(disc.stream.size, size);
    }
}

// --- refusals ----------------------------------------------------------------

void putLe(Bytes& b, size_t at, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

uint64_t getLe(const Bytes& b, size_t at, int bytes)
{
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + i];
    return v;
}

// Every set that cannot be read is opened and refused with its reason, by the
// library and by the tool; nothing beside the descriptor's folder is read.
TEST_F(ImageSets, UnreadableSetsSayWhy)
{
    const Bytes bin = readBytes(*dir / "psx.bin");
    const uint32_t sectors = uint32_t(bin.size() / kSectorRaw);
    const std::string ccd = textOf(*dir / "psx.ccd");
    MdsPlan good;
    good.tracks = {MdsTrack{0xAB, 2352, 0, 0, 150, sectors}};
    const Bytes mds = writeMds(good);
    const size_t track = mds::kHeaderBytes + mds::kSessionBytes + mds::kNonTrackBlocks * mds::kTrackBytes;
    const size_t fileBlock = size_t(getLe(mds, track + mds::kFileBlockAt, 4));
    auto patched = [&](size_t at, uint64_t v, int bytes)
    {
        Bytes b = mds;
        putLe(b, at, v, bytes);
        return b;
    };
    auto alcohol = [&](std::function<void(MdsPlan&)> change)
    {
        MdsPlan p = good;
        change(p);
        return writeMds(p);
    };
    auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
    std::string noTracks = ccd.substr(0, ccd.find("[TRACK"));

    const struct
    {
        const char* name; // the descriptor's name, in a folder of its own
        Bytes descriptor;
        const char* image;   // the image file beside it ("" none)
        size_t imageSectors; // of the sample's, 0 for all
        const char* expected;
    } cases[] = {
        // CloneCD
        {"sessions.ccd", text(replaced(ccd, "Sessions=1", "Sessions=2")), "sessions.img", 0,
         "several sessions"},
        {"entry.ccd", text(ccd + "[Entry 9]\r\nSession=2\r\nPoint=0x02\r\nPLBA=5000\r\n"), "entry.img", 0,
         "several sessions"},
        {"notracks.ccd", text(noTracks), "notracks.img", 0, "lists no tracks"},
        {"audio.ccd", text(replaced(ccd, "MODE=2", "MODE=0")), "audio.img", 0, "no data track"},
        {"mode3.ccd", text(replaced(ccd, "MODE=2", "MODE=3")), "mode3.img", 0, "of mode 3"},
        {"nomode.ccd", text(replaced(ccd, "MODE=2", "")), "nomode.img", 0, "has no mode"},
        {"foreign.ccd", text("[Disc]\nSessions=1\n[TRACK 1]\nMODE=2\nINDEX 1=0\n"), "foreign.img", 0,
         "not a CloneCD descriptor"},
        {"number.ccd", text(replaced(ccd, "INDEX 1=0", "INDEX 1=zero")), "number.img", 0, "damaged"},
        {"huge.ccd", text(replaced(ccd, "INDEX 1=0", "INDEX 1=99999999999")), "huge.img", 0, "damaged"},
        {"order.ccd", text(noTracks + "[TRACK 1]\nMODE=2\nINDEX 1=500\n[TRACK 2]\nMODE=0\nINDEX 1=400\n"),
         "order.img", 0, "damaged"},
        {"twice.ccd", text(ccd + "[TRACK 1]\nMODE=2\nINDEX 1=0\n"), "twice.img", 0, "damaged"},
        {"leadout.ccd", text(replaced(ccd, "PLBA=" + std::to_string(sectors), "PLBA=0")), "leadout.img", 0,
         "damaged"},
        {"missing.ccd", text(ccd), "", 0, "image file missing.img is missing beside missing.ccd"},
        {"short.ccd", text(ccd), "short.img", 100, "cut short"},
        {"large.ccd", text(ccd + std::string(kCcdMaxBytes, ';')), "large.img", 0, "not a CloneCD descriptor"},
        // Alcohol
        {"sessions.mds", patched(mds::kSessionCount, 2, 2), "sessions.mdf", 0, "several sessions"},
        {"dvd.mds", patched(mds::kMedium, 0x10, 2), "dvd.mdf", 0, "DVD images are not supported"},
        {"dvdr.mds", patched(mds::kMedium, 0x12, 2), "dvdr.mdf", 0, "DVD images are not supported"},
        {"medium.mds", patched(mds::kMedium, 0x05, 2), "medium.mdf", 0, "unknown medium"},
        {"version.mds", patched(0x10, 2, 1), "version.mdf", 0, "version 2.3"},
        {"files.mds", patched(track + mds::kFileCount, 2, 4), "files.mdf", 0, "split into 2 files"},
        {"nofile.mds", patched(track + mds::kFileCount, 0, 4), "nofile.mdf", 0, "names no image file"},
        {"pieces.mds", mds, "pieces.mdf.00", 0, "split into several files (pieces.mdf.00"},
        {"cut.mds", Bytes(mds.begin(), mds.begin() + 100), "cut.mdf", 0, "damaged"},
        {"header.mds", Bytes(mds.begin(), mds.begin() + 40), "header.mdf", 0, "not an Alcohol descriptor"},
        {"unended.mds", Bytes(mds.begin(), mds.end() - 1), "unended.mdf", 0, "damaged"},
        {"session.mds", patched(mds::kSessionsAt, mds.size() - 10, 4), "session.mdf", 0, "damaged"},
        {"blocks.mds", patched(mds::kHeaderBytes + mds::kTracksAt, mds.size() - 100, 4), "blocks.mdf", 0,
         "damaged"},
        {"extra.mds", patched(track + mds::kExtraAt, mds.size() - 4, 4), "extra.mdf", 0, "damaged"},
        {"fileblock.mds", patched(track + mds::kFileBlockAt, 0xFFFFFFF0, 4), "fileblock.mdf", 0, "damaged"},
        {"name.mds", patched(fileBlock, mds.size(), 4), "name.mdf", 0, "damaged"},
        {"start.mds", patched(track + mds::kStartOffset, uint64_t(1) << 62, 8), "start.mdf", 0, "cut short"},
        {"length.mds", alcohol([](MdsPlan& p) { p.tracks[0].length = 0xFFFFFFFF; }), "length.mdf", 0,
         "cut short"},
        {"empty.mds", alcohol([](MdsPlan& p) { p.tracks[0].length = 0; }), "empty.mdf", 0, "empty"},
        {"shortmdf.mds", mds, "shortmdf.mdf", 100, "cut short"},
        {"size.mds", patched(track + mds::kSectorSize, 2336, 2), "size.mdf", 0, "sectors of 2336 bytes"},
        {"mode.mds", alcohol([](MdsPlan& p) { p.tracks[0].mode = 0x00; }), "mode.mdf", 0,
         "unknown mode (0x00)"},
        {"audio.mds", alcohol([](MdsPlan& p) { p.tracks[0].mode = 0xA9; }), "audio.mdf", 0, "no data track"},
        {"missing.mds", mds, "", 0, "image file missing.mdf is missing beside missing.mds"},
        {"dots.mds", alcohol([](MdsPlan& p) { p.fileName = "images/.."; }), "dots.mdf", 0, "no file name"},
        {"control.mds", alcohol([](MdsPlan& p) { p.fileName = "set\x1b[2J.mdf"; }), "control.mdf", 0,
         "damaged"},
        // A name that leads out of the folder is looked for in it.
        {"up.mds", alcohol([](MdsPlan& p) { p.fileName = "../outside.mdf"; }), "", 0,
         "image file outside.mdf is missing"},
        {"root.mds", alcohol([](MdsPlan& p) { p.fileName = "/tmp/outside.mdf"; }), "", 0,
         "image file outside.mdf is missing"},
    };
    fs::create_directory(*dir / "refused");
    fs::copy_file(*dir / "psx.bin", *dir / "refused" / "outside.mdf");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const fs::path folder = *dir / "refused" / (std::string(c.name) + ".d");
        fs::create_directory(folder);
        writeBytes(folder / c.name, c.descriptor);
        if (*c.image)
        {
            if (c.imageSectors)
                writeBytes(folder / c.image, Bytes(bin.begin(), bin.begin() + c.imageSectors * kSectorRaw));
            else
                fs::create_hard_link(*dir / "psx.bin", folder / c.image);
        }
        Disc disc(folder / c.name);
        EXPECT_TRUE(disc.stream.good()) << "opened, then refused";
        EXPECT_EQ(disc.sectorSize, 0u);
        EXPECT_THAT(disc.error, HasSubstr(c.expected));

        int status = 0;
        std::string err;
        tool("ls " + q(folder / c.name), &status, &err);
        EXPECT_EQ(status, 1);
        EXPECT_THAT(err, HasSubstr(c.expected));
    }
}

} // namespace
