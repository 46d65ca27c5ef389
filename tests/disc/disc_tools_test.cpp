// Images made by independent tools (genisoimage, xorriso) from a source tree
// made here, opened cooked and wrapped as raw Mode 1 and Mode 2 sectors under
// .iso, .bin and .cue names: listings are compared with isoinfo's and with
// the source tree, contents byte for byte with the source files; the
// command-line tool is run on the same images.
#include "disc/disc_files.h"
#include "disc_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace
{

struct SourceFile
{
    std::string path; // relative, UTF-8
    std::string content;
};

// A tree with what the tools must carry over: mixed case, blanks, long names,
// Latin-1 and wider letters, empty files and folders, sizes around sector
// boundaries, and more than one sector of directory records.
std::vector<SourceFile> makeTree(const fs::path& root, bool astral)
{
    std::mt19937 rng(7);
    auto bytes = [&](size_t n)
    {
        std::string s(n, '\0');
        for (char& c : s) c = char(rng());
        return s;
    };
    std::vector<SourceFile> files = {
        {"Levels/Lev00/Lev00.dav", bytes(70000)},
        {"Levels/Lev00/empty.snd", ""},
        {"Levels/Wheel/WHEEL.DAV", bytes(2048)},
        {"Levels/Wheel/one more.txt", bytes(2049)},
        {"Musics/Track One (intro).wav", bytes(130001)},
        {"Voices/\xC3\x89t\xC3\xA9/caf\xC3\xA9 cr\xC3\xA8me.txt", bytes(1)},                      // Latin-1
        {"Voices/\xD0\x9A\xD0\xB8\xD1\x80/\xD0\xB4\xD0\xB0.wav", bytes(4095)},                    // Cyrillic
        {"Voices/\xE6\xBC\xA2\xE5\xAD\x97/\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.bin", bytes(300)}, // CJK
        {"A rather long file name that needs more than sixty-four characters to be written.txt", bytes(10)},
        {"References/GREET_txt.BSM", bytes(777)},
    };
    if (astral) files.push_back({"Voices/smile \xF0\x9F\x98\x80 face.txt", bytes(5)});
    for (int i = 0; i < 60; ++i)
        files.push_back({"Bonus/many/file number " + std::to_string(i) + ".dat", bytes(size_t(i) * 97)});
    std::string deep = "Deep";
    for (int d = 2; d <= 19; ++d)
    {
        deep += "/d" + std::to_string(d);
        files.push_back({deep + "/at" + std::to_string(d) + ".txt", bytes(size_t(d))});
    }
    for (const SourceFile& f : files)
    {
        fs::create_directories((root / f.path).parent_path());
        writeText(root / f.path, f.content);
    }
    fs::create_directories(root / "Empty Folder/Inner");
    return files;
}

std::string depthLimited(const std::string& path)
{
    // Depth 16 is the deepest folder read: a path of more than 17 components
    // is not listed.
    return std::count(path.begin(), path.end(), '/') > 16 ? std::string() : path;
}

// isoinfo prints Joliet names in ISO 8859-1 with "_" for each UTF-16 unit it
// cannot show; do the same to a UTF-8 name so the two can be compared.
std::string asIsoinfoShows(const std::string& utf8)
{
    std::string out;
    for (size_t i = 0; i < utf8.size();)
    {
        unsigned char c = uint8_t(utf8[i]);
        int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        uint32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) cp = cp << 6 | (uint8_t(utf8[i + size_t(k)]) & 0x3F);
        i += size_t(extra) + 1;
        out += cp <= 0xFF ? std::string(1, char(cp)) : cp >= 0x10000 ? "__" : "_";
    }
    return out;
}

struct Entry
{
    std::string path;
    uint32_t lba, size;
    bool operator==(const Entry&) const = default;
};

void PrintTo(const Entry& e, std::ostream* os)
{
    *os << e.path << " @" << e.lba << " (" << e.size << ")";
}

