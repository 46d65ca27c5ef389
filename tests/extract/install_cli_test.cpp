// quillmere install and quillmere sample-disc, run as a user would.
#include "extract_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using testing::HasSubstr;

TEST(InstallCli, InstallsASampleDisc)
{
    TempDir dir;
    CommandResult made = runCommand(toolPath() + " sample-disc " + quoted(dir.path / "psx.cue"));
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_TRUE(fs::exists(dir.path / "psx.bin"));

    CommandResult r =
        runCommand(toolPath() + " install " + quoted(dir.path / "psx.cue") + " " + quoted(dir.path / "game"));
    ASSERT_EQ(r.status, 0) << r.err;
    size_t files = listTree(dir.path / "game").size();
    EXPECT_EQ(r.out, "Done: " + std::to_string(files) + " files written.\n");
    // Not a terminal: plain progress lines.
    EXPECT_THAT(r.err, HasSubstr("Reading the disc..."));
    EXPECT_THAT(r.err, testing::Not(HasSubstr("\r")));

    CommandResult verbose = runCommand(toolPath() + " install -v " + quoted(dir.path / "psx.bin") + " " +
                                       quoted(dir.path / "again"));
    ASSERT_EQ(verbose.status, 0) << verbose.err;
    EXPECT_THAT(verbose.out, HasSubstr("converted LEVELS/LEV01/LEV01.SND -> Levels/Lvl-01/Lvl-01.SND\n"));
    EXPECT_THAT(verbose.out, HasSubstr("wrote References/GREET_txt.BSM\n"));
    EXPECT_THAT(verbose.out,
                testing::ContainsRegex("ch00 sectors +[0-9]+-[0-9]+ +[0-9.]+s  Musics/DNBASS_v2.wav\n"));
}

TEST(InstallCli, FailuresAndUsage)
{
    TempDir dir;
    CommandResult missing = runCommand(toolPath() + " install " + quoted(dir.path / "none.iso") + " " +
                                       quoted(dir.path / "game"));
    EXPECT_EQ(missing.status, 1);
    EXPECT_THAT(missing.err, HasSubstr("Failed: Cannot open " + (dir.path / "none.iso").string() + "\n"));
    // The command line stays English, whatever language the desktop speaks.
    CommandResult french = runCommand("LANGUAGE=fr LANG=fr_FR.UTF-8 " + toolPath() + " install " +
                                      quoted(dir.path / "none.iso") + " " + quoted(dir.path / "game"));
    EXPECT_EQ(french.status, 1);
    EXPECT_THAT(french.err, HasSubstr("Failed: Cannot open " + (dir.path / "none.iso").string() + "\n"));

    writeBytes(dir.path / "bad.cue", {'R', 'E', 'M', '\n'});
    CommandResult cue =
        runCommand(toolPath() + " install " + quoted(dir.path / "bad.cue") + " " + quoted(dir.path / "game"));
    EXPECT_EQ(cue.status, 1);
    EXPECT_THAT(cue.err, HasSubstr("Failed: Cannot open " + (dir.path / "bad.cue").string() +
                                   ": the CUE sheet names no data file\n"));
    // A sheet that cannot be read is not one that names nothing.
    std::filesystem::create_directories(dir.path / "folder.cue");
    CommandResult unreadable = runCommand(toolPath() + " install " + quoted(dir.path / "folder.cue") + " " +
                                          quoted(dir.path / "game"));
    EXPECT_EQ(unreadable.status, 1);
    EXPECT_THAT(unreadable.err, HasSubstr("Failed: Cannot read " + (dir.path / "folder.cue").string() +
                                          ": Is a directory\n"));

    EXPECT_EQ(runCommand(toolPath() + " install onlyone").status, 2);
    EXPECT_EQ(runCommand(toolPath() + " sample-disc").status, 2);
    EXPECT_EQ(runCommand(toolPath() + " sample-disc --size 0 x.cue").status, 2);
    EXPECT_FALSE(fs::exists(dir.path / "game"));
}

