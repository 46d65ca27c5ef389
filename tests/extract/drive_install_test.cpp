// quillmere install, verify, ls and drives on a disc in a drive, run as a
// user would. No machine here has a drive: a simulated one (preloaded into
// the tool) claims a device path and answers SG_IO from a sample disc, with
// the faults a scratched disc or a careless player brings.
#include "extract_fixture.h"

#include "disc/disc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using testing::HasSubstr;

namespace
{

// The sample discs, made once for every case, and where their files lie.
struct Samples
{
    TempDir dir;
    fs::path psx, psxBin, pc;
    fs::path psxInstall, pcInstall; // installed from the images themselves
    uint32_t musicFirst = 0, musicSectors = 0, levelFirst = 0;
    std::string levelPath;

    Samples()
    {
        psx = dir.path / "psx.cue";
        psxBin = dir.path / "psx.bin";
        pc = dir.path / "pc.iso";
        psxInstall = dir.path / "psx-image";
        pcInstall = dir.path / "pc-image";
        for (const std::string& command :
             {toolPath() + " sample-disc " + quoted(psx), toolPath() + " sample-disc --pc " + quoted(pc),
              toolPath() + " install " + quoted(psx) + " " + quoted(psxInstall),
              toolPath() + " install " + quoted(pc) + " " + quoted(pcInstall)})
        {
            CommandResult r = runCommand(command);
            if (r.status != 0) ADD_FAILURE() << command << ": " << r.err;
        }
        Disc disc(psxBin);
        for (const IsoFile& file : listFiles(disc))
        {
            if (file.path == "XA/MUSICS.XA")
            {
                musicFirst = file.lba;
                musicSectors = (file.size + 2047) / 2048;
            }
            if (file.path == "LEVELS/LEV01/LEV01.DAV")
            {
                levelFirst = file.lba;
                levelPath = file.path;
            }
        }
    }
};

Samples& samples()
{
    // Destroyed at exit, with the folder it made.
    static Samples s_samples;
    return s_samples;
}

// The environment that preloads the simulated drive at `device`.
std::string drive(const fs::path& device, const fs::path& image, const std::string& more = {})
{
    return "LD_PRELOAD=" + quoted(QUILLMERE_SIM_DRIVE) +
           " ASAN_OPTIONS=verify_asan_link_order=0:${ASAN_OPTIONS:-}" +
           " QUILLMERE_SIM_DRIVE_DEVICE=" + quoted(device) + " QUILLMERE_SIM_DRIVE_IMAGE=" + quoted(image) +
           " " + more + " ";
}

// Files of `a` that differ from `b`, or are only in one of them.
std::vector<std::string> differences(const fs::path& a, const fs::path& b)
{
    std::vector<std::string> found;
    std::vector<std::string> left = listTree(a), right = listTree(b);
    for (const std::string& name : left)
        if (std::find(right.begin(), right.end(), name) == right.end() ||
            readBytes(a / name) != readBytes(b / name))
            found.push_back(name);
    for (const std::string& name : right)
        if (std::find(left.begin(), left.end(), name) == left.end()) found.push_back(name);
    return found;
}

// Nothing of ours left in the folder or beside it: no scratch image, no
// temporary file.
void expectNoLeftovers(const fs::path& folder)
{
    for (const fs::path& at : {folder, folder.parent_path()})
    {
        std::error_code ec;
        if (!fs::is_directory(at, ec)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(at))
        {
            std::string name = entry.path().filename().string();
            EXPECT_FALSE(name.find(".tmp") != std::string::npos ||
                         name.find("quillmere-spool") != std::string::npos)
                << entry.path();
        }
    }
}

} // namespace