// The files of isoinfo -l, in its order (the directory order of the disc).
std::vector<Entry> isoinfoFiles(const fs::path& image, bool joliet)
{
    std::string out;
    EXPECT_EQ(
        0, runCommand("isoinfo -l " + std::string(joliet ? "-J " : "") + "-i " + shellQuote(image.string()),
                      &out));
    std::vector<Entry> entries;
    std::istringstream in(out);
    std::string line, dir;
    while (std::getline(in, line))
    {
        if (line.rfind("Directory listing of ", 0) == 0)
        {
            dir = line.substr(22); // without the leading "/"
            continue;
        }
        if (line.size() < 60 || line[0] != '-') continue;
        size_t open = line.find('['), close = line.find(']');
        std::istringstream fields(line.substr(0, open));
        std::string skip;
        uint64_t size = 0;
        fields >> skip >> skip >> skip >> skip >> size;
        uint32_t lba = uint32_t(std::stoul(line.substr(open + 1)));
        std::string name = line.substr(close + 3);
        if (!name.empty() && name.back() == ' ') name.pop_back();
        if (size_t v = name.find(';'); v != std::string::npos) name.resize(v);
        entries.push_back({dir + name, lba, uint32_t(size)});
    }
    return entries;
}

std::vector<Entry> entriesOf(const std::vector<IsoFile>& files, bool masked)
{
    std::vector<Entry> out;
    for (const IsoFile& f : files) out.push_back({masked ? asIsoinfoShows(f.path) : f.path, f.lba, f.size});
    return out;
}

// Entries by folder, each folder's in listing order: isoinfo lists a folder's
// files before it goes into subfolders, the walk goes depth first, but within a
// folder both follow the records. isoinfo also goes deeper than the 16 levels
// read here, so its deeper entries are left out.
std::map<std::string, std::vector<Entry>> byFolder(const std::vector<Entry>& entries)
{
    std::map<std::string, std::vector<Entry>> folders;
    for (const Entry& e : entries)
        if (!depthLimited(e.path).empty()) folders[e.path.substr(0, e.path.rfind('/') + 1)].push_back(e);
    return folders;
}

struct ToolImage
{
    const char* name;
    std::string command; // %s: output image, %t: source tree
    bool joliet;         // has a Joliet tree
    bool udf;            // has a UDF tree
    bool astral;         // the tree holds a name beyond the BMP
};

const ToolImage kImages[] = {
    {"genisoimage", "genisoimage -quiet -D -input-charset utf-8 -o %s %t", false, false, false},
    {"genisoimage-joliet", "genisoimage -quiet -D -J -joliet-long -input-charset utf-8 -o %s %t", true, false,
     false},
    {"genisoimage-udf", "genisoimage -quiet -D -J -joliet-long -udf -input-charset utf-8 -o %s %t", true,
     true, false},
    {"genisoimage-udf-only-iso-names", "genisoimage -quiet -D -udf -input-charset utf-8 -o %s %t", false,
     true, false},
    {"xorriso", "xorriso -as mkisofs -J -joliet-long -o %s %t", true, false, false},
    {"xorriso-utf16",
     "xorriso -outdev %s -compliance joliet_utf16:joliet_long_names:deep_paths:long_paths -joliet on "
     "-rockridge off -map %t /"
     " -commit",
     true, false, true},
};

std::string fill(std::string command, const fs::path& image, const fs::path& tree)
{
    command.replace(command.find("%s"), 2, shellQuote(image.string()));
    command.replace(command.find("%t"), 2, shellQuote(tree.string()));
    return command + " >/dev/null 2>&1";
}

#ifndef QUILLMERE_TOOL
#define QUILLMERE_TOOL "quillmere"
#endif

void PrintTo(const ToolImage& t, std::ostream* os)
{
    *os << t.name;
}

class ToolImages : public testing::TestWithParam<ToolImage>
{
};