namespace
{
// Starts `quillmere install` of `cue` into `out`, sends it `signal` once its
// standard error holds `waitFor`, and returns its exit status and that text.
std::pair<int, std::string> interruptedInstall(const fs::path& cue, const fs::path& out,
                                               const std::string& waitFor, int signal = SIGINT,
                                               bool startedIgnoring = false)
{
    fs::path err = out.parent_path() / "err";
    // Emptied before the child starts: an earlier run's text must not be
    // taken for this one's.
    std::ofstream(err, std::ios::trunc).close();
    pid_t pid = fork();
    if (pid == 0)
    {
        int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        if (startedIgnoring) ::signal(signal, SIG_IGN);
        std::string tool = toolPath(), source = cue.string(), dest = out.string();
        execl(tool.c_str(), tool.c_str(), "install", source.c_str(), dest.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    auto text = [&]
    {
        std::vector<uint8_t> bytes = readBytes(err);
        return std::string(bytes.begin(), bytes.end());
    };
    for (int i = 0; i < 20000 && text().find(waitFor) == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    kill(pid, signal);
    int status = 0;
    waitpid(pid, &status, 0);
    // A death by the signal (no clean-up) reads as its negative number.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status), text()};
}
} // namespace

TEST(InstallCli, InterruptCancels)
{
    TempDir dir;
    ASSERT_EQ(runCommand(toolPath() + " sample-disc --size 40 " + quoted(dir.path / "psx.cue")).status, 0);
    // As soon as the job reports progress (its handler is in place by then).
    auto [status, text] = interruptedInstall(dir.path / "psx.cue", dir.path / "game", "Reading");
    EXPECT_EQ(status, 130);
    EXPECT_THAT(text, HasSubstr("Cancelled. The files written so far are kept.\n"));
    EXPECT_FALSE(fs::exists(dir.path / "game/References"));
}

// Started under `nohup`, a closed terminal does not stop the install.
TEST(InstallCli, ASignalStartedIgnoredStaysIgnored)
{
    TempDir dir;
    ASSERT_EQ(runCommand(toolPath() + " sample-disc --size 40 " + quoted(dir.path / "psx.cue")).status, 0);
    auto [status, text] =
        interruptedInstall(dir.path / "psx.cue", dir.path / "game", "Reading", SIGHUP, true);
    EXPECT_EQ(status, 0) << text;
    EXPECT_THAT(text, Not(HasSubstr("Cancelled")));
    EXPECT_TRUE(fs::exists(dir.path / "game/References"));
}

TEST(InstallCli, AnInterruptedReinstallKeepsTheEarlierFiles)
{
    TempDir dir;
    ASSERT_EQ(runCommand(toolPath() + " sample-disc --size 40 " + quoted(dir.path / "psx.cue")).status, 0);
    fs::path game = dir.path / "game";
    ASSERT_EQ(runCommand(toolPath() + " install " + quoted(dir.path / "psx.cue") + " " + quoted(game)).status,
              0);
    std::vector<std::string> files = listTree(game);
    std::vector<std::vector<uint8_t>> before;
    for (const std::string& f : files) before.push_back(readBytes(game / f));

    // Ctrl-C, a logout and a closed terminal end it the same way.
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
    {
        SCOPED_TRACE(strsignal(signal));
        // While tracks are being written.
        auto [status, text] = interruptedInstall(dir.path / "psx.cue", game, "Extracting", signal);
        EXPECT_EQ(status, 128 + signal);
        EXPECT_THAT(text, HasSubstr("Cancelled. The files written so far are kept.\n"));
        ASSERT_EQ(listTree(game), files); // none gone, no temporary one left
        for (size_t i = 0; i < files.size(); ++i)
            EXPECT_TRUE(readBytes(game / files[i]) == before[i]) << files[i];
    }
}