// Each case: a disc in the simulated drive with its faults, and what the
// install must end with.
TEST(DriveInstall, Cases)
{
    Samples& s = samples();
    ASSERT_NE(s.musicSectors, 0u);
    ASSERT_NE(s.levelFirst, 0u);
    const std::string xaSector = std::to_string(s.musicFirst + s.musicSectors / 2);
    const std::string levelSector = std::to_string(s.levelFirst);
    struct Case
    {
        const char* name;
        bool pc;
        std::string faults;
        int status;
        std::string said; // in standard output or error
        bool identical;   // every file as from the image; else, when done, the tracks it names differ
    };
    const Case cases[] = {
        {"good PlayStation disc", false, "", 0, "Done: ", true},
        {"good PC disc", true, "", 0, "Done: ", true},
        {"sectors that read on a retry", false,
         "QUILLMERE_SIM_DRIVE_BAD=" + xaSector + ":2," + levelSector + ":3", 0, "Done: ", true},
        {"a sector whose checksum always fails", false, "QUILLMERE_SIM_DRIVE_BAD=" + levelSector + ":edc", 1,
         "Failed: Read error in LEVELS/LEV01/LEV01.DAV", false},
        {"an unreadable audio sector", false, "QUILLMERE_SIM_DRIVE_BAD=" + xaSector, 0,
         "these tracks have silence there:\n  Musics/", false},
        {"an unreadable level sector", false, "QUILLMERE_SIM_DRIVE_BAD=" + levelSector, 1,
         "Failed: Read error in LEVELS/LEV01/LEV01.DAV", false},
        {"the disc taken out", false, "QUILLMERE_SIM_DRIVE_EJECT_AT=" + xaSector, 1,
         "Failed: The disc was taken out of ", false},
        {"a drive that will not read raw sectors", false, "QUILLMERE_SIM_DRIVE_NO_READ_CD=1", 1,
         "refuses to read the disc's raw sectors", false},
        {"a drive that will not read Form 2 sectors", false, "QUILLMERE_SIM_DRIVE_NO_FORM2=1", 1,
         "refuses to read the disc's raw sectors", false},
        {"a disc becoming ready", false, "QUILLMERE_SIM_DRIVE_NOT_READY_MS=1500", 0, "Done: ", true},
        {"no disc", false, "QUILLMERE_SIM_DRIVE_IMAGE=", 1, "Failed: No disc in ", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path device = dir.path / "sr9", out = dir.path / "game";
        const fs::path log = dir.path / "commands";
        CommandResult r = runCommand(
            drive(device, c.pc ? s.pc : s.psx, "QUILLMERE_SIM_DRIVE_LOG=" + quoted(log) + " " + c.faults) +
            toolPath() + " install " + quoted(device) + " " + quoted(out));
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_THAT(r.out + r.err, HasSubstr(c.said));
        expectNoLeftovers(out);
        const fs::path& image = c.pc ? s.pcInstall : s.psxInstall;
        if (c.identical)
        {
            EXPECT_THAT(differences(out, image), testing::IsEmpty());
        }
        if (!c.identical && c.status == 0)
        {
            // Only the tracks the Done line names differ from the image's
            // install, and each of them holds a sector's worth of silence.
            std::vector<std::string> named;
            std::istringstream lines(r.out);
            for (std::string line; std::getline(lines, line);)
                if (line.rfind("  ", 0) == 0) named.push_back(line.substr(2));
            EXPECT_FALSE(named.empty());
            EXPECT_EQ(differences(out, image), named);
            for (const std::string& track : named)
            {
                const std::vector<uint8_t> wav = readBytes(out / track);
                size_t zeros = 0, longest = 0;
                for (size_t i = 44; i + 1 < wav.size(); i += 2)
                {
                    zeros = wav[i] == 0 && wav[i + 1] == 0 ? zeros + 1 : 0;
                    longest = std::max(longest, zeros);
                }
                EXPECT_GE(longest, 2016u) << track; // a stereo sector's frames, at least
            }
        }
        if (c.status == 0)
        {
            // One pass over the disc: no sector is read twice but those retried.
            std::ifstream commands(log);
            std::map<std::string, int> reads;
            for (std::string line; std::getline(commands, line);)
                if (line.rfind("be ", 0) == 0 && line.find(" ok") != std::string::npos &&
                    line.find("count=24") != std::string::npos)
                    reads[line] += 1;
            for (const auto& [line, times] : reads) EXPECT_EQ(times, 1) << line;
        }
    }
}

// A scratch in a level file fails the install; a complete install in the
// folder keeps every file it had.
TEST(DriveInstall, FailedReinstallKeepsACompleteInstall)
{
    Samples& s = samples();
    TempDir dir;
    const fs::path device = dir.path / "sr9", out = dir.path / "game";
    fs::copy(s.psxInstall, out, fs::copy_options::recursive);
    CommandResult r =
        runCommand(drive(device, s.psx, "QUILLMERE_SIM_DRIVE_BAD=" + std::to_string(s.levelFirst)) +
                   toolPath() + " install " + quoted(device) + " " + quoted(out));
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("LEVELS/LEV01/LEV01.DAV"));
    EXPECT_THAT(differences(out, s.psxInstall), testing::IsEmpty());
    expectNoLeftovers(out);
}

