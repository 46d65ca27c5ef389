// Installing from a disc image inside a .zip or .7z: the archives are made by
// zip, 7z and Python's zipfile from our sample discs, and the install must
// match the one from the image itself, refuse what it cannot use in words,
// and leave nothing behind on the install folder's file system.
#include "archive_fixture.h"

#include "extract/archive_source.h"
#include "extract/extract_driver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <poll.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using testing::HasSubstr;

namespace
{

// The sample discs installed, to compare the installs from archives with.
struct Installs
{
    fs::path psxInstall, pcInstall;

    Installs()
    {
        const SampleDiscs& discs = sampleDiscs();
        psxInstall = discs.dir.path / "psx-installed";
        pcInstall = discs.dir.path / "pc-installed";
        for (const std::string& command :
             {toolPath() + " install " + quoted(discs.psxCue) + " " + quoted(psxInstall),
              toolPath() + " install " + quoted(discs.pcIso) + " " + quoted(pcInstall)})
        {
            CommandResult r = runCommand(command);
            if (r.status != 0) ADD_FAILURE() << command << ": " << r.err;
        }
    }
};

const Installs& samples()
{
    static Installs s;
    return s;
}

void expectSameTree(const fs::path& want, const fs::path& got)
{
    const std::vector<std::string> files = listTree(want);
    ASSERT_FALSE(files.empty());
    ASSERT_EQ(files, listTree(got));
    for (const std::string& file : files)
        EXPECT_TRUE(readBytes(want / file) == readBytes(got / file)) << file;
}

} // namespace

