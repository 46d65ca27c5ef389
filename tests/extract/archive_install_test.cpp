// Installing from a disc image inside a .zip or .7z: the archives are made by
// zip, 7z and Python's zipfile from our sample discs, and the install must
// match the one from the image itself, refuse what it cannot use in words,
// and leave nothing behind on the install folder's file system.
#include "extract_fixture.h"

#include "extract/archive_source.h"
#include "extract/extract_driver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

using testing::HasSubstr;

namespace
{

struct Samples
{
    TempDir dir;
    fs::path psxCue, psxBin, pcIso, psxInstall, pcInstall;

    Samples()
    {
        psxCue = dir.path / "psx.cue";
        psxBin = dir.path / "psx.bin";
        pcIso = dir.path / "pc.iso";
        psxInstall = dir.path / "psx-installed";
        pcInstall = dir.path / "pc-installed";
        for (const std::string& command :
             {toolPath() + " sample-disc " + quoted(psxCue),
              toolPath() + " sample-disc --pc " + quoted(pcIso),
              toolPath() + " install " + quoted(psxCue) + " " + quoted(psxInstall),
              toolPath() + " install " + quoted(pcIso) + " " + quoted(pcInstall)})
        {
            CommandResult r = runCommand(command);
            if (r.status != 0) ADD_FAILURE() << command << ": " << r.err;
        }
    }
};

const Samples& samples()
{
    static Samples s;
    return s;
}

bool haveTools()
{
    return runCommand("command -v zip && command -v 7z && command -v python3").status == 0;
}

// Runs a shell line in `dir`; fails the test when it fails.
void shellIn(const fs::path& dir, const std::string& line)
{
    CommandResult r = runCommand("cd " + quoted(dir) + " && " + line);
    ASSERT_EQ(r.status, 0) << line << ": " << r.err << r.out;
}

// Every path below `root`, files and folders, hidden ones too.
std::vector<std::string> everything(const fs::path& root)
{
    std::vector<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        paths.push_back(fs::relative(entry.path(), root).generic_string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

void expectSameTree(const fs::path& want, const fs::path& got)
{
    const std::vector<std::string> files = listTree(want);
    ASSERT_FALSE(files.empty());
    ASSERT_EQ(files, listTree(got));
    for (const std::string& file : files)
        EXPECT_TRUE(readBytes(want / file) == readBytes(got / file)) << file;
}

// Where an archive is made: a work folder holding copies of the samples.
struct Bench
{
    TempDir dir;
    fs::path work, place; // `place` is where archives and installs go
    Bench()
    {
        work = dir.path / "work";
        place = dir.path / "place";
        fs::create_directories(work / "disc");
        fs::create_directories(place);
        fs::copy_file(samples().psxCue, work / "psx.cue");
        fs::copy_file(samples().psxBin, work / "psx.bin");
        fs::copy_file(samples().pcIso, work / "disc" / "pc.iso");
    }
};

} // namespace

TEST(ArchiveInstall, InstallsAsTheImageItself)
{
    if (!haveTools()) GTEST_SKIP() << "needs zip, 7z and python3";
    struct Case
    {
        const char* name;
        const char* make; // run in the work folder, writing ../place/<name>
        bool pc;
    };
    const Case cases[] = {
        {"cue.zip", "zip -q ../place/cue.zip psx.cue psx.bin", false},
        {"cue.7z", "7z a -bso0 -bsp0 ../place/cue.7z psx.cue psx.bin", false},
        // An ISO one folder down, beside a file that is no image.
        {"iso.zip", "echo hello > readme.txt && zip -qr ../place/iso.zip disc readme.txt", true},
        {"ISO.7Z", "7z a -bso0 -bsp0 ../place/ISO.7Z disc", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bench bench;
        shellIn(bench.work, c.make);
        const fs::path out = bench.place / "install";
        JobResult r = runJob(bench.place / c.name, out);
        ASSERT_TRUE(r.ok) << r.error;
        expectSameTree(c.pc ? samples().pcInstall : samples().psxInstall, out);
        // The scratch folder went with the install.
        for (const std::string& path : everything(bench.place))
            EXPECT_TRUE(path == c.name || path.starts_with("install")) << path;
    }
}

TEST(ArchiveInstall, RefusesWhatItCannotUse)
{
    if (!haveTools()) GTEST_SKIP() << "needs zip, 7z and python3";
    struct Case
    {
        const char* name;
        const char* make;
        const char* message;
    };
    const Case cases[] = {
        {"two.zip", "zip -qr ../place/two.zip psx.cue psx.bin disc",
         "The archive holds several disc images: psx.cue, disc/pc.iso. Take one out and choose it."},
        {"none.7z", "echo hello > readme.txt && 7z a -bso0 -bsp0 ../place/none.7z readme.txt",
         "The archive holds no disc image"},
        {"sheet.zip",
         "printf 'FILE \"other.bin\" BINARY\\n' > lone.cue && zip -q ../place/sheet.zip lone.cue",
         "The CUE sheet lone.cue names other.bin, which the archive does not hold beside it"},
        {"password.zip", "zip -q -P secret ../place/password.zip psx.cue psx.bin",
         "psx.cue is protected by a password"},
        {"password.7z", "7z a -bso0 -bsp0 -psecret -mhe=on ../place/password.7z psx.cue psx.bin",
         "password.7z is protected by a password"},
        {"cut.zip",
         "zip -q whole.zip psx.cue psx.bin && head -c $(( $(stat -c %s whole.zip) / 2 )) whole.zip > "
         "../place/cut.zip",
         "cut.zip is damaged or cut off"},
        {"longer.zip", "python3 resize.py ../place/longer.zip 4096", "longer.zip is damaged or cut off"},
        {"shorter.zip", "python3 resize.py ../place/shorter.zip -4096", "shorter.zip is damaged or cut off"},
        {"cut.7z",
         "7z a -bso0 -bsp0 whole.7z psx.cue psx.bin && head -c $(( $(stat -c %s whole.7z) / 2 )) "
         "whole.7z > ../place/cut.7z",
         "cut.7z is damaged or cut off"},
    };
    // A stored zip of the sample whose headers give psx.bin a size off by
    // the argument: found out only while the entry is taken out.
    const char* resize =
        "import zipfile, struct, sys\n"
        "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED)\n"
        "z.write('psx.cue'); z.write('psx.bin'); z.close()\n"
        "b = bytearray(open(sys.argv[1], 'rb').read())\n"
        "i = b.find(b'psx.bin')\n"
        "while i >= 0:\n"
        "    for sig, at, name in ((b'PK\\3\\4', 22, 30), (b'PK\\1\\2', 24, 46)):\n"
        "        h = i - name\n"
        "        if h >= 0 and b[h:h + 4] == sig:\n"
        "            struct.pack_into('<I', b, h + at, struct.unpack_from('<I', b, h + at)[0] + "
        "int(sys.argv[2]))\n"
        "    i = b.find(b'psx.bin', i + 1)\n"
        "open(sys.argv[1], 'wb').write(b)\n";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bench bench;
        std::ofstream(bench.work / "resize.py") << resize;
        shellIn(bench.work, c.make);
        JobResult r = runJob(bench.place / c.name, bench.place / "install");
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.phase, ExtractionPhase::Failed);
        EXPECT_THAT(r.error, HasSubstr(c.message));
        // Nothing beside the archive: no scratch folder, no install.
        EXPECT_EQ(everything(bench.place), std::vector<std::string>{c.name});
    }
}

// Entries whose names point out of the folder they are taken out to, and
// links, are never images and never written; the image beside them installs.
TEST(ArchiveInstall, NeverWritesOutsideTheScratch)
{
    if (!haveTools()) GTEST_SKIP() << "needs zip, 7z and python3";
    Bench bench;
    const fs::path abs = bench.dir.path / "abs.bin";
    const std::string script = "import zipfile, sys\n"
                               "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                               "z.writestr('../evil.bin', b'x' * 2352)\n"
                               "z.writestr('../../evil2.cue', 'FILE \"psx.bin\" BINARY\\n')\n"
                               "z.writestr(sys.argv[2], b'x' * 2352)\n"
                               "link = zipfile.ZipInfo('link.bin')\n"
                               "link.create_system = 3\n"
                               "link.external_attr = 0o120777 << 16\n"
                               "z.writestr(link, '/etc/passwd')\n"
                               "z.write('psx.cue', 'psx.cue')\n"
                               "z.write('psx.bin', 'psx.bin')\n"
                               "z.close()\n";
    std::ofstream(bench.work / "make.py") << script;
    shellIn(bench.work, "python3 make.py ../place/evil.zip " + quoted(abs));
    JobResult r = runJob(bench.place / "evil.zip", bench.place / "install");
    ASSERT_TRUE(r.ok) << r.error;
    expectSameTree(samples().psxInstall, bench.place / "install");
    EXPECT_FALSE(fs::exists(abs));
    EXPECT_FALSE(fs::exists(bench.dir.path / "evil.bin"));
    EXPECT_FALSE(fs::exists(bench.place / "evil.bin"));
    EXPECT_FALSE(fs::exists(fs::path(bench.dir.path).parent_path() / "evil2.cue"));
    EXPECT_FALSE(fs::exists(bench.dir.path / "evil2.cue"));
    for (const std::string& path : everything(bench.place))
        EXPECT_TRUE(path == "evil.zip" || path.starts_with("install")) << path;
}

// A cancel while the image is taken out (or just after) ends the job
// Cancelled, and the scratch folder goes with it.
TEST(ArchiveInstall, CancelRemovesTheScratch)
{
    if (!haveTools()) GTEST_SKIP() << "needs zip, 7z and python3";
    Bench bench;
    shellIn(bench.work, "zip -q -0 ../place/cue.zip psx.cue psx.bin");
    ExtractionSettings settings;
    settings.source = bench.place / "cue.zip";
    settings.outputDir = bench.place / "install";
    std::thread worker([&] { extractXaAudio(&settings); });
    // Once the scratch folder is there: it stays until the install ends.
    auto scratchMade = [&]
    {
        std::error_code ec; // the worker changes the folder meanwhile
        for (fs::directory_iterator it(bench.place, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().filename().string().starts_with(".quillmere-unpack-")) return true;
        return false;
    };
    while (!scratchMade() && !Extract_IsFinal(settings.phase.load())) std::this_thread::yield();
    settings.cancel = true;
    worker.join();
    EXPECT_EQ(settings.phase.load(), ExtractionPhase::Cancelled) << settings.error;
    for (const std::string& path : everything(bench.place))
        EXPECT_TRUE(path == "cue.zip" || path.starts_with("install")) << path;
}

// Which entries make the one image, on listings made by hand.
TEST(ArchiveInstall, ChoosesTheImageAndItsFiles)
{
    auto entry = [](const char* path, const char* sheet = "")
    {
        ArchiveEntry e;
        e.path = path;
        e.safe = true;
        e.sheet = sheet;
        e.sheetRead = *sheet != 0;
        return e;
    };
    struct Case
    {
        const char* what;
        std::vector<ArchiveEntry> entries;
        std::vector<size_t> take; // empty: refused
        const char* message;
    };
    ArchiveEntry link = entry("a.bin");
    link.safe = false;
    const Case cases[] = {
        {"a CUE sheet and the files it names",
         {entry("d/x.cue", "FILE \"x.bin\" BINARY\nFILE y.bin BINARY\n"), entry("d/x.bin"), entry("d/y.bin"),
          entry("readme.txt")},
         {0, 1, 2},
         ""},
        {"a CloneCD set", {entry("g.img"), entry("g.ccd"), entry("g.sub")}, {0, 1, 2}, ""},
        {"an Alcohol set", {entry("g.mds"), entry("g.MDF")}, {0, 1}, ""},
        {"a BIN alone", {entry("x.bin"), link}, {0}, ""},
        {"a CHD", {entry("x.chd")}, {0}, ""},
        {"a sheet naming a file in another folder",
         {entry("x.cue", "FILE \"d/x.bin\" BINARY\n"), entry("x.iso.txt")},
         {},
         "names d/x.bin"},
        {"a sheet naming no file", {entry("x.cue", "REM nothing\n")}, {}, "names no data file"},
        {"two BINs", {entry("a.bin"), entry("b.bin")}, {}, "several disc images: a.bin, b.bin."},
        {"only a link", {link}, {}, "no disc image"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ArchiveListing listing;
        listing.entries = c.entries;
        ArchiveChoice choice = Archive_ChooseImage(listing);
        EXPECT_EQ(choice.take, c.take);
        if (c.take.empty())
            EXPECT_THAT(choice.error, HasSubstr(c.message));
        else
            EXPECT_EQ(choice.error, "");
    }
}

// ls, cat and verify take the image out into $TMPDIR and leave nothing there.
TEST(ArchiveInstall, CommandsReadTheImageInside)
{
    if (!haveTools()) GTEST_SKIP() << "needs zip, 7z and python3";
    Bench bench;
    shellIn(bench.work, "7z a -bso0 -bsp0 ../place/cue.7z psx.cue psx.bin");
    const fs::path tmp = bench.dir.path / "tmp";
    fs::create_directories(tmp);
    const std::string env = "TMPDIR=" + quoted(tmp) + " ";
    const std::string archive = quoted(bench.place / "cue.7z");
    CommandResult ls = runCommand(env + toolPath() + " ls " + archive);
    EXPECT_EQ(ls.status, 0) << ls.err;
    EXPECT_THAT(ls.out, HasSubstr("XA/MUSICS.XA"));
    const fs::path inside = bench.dir.path / "inside", outside = bench.dir.path / "outside";
    CommandResult cat =
        runCommand(env + toolPath() + " cat " + archive + " XA/MUSICS.XA > " + quoted(inside) + " && " +
                   toolPath() + " cat " + quoted(samples().psxCue) + " XA/MUSICS.XA > " + quoted(outside));
    EXPECT_EQ(cat.status, 0) << cat.err;
    EXPECT_FALSE(readBytes(inside).empty());
    EXPECT_TRUE(readBytes(inside) == readBytes(outside));
    CommandResult verify = runCommand(env + toolPath() + " verify " + archive);
    EXPECT_EQ(verify.status, 0) << verify.err;
    CommandResult none = runCommand(env + toolPath() + " ls " + quoted(bench.place / "missing.zip"));
    EXPECT_NE(none.status, 0);
    EXPECT_TRUE(everything(tmp).empty());
}