TEST_P(ToolImages, AgreeWithIsoinfoAndTheSourceInEveryWrapping)
{
    const ToolImage& t = GetParam();
    TempDir tmp;
    std::vector<SourceFile> source = makeTree(tmp / "tree", t.astral);
    fs::path cooked = tmp / "cooked.iso";
    ASSERT_EQ(0, runCommand(fill(t.command, cooked, tmp / "tree"))) << t.command;

    // The ISO 9660 / Joliet tree against isoinfo: same files, order, extents and sizes.
    Disc disc(cooked);
    ASSERT_EQ(disc.sectorSize, 2048u);
    std::vector<IsoFile> iso = listFiles(disc);
    EXPECT_EQ(byFolder(entriesOf(iso, t.joliet)), byFolder(isoinfoFiles(cooked, t.joliet)));

    // Joliet and UDF names are the source's own: every source file within
    // reach is listed with its size, and reads back byte for byte.
    std::vector<IsoFile> udf = listUdfFiles(disc);
    EXPECT_EQ(udf.empty(), !t.udf);
    std::map<std::string, std::string> expected;
    for (const SourceFile& f : source)
        if (!depthLimited(f.path).empty()) expected[f.path] = f.content;
    auto checkNames = [&](const std::vector<IsoFile>& files)
    {
        std::map<std::string, uint32_t> got;
        for (const IsoFile& f : files) got[f.path] = f.size;
        std::map<std::string, uint32_t> want;
        for (const auto& [path, content] : expected) want[path] = uint32_t(content.size());
        EXPECT_EQ(got, want);
    };
    if (t.joliet) checkNames(iso);
    if (t.udf) checkNames(udf);

    // Every wrapping lists and reads the same.
    const std::vector<IsoFile>& view = t.udf ? udf : iso;
    writeText(tmp / "mode1.cue",
              "FILE \"mode1 image.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
    writeText(tmp / "mode2.cue",
              "FILE \"mode2 image.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    Bytes cookedBytes = readBytes(cooked);
    writeBytes(tmp / "mode1 image.bin", wrapRaw(cookedBytes, RawMode::Mode1));
    writeBytes(tmp / "mode2 image.bin", wrapRaw(cookedBytes, RawMode::Mode2Form1));
    writeBytes(tmp / "raw.iso", wrapRaw(cookedBytes, RawMode::Mode2Form1));
    writeBytes(tmp / "cooked.bin", cookedBytes);
    for (const char* name : {"cooked.iso", "cooked.bin", "mode1.cue", "mode2.cue", "raw.iso"})
    {
        SCOPED_TRACE(name);
        std::string path = Launcher_DiscBinPath((tmp / name).string());
        Disc d(path);
        EXPECT_EQ(entriesOf(listFiles(d), false), entriesOf(iso, false));
        EXPECT_EQ(entriesOf(listUdfFiles(d), false), entriesOf(udf, false));

        std::string error;
        auto files = DiscFiles::open(path, error);
        ASSERT_TRUE(files) << error;
        for (const IsoFile& f : view)
        {
            std::vector<uint8_t> out;
            ASSERT_TRUE(files->read(f.path, out)) << f.path;
            if (t.joliet || t.udf)
                EXPECT_EQ(std::string(out.begin(), out.end()), expected[f.path]) << f.path;
            else if (std::string(name) == "cooked.iso")
            {
                std::string extracted;
                runCommand("isoinfo -i " + shellQuote(cooked.string()) + " -x " +
                               shellQuote("/" + f.path + ";1"),
                           &extracted);
                EXPECT_EQ(std::string(out.begin(), out.end()), extracted) << f.path;
            }
        }
    }

    // The command-line tool: listing order and sizes, forced readers, contents.
    std::string out;
    std::string tool = QUILLMERE_TOOL;
    ASSERT_EQ(0, runCommand(tool + " ls " + shellQuote((tmp / "mode2.cue").string()), &out));
    std::string lines;
    for (const IsoFile& f : view) lines += std::to_string(f.size) + "\t" + f.path + "\n";
    EXPECT_EQ(out, lines);
    out.clear();
    ASSERT_EQ(0, runCommand(tool + " ls --iso9660 " + shellQuote(cooked.string()), &out));
    lines.clear();
    for (const IsoFile& f : iso) lines += std::to_string(f.size) + "\t" + f.path + "\n";
    EXPECT_EQ(out, lines);
    out.clear();
    EXPECT_EQ(t.udf ? 0 : 1,
              runCommand(tool + " ls --udf " + shellQuote(cooked.string()) + " 2>/dev/null", &out));
    for (const IsoFile& f : view)
    {
        if (f.size < 60000) continue; // the large files are the ones worth streaming
        out.clear();
        ASSERT_EQ(0, runCommand(tool + " cat " + shellQuote((tmp / "mode1.cue").string()) + " " +
                                    shellQuote(f.path),
                                &out));
        if (t.joliet || t.udf)
        {
            EXPECT_EQ(out, expected[f.path]) << f.path;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Disc, ToolImages, testing::ValuesIn(kImages),
                         [](const testing::TestParamInfo<ToolImage>& info)
                         {
                             std::string n = info.param.name;
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

TEST(QuillmereTool, ErrorsGoToStandardErrorWithTheLayersMessage)
{
    TempDir tmp;
    writeBytes(tmp / "ok.iso", buildIso(isoDir("", {isoDir("DIR", {isoFile("A.TXT;1", "abc")})})));
    writeBytes(tmp / "zeros.bin", Bytes(50000, 0));
    writeBytes(tmp / "empty.iso", buildIso(isoDir("", {})));
    writeText(tmp / "none.cue", "REM no file line\n");
    const std::string tool = QUILLMERE_TOOL;
    const std::string notADisc = "Neither a game folder nor a disc image the launcher can read (.iso, .bin, "
                                 ".cue, .chd, .ccd, .img, .mds, .mdf, or a .zip or .7z holding one): ";
    struct Case
    {
        std::string args;
        int status;
        std::string out;
        std::string err; // a part of standard error
    } cases[] = {
        {"ls " + (tmp / "ok.iso").string(), 0, "3\tDIR/A.TXT\n", ""},
        {"cat " + (tmp / "ok.iso").string() + " DIR/A.TXT", 0, "abc", ""},
        {"cat " + (tmp / "ok.iso").string() + " /DIR/A.TXT", 0, "abc", ""},
        {"cat " + (tmp / "ok.iso").string() + " DIR/B.TXT", 1, "", "DIR/B.TXT: no such file in"},
        {"cat " + (tmp / "ok.iso").string() + " DIR", 1, "", "DIR: is a folder"},
        {"ls " + (tmp / "zeros.bin").string(), 1, "", notADisc + (tmp / "zeros.bin").string()},
        {"ls " + (tmp / "missing.iso").string(), 1, "", notADisc},
        {"ls " + (tmp / "none.cue").string(), 1, "", notADisc + (tmp / "none.cue").string()},
        {"ls " + (tmp / "empty.iso").string(), 1, "", "No files found on " + (tmp / "empty.iso").string()},
        {"ls --udf " + (tmp / "ok.iso").string(), 1, "", "No files found on "},
        {"ls", 2, "", "Usage"},
        {"ls --bogus " + (tmp / "ok.iso").string(), 2, "", "unknown option"},
        {"cat " + (tmp / "ok.iso").string(), 2, "", "Usage"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.args);
        std::string out;
        EXPECT_EQ(c.status,
                  runCommand(tool + " " + c.args + " 2>" + shellQuote((tmp / "err").string()), &out));
        EXPECT_EQ(out, c.out);
        Bytes err = readBytes(tmp / "err");
        std::string errText(err.begin(), err.end());
        if (c.err.empty())
            EXPECT_EQ(errText, "");
        else
            EXPECT_NE(errText.find(c.err), std::string::npos) << errText;
    }
}

} // namespace