TEST(ArchiveInstall, InstallsAsTheImageItself)
{
    if (!haveArchiveTools()) GTEST_SKIP() << "needs zip, 7z and python3";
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
        ArchiveBench bench;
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
    if (!haveArchiveTools()) GTEST_SKIP() << "needs zip, 7z and python3";
    for (const RefusedArchive& c : kRefusedArchives)
    {
        SCOPED_TRACE(c.name);
        ArchiveBench bench;
        makeRefusedArchive(bench, c);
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
    if (!haveArchiveTools()) GTEST_SKIP() << "needs zip, 7z and python3";
    ArchiveBench bench;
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
    if (!haveArchiveTools()) GTEST_SKIP() << "needs zip, 7z and python3";
    ArchiveBench bench;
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

// A listing stopped by its cancel (the window's check of an archive, when
// the player chooses another source) reads no further.
TEST(ArchiveInstall, AListingStopsAtItsCancel)
{
    if (!haveArchiveTools()) GTEST_SKIP() << "needs zip, 7z and python3";
    ArchiveBench bench;
    shellIn(bench.work, "7z a -bd -bso0 ../place/solid.7z psx.bin psx.cue");
    const fs::path archive = bench.place / "solid.7z";
    const ArchiveListing whole = Archive_ListFile(archive);
    ASSERT_TRUE(whole.error.empty()) << whole.error;
    ASSERT_FALSE(whole.cancelled);
    ASSERT_EQ(Archive_ChooseImage(whole).error, "");

    std::atomic<bool> cancel{true};
    const ArchiveListing before = Archive_ListFile(archive, &cancel);
    EXPECT_TRUE(before.cancelled);
    EXPECT_TRUE(before.entries.empty());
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
    if (!haveArchiveTools()) GTEST_SKIP() << "needs zip, 7z and python3";
    ArchiveBench bench;
    shellIn(bench.work, "7z a -bso0 -bsp0 ../place/cue.7z psx.cue psx.bin");
    const fs::path tmp = bench.dir.path / "tmp";
    fs::create_directories(tmp);
    const std::string env = "TMPDIR=" + quoted(tmp) + " ";
    const std::string archive = quoted(bench.place / "cue.7z");
    CommandResult ls = runCommand(env + toolPath() + " ls " + archive);
    EXPECT_EQ(ls.status, 0) << ls.err;
    EXPECT_THAT(ls.out, HasSubstr("XA/MUSICS.XA"));
    const fs::path inside = bench.dir.path / "inside", outside = bench.dir.path / "outside";
    CommandResult cat = runCommand(env + toolPath() + " cat " + archive + " XA/MUSICS.XA > " +
                                   quoted(inside) + " && " + toolPath() + " cat " +
                                   quoted(sampleDiscs().psxCue) + " XA/MUSICS.XA > " + quoted(outside));
    EXPECT_EQ(cat.status, 0) << cat.err;
    EXPECT_FALSE(readBytes(inside).empty());
    EXPECT_TRUE(readBytes(inside) == readBytes(outside));
    CommandResult verify = runCommand(env + toolPath() + " verify " + archive);
    EXPECT_EQ(verify.status, 0) << verify.err;
    CommandResult none = runCommand(env + toolPath() + " ls " + quoted(bench.place / "missing.zip"));
    EXPECT_NE(none.status, 0);
    EXPECT_TRUE(everything(tmp).empty());
}

// The room for the image is asked of the file system before anything is
// written: entries whose headers claim more than the free space refuse the
// archive in words that name it, and nothing is made beside it.
TEST(ArchiveInstall, RefusesAnImageLargerThanTheFreeSpace)
{
    if (!haveArchiveTools()) GTEST_SKIP() << "needs zip, 7z and python3";
    ArchiveBench bench;
    struct statvfs room
    {
    };
    ASSERT_EQ(statvfs(bench.place.c_str(), &room), 0);
    // Each BIN of the sheet holds one byte and claims just under 4 GiB (a
    // stored zip's 32-bit size field), enough of them to pass the free space.
    const uint64_t claim = 0xFFFFFFFEu;
    const uint64_t count = uint64_t(room.f_bavail) * room.f_frsize / claim + 2;
    if (count > 2000) GTEST_SKIP() << "more free space than a sheet of claims covers";
    const char* script =
        "import zipfile, struct, sys\n"
        "names = ['t%04d.bin' % i for i in range(int(sys.argv[2]))]\n"
        "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED)\n"
        "z.writestr('big.cue', ''.join('FILE \"%s\" BINARY\\n' % n for n in names))\n"
        "for n in names: z.writestr(n, b'x')\n"
        "z.close()\n"
        "b = bytearray(open(sys.argv[1], 'rb').read())\n"
        "for sig, size, length, name in ((b'PK\\3\\4', 22, 26, 30), (b'PK\\1\\2', 24, 28, 46)):\n"
        "    i = b.find(sig)\n"
        "    while i >= 0:\n"
        "        n = struct.unpack_from('<H', b, i + length)[0]\n"
        "        if bytes(b[i + name:i + name + n]).endswith(b'.bin'):\n"
        "            struct.pack_into('<I', b, i + size, 0xFFFFFFFE)\n"
        "        i = b.find(sig, i + 4)\n"
        "open(sys.argv[1], 'wb').write(b)\n";
    std::ofstream(bench.work / "claim.py") << script;
    shellIn(bench.work, "python3 claim.py ../place/big.zip " + std::to_string(count));
    JobResult r = runJob(bench.place / "big.zip", bench.place / "install");
    EXPECT_EQ(r.phase, ExtractionPhase::Failed);
    const std::string head = "Not enough space in " + bench.place.string() +
                             " for the disc image from the archive " + (bench.place / "big.zip").string() +
                             ": ";
    ASSERT_THAT(r.error, HasSubstr(head));
    // What the headers claim, not what the archive holds.
    EXPECT_GE(std::stoull(r.error.substr(r.error.find(head) + head.size())), count * claim / 1000000)
        << r.error;
    EXPECT_EQ(everything(bench.place), std::vector<std::string>{"big.zip"});
}

namespace
{
// Runs the tool with `args` and TMPDIR=`tmp`, its standard output a pipe
// read only after `signal` was sent, once `ready` (given the pipe) says so.
// Returns the exit status, or minus the signal that killed it.
int stoppedTool(const std::vector<std::string>& args, const fs::path& tmp, int signal, bool startedIgnoring,
                const std::function<bool(int out)>& ready)
{
    int out[2];
    if (pipe(out) != 0) return -1000;
    const std::string tool = toolPath(), tmpdir = "TMPDIR=" + tmp.string();
    std::vector<char*> argv{const_cast<char*>(tool.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0)
    {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        if (startedIgnoring) ::signal(signal, SIG_IGN);
        putenv(const_cast<char*>(tmpdir.c_str()));
        execv(tool.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    int status = 0;
    for (int i = 0; i < 60000 && !ready(out[0]) && waitpid(pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    kill(pid, signal);
    char drain[65536];
    while (read(out[0], drain, sizeof drain) > 0)
    {
    }
    close(out[0]);
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}
} // namespace

// Ctrl-C, a logout and a closed terminal while a command takes an image out
// of an archive into $TMPDIR, or reads it there, end the command as the
// signal's own status and leave nothing in $TMPDIR; a signal the command was
// started ignoring stays ignored.
TEST(ArchiveInstall, AStopSignalLeavesNoScratchCopy)
{
    if (!haveArchiveTools()) GTEST_SKIP() << "needs zip, 7z and python3";
    ArchiveBench bench;
    // Large enough that its take-out lasts well past the scratch folder's
    // making.
    shellIn(bench.work, toolPath() +
                            " sample-disc --size 24 big.cue && 7z a -bso0 -bsp0 -mx=1 ../place/big.7z "
                            "big.cue big.bin");
    const std::string archive = (bench.place / "big.7z").string();
    const fs::path tmp = bench.dir.path / "tmp", packs = bench.dir.path / "packs";
    struct Case
    {
        const char* what;
        std::vector<std::string> args;
        int signal;
        bool startedIgnoring;
        bool whileRead; // once its output comes, else once the scratch folder is made
        int status;
    };
    const Case cases[] = {
        {"ls, taking out", {"ls", archive}, SIGTERM, false, false, 128 + SIGTERM},
        {"verify, taking out", {"verify", archive}, SIGINT, false, false, 128 + SIGINT},
        {"cat, reading", {"cat", archive, "XA/MUSICS.XA"}, SIGHUP, false, true, 128 + SIGHUP},
        {"languages, taking out", {"languages", archive}, SIGTERM, false, false, 128 + SIGTERM},
        {"ls under nohup", {"ls", archive}, SIGHUP, true, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        fs::remove_all(tmp);
        fs::create_directories(tmp);
        auto ready = [&](int out)
        {
            if (!c.whileRead) return scratchIn(tmp);
            pollfd wait{out, POLLIN, 0};
            return poll(&wait, 1, 0) == 1;
        };
        EXPECT_EQ(stoppedTool(c.args, tmp, c.signal, c.startedIgnoring, ready), c.status);
        EXPECT_TRUE(everything(tmp).empty());
    }
    // An export takes the image out beside its pack, and a signal cancels it
    // there: neither the scratch folder nor the pack is left.
    fs::create_directories(packs);
    EXPECT_EQ(stoppedTool({"export", archive, "1", (packs / "pack").string()}, tmp, SIGTERM, false,
                          [&](int) { return scratchIn(packs); }),
              128 + SIGTERM);
    EXPECT_TRUE(everything(packs).empty());
    EXPECT_TRUE(everything(tmp).empty());
}