// The disc kept as an image: a CUE/BIN pair whose BIN is the disc's image,
// with sums an independent tool agrees with.
TEST(DriveInstall, KeepsTheDiscAsAnImage)
{
    Samples& s = samples();
    TempDir dir;
    const fs::path device = dir.path / "sr9", out = dir.path / "game";
    CommandResult r = runCommand(drive(device, s.psx) + toolPath() + " install --keep-image --speed 40 " +
                                 quoted(device) + " " + quoted(out));
    ASSERT_EQ(r.status, 0) << r.err;
    const fs::path cue = out / "QUILLMERE_PSX.cue", bin = out / "QUILLMERE_PSX.bin";
    ASSERT_TRUE(fs::exists(cue));
    EXPECT_EQ(readBytes(bin), readBytes(s.psxBin));
    CommandResult sums = runCommand("python3 -c 'import sys,zlib,hashlib; d=open(sys.argv[1],\"rb\").read(); "
                                    "print(\"%08x\" % zlib.crc32(d), hashlib.sha1(d).hexdigest())' " +
                                    quoted(bin));
    ASSERT_EQ(sums.status, 0) << sums.err;
    std::string crc = sums.out.substr(0, 8), sha = sums.out.substr(9, 40);
    EXPECT_THAT(r.out, HasSubstr("(CRC32 " + crc + ", SHA-1 " + sha + ")"));
    // And the kept pair installs as the disc did.
    CommandResult again =
        runCommand(toolPath() + " install " + quoted(cue) + " " + quoted(dir.path / "again"));
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_THAT(differences(dir.path / "again", s.psxInstall), testing::IsEmpty());
}

// Ctrl-C while a slow drive is read: the install ends at once, leaving
// nothing behind.
TEST(DriveInstall, CancelWhileReadingSlowly)
{
    Samples& s = samples();
    TempDir dir;
    const fs::path device = dir.path / "sr9", out = dir.path / "game", err = dir.path / "err";
    const std::string command = drive(device, s.psx, "QUILLMERE_SIM_DRIVE_SPEED=1") + "exec " + toolPath() +
                                " install " + quoted(device) + " " + quoted(out) + " 2>" + quoted(err);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // Until the drive is being read.
    for (int i = 0; i < 500 && readBytes(err).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(child, SIGINT);
    int status = 0;
    // A hang rather than a timing: at 1x a command takes a third of a second.
    for (int i = 0; i < 500 && waitpid(child, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (waitpid(child, &status, WNOHANG) == 0)
    {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "the install did not answer Ctrl-C";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
    const std::vector<uint8_t> text = readBytes(err);
    EXPECT_THAT(std::string(text.begin(), text.end()), HasSubstr("Cancelled."));
    EXPECT_FALSE(fs::exists(out));
    expectNoLeftovers(out);
}

// verify, ls and drives on the drive; a folder of the PlayStation release's
// files is no source to install from.
TEST(DriveInstall, OtherCommands)
{
    Samples& s = samples();
    TempDir dir;
    const fs::path device = dir.path / "sr9";
    CommandResult sound = runCommand(drive(device, s.psx) + toolPath() + " verify " + quoted(device));
    EXPECT_EQ(sound.status, 0) << sound.err;
    EXPECT_THAT(sound.out, HasSubstr("The dump is sound."));
    CommandResult damaged =
        runCommand(drive(device, s.psx, "QUILLMERE_SIM_DRIVE_BAD=" + std::to_string(s.levelFirst)) +
                   toolPath() + " verify " + quoted(device));
    EXPECT_EQ(damaged.status, 1);
    EXPECT_THAT(damaged.out, HasSubstr("LEVELS/LEV01/LEV01.DAV"));

    CommandResult ls = runCommand(drive(device, s.psx) + toolPath() + " ls " + quoted(device));
    CommandResult lsImage = runCommand(toolPath() + " ls " + quoted(s.psx));
    EXPECT_EQ(ls.status, 0) << ls.err;
    EXPECT_EQ(ls.out, lsImage.out);

    // drives, from a folder shaped like /sys/class/block.
    fs::create_directories(dir.path / "sys" / "sr0");
    fs::create_directories(dir.path / "sys" / "sda");
    CommandResult drives = runCommand("QUILLMERE_SYS_BLOCK=" + quoted(dir.path / "sys") + " " +
                                      drive("/dev/sr0", s.psx) + toolPath() + " drives");
    EXPECT_EQ(drives.status, 0) << drives.err;
    EXPECT_EQ(drives.out, "/dev/sr0\tQUILLSIM Virtual CD-RW\tdisc \"QUILLMERE_PSX\"\n");
    CommandResult empty = runCommand("QUILLMERE_SYS_BLOCK=" + quoted(dir.path / "sys") + " " +
                                     drive("/dev/sr0", "") + toolPath() + " drives");
    EXPECT_EQ(empty.out, "/dev/sr0\tQUILLSIM Virtual CD-RW\tno disc\n");

    // A folder on the disc in the drive is the disc: installed from the
    // drive, never used in place.
    const fs::path mount = dir.path / "QUILLMERE_PSX";
    fs::create_directories(mount);
    struct stat info;
    ASSERT_EQ(stat(mount.c_str(), &info), 0);
    std::ofstream(dir.path / "mountinfo")
        << "98 22 " << major(info.st_dev) << ":" << minor(info.st_dev) << " / " << mount.string()
        << " ro - iso9660 " << device.string() << " ro\n";
    const std::string mounted =
        "QUILLMERE_MOUNTINFO=" + quoted(dir.path / "mountinfo") + " " + drive(device, s.psx);
    CommandResult fromMount =
        runCommand(mounted + toolPath() + " install " + quoted(mount) + " " + quoted(dir.path / "installed"));
    EXPECT_EQ(fromMount.status, 0) << fromMount.err;
    EXPECT_THAT(differences(dir.path / "installed", s.psxInstall), testing::IsEmpty());
    EXPECT_EQ(runCommand(mounted + toolPath() + " ls " + quoted(mount)).out, lsImage.out);

    // The PlayStation release's files copied into a folder.
    const fs::path folder = dir.path / "copied";
    fs::create_directories(folder / "LEVELS");
    fs::create_directories(folder / "XA");
    std::ofstream(folder / "XA" / "MUSICS.XA") << "audio";
    CommandResult refused =
        runCommand(toolPath() + " install " + quoted(folder) + " " + quoted(dir.path / "game"));
    EXPECT_EQ(refused.status, 1);
    EXPECT_THAT(refused.err, HasSubstr("the PlayStation release's files"));
    EXPECT_FALSE(fs::exists(dir.path / "game"));
}
