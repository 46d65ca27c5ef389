// What the game inherits from the launcher (signals, open files), the words
// for why it could not start, and the launcher's own answer to signals.
#include "launcher/game_start.h"
#include "launcher/i18n.h"
#include "launcher/session_end.h"
#include "test_save_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

fs::path scratch(const char* name)
{
    fs::path dir = fs::path(TestScratchDir()) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

void writeProgram(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
}

std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Starts `exe` as the game with one argument and waits for it to end.
bool startAndWait(const fs::path& exe, const std::string& argument, std::string& reason)
{
    const std::string program = exe.string();
    const char* args[] = {program.c_str(), argument.c_str(), nullptr};
    if (!GameStart_Spawn(program, args, "", reason)) return false;
    int status = 0;
    while (waitpid(-1, &status, 0) < 0 && errno == EINTR)
    {
    }
    return true;
}

// The descriptors a stand-in game found open, but the one its listing used.
std::vector<int> openDescriptors(const std::string& listing)
{
    std::vector<int> fds;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line))
    {
        const size_t arrow = line.find(" -> ");
        if (arrow == std::string::npos) continue;
        if (line.find("/fd", arrow) != std::string::npos && line.find("/proc/", arrow) != std::string::npos)
            continue;
        const size_t name = line.rfind(' ', arrow - 1);
        fds.push_back(atoi(line.c_str() + name + 1));
    }
    return fds;
}

// The signals of a "SigIgn:" or "SigBlk:" line of /proc/PID/status.
uint64_t signalMask(const std::string& status, const char* field)
{
    const size_t at = status.find(field);
    return at == std::string::npos ? ~0ull : std::stoull(status.substr(at + strlen(field)), nullptr, 16);
}

bool inMask(uint64_t mask, int signal)
{
    return (mask >> (signal - 1)) & 1;
}

class GameStart : public testing::Test
{
protected:
    void SetUp() override
    {
        for (int signal : {SIGHUP, SIGPIPE, SIGINT, SIGUSR1}) sigaction(signal, nullptr, &saved[signal]);
    }
    void TearDown() override
    {
        for (int signal : {SIGHUP, SIGPIPE, SIGINT, SIGUSR1}) sigaction(signal, &saved[signal], nullptr);
        GameStart_NoteInheritedSignals();
        I18n_Init("en");
    }
    struct sigaction saved[NSIG] = {};
};

} // namespace

// The game starts as if from the desktop: every signal at its default but
// those the launcher itself was started ignoring, none blocked, and only
// standard input, output and error open, however many files the launcher
// holds or another of its threads opens meanwhile.
TEST_F(GameStart, TheGameGetsDefaultSignalsAndOnlyTheStandardFiles)
{
    const fs::path dir = scratch("game-start-inherit");
    const fs::path game = dir / "TansyD3D";
    writeProgram(game, "#!/bin/sh\ngrep -E '^Sig(Ign|Blk):' /proc/$$/status > \"$1.status\"\n"
                       "exec ls -l /proc/self/fd > \"$1\"\n");

    // Started under `nohup`: SIGHUP ignored. Then the launcher's own changes,
    // as libcurl and the signal watch make them.
    signal(SIGHUP, SIG_IGN);
    signal(SIGINT, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    GameStart_NoteInheritedSignals();
    signal(SIGPIPE, SIG_IGN);
    signal(SIGUSR1, SIG_IGN);
    sigset_t blocked, before;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    pthread_sigmask(SIG_BLOCK, &blocked, &before);
    const int held = open("/dev/null", O_RDONLY); // without close-on-exec

    std::string reason;
    ASSERT_TRUE(startAndWait(game, (dir / "first").string(), reason)) << reason;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    const std::string status = readText(dir / "first.status");
    const uint64_t ignored = signalMask(status, "SigIgn:");
    EXPECT_TRUE(inMask(ignored, SIGHUP)) << status;
    EXPECT_FALSE(inMask(ignored, SIGPIPE)) << status;
    EXPECT_FALSE(inMask(ignored, SIGUSR1)) << status;
    EXPECT_EQ(signalMask(status, "SigBlk:"), 0u) << status;
    EXPECT_EQ(openDescriptors(readText(dir / "first")), (std::vector<int>{0, 1, 2}))
        << readText(dir / "first");

    // Sockets opened by another thread while the game starts, as the update
    // check's are: none may slip through between a listing and the start.
    std::atomic<bool> stop{false};
    std::thread opener(
        [&]
        {
            while (!stop)
            {
                const int fd = socket(AF_INET, SOCK_STREAM, 0);
                if (fd >= 0) close(fd);
            }
        });
    int leaks = 0;
    for (int i = 0; i < 100; ++i)
    {
        const fs::path listing = dir / ("run" + std::to_string(i));
        if (!startAndWait(game, listing.string(), reason)) break;
        if (openDescriptors(readText(listing)) != std::vector<int>{0, 1, 2}) ++leaks;
    }
    stop = true;
    opener.join();
    close(held);
    EXPECT_EQ(reason, "");
    EXPECT_EQ(leaks, 0);
}

// A program the player can see, run by one that is not there: the message
// names the missing one instead of the system's "No such file".
TEST_F(GameStart, AMissingInterpreterIsNamed)
{
    const fs::path dir = scratch("game-start-interpreter");
    std::string loader;
    {
        // /bin/true with its loader's name changed: an ELF program whose
        // loader is missing.
        std::string elf = readText("/bin/true");
        const std::string real = GameStart_Interpreter("/bin/true");
        ASSERT_FALSE(real.empty());
        loader = real;
        loader[loader.size() - 3] = 'X';
        const size_t at = elf.find(real);
        ASSERT_NE(at, std::string::npos);
        elf.replace(at, real.size(), loader);
        writeProgram(dir / "elf", elf);
    }
    struct Case
    {
        const char* name;
        std::string text;
        std::string expected; // in the reason
    } cases[] = {
        {"plain", "#!/no/such/shell\necho\n", "The program that runs it is missing: /no/such/shell."},
        {"blanks and an argument", "#!  /no/such/perl -w\n",
         "The program that runs it is missing: /no/such/perl."},
        {"a folder", "#!/tmp\n", "The program that runs it is missing: /tmp."},
        {"elf", "", "The program that runs it is missing: " + loader + "."},
        {"interpreter there", "#!/bin/sh\nexit 0\n", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const fs::path game = dir / c.name;
        if (!c.text.empty()) writeProgram(game, c.text);
        std::string reason;
        const bool started = startAndWait(game, "x", reason);
        if (c.expected.empty())
        {
            EXPECT_TRUE(started) << reason;
            continue;
        }
        EXPECT_FALSE(started);
        EXPECT_EQ(reason, c.expected);
    }
}

// The system's reason keeps its accents in the player's language, whether
// the language is chosen or follows the desktop (even one whose locale the
// system has not generated).
TEST_F(GameStart, TheSystemsReasonKeepsItsAccents)
{
    struct Case
    {
        const char *language, *lang, *systems;
    } cases[] = {
        {"fr", nullptr, "Opération non permise"},   {"pt_BR", nullptr, "Operação não permitida"},
        {"es", nullptr, "Operación no permitida"},  {nullptr, "fr_FR.UTF-8", "Opération non permise"},
        {"en", nullptr, "Operation not permitted"},
    };
    const char* savedLang = getenv("LANG");
    const std::string lang = savedLang ? savedLang : "";
    for (const Case& c : cases)
    {
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LC_CTYPE"}) unsetenv(name);
        if (c.lang) setenv("LANG", c.lang, 1);
        I18n_Init(c.language);
        const std::string reason = GameStart_Reason("/bin/sh", EPERM);
        EXPECT_NE(reason.find(c.systems), std::string::npos) << reason;
    }
    if (savedLang)
        setenv("LANG", lang.c_str(), 1);
    else
        unsetenv("LANG");
}

// Started under `nohup`, the launcher leaves SIGHUP ignored: a closed
// terminal does not end an install. What it catches it gives back.
TEST_F(GameStart, ASignalStartedIgnoredStaysIgnored)
{
    struct Case
    {
        int signal;
        void (*before)(int);
        bool caught;
    } cases[] = {
        {SIGHUP, SIG_IGN, false},
        {SIGHUP, SIG_DFL, true},
        {SIGINT, SIG_IGN, false},
        {SIGINT, SIG_DFL, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.signal << (c.before == SIG_IGN ? " ignored" : " default"));
        signal(c.signal, c.before);
        SessionEnd_Watch();
        struct sigaction now;
        sigaction(c.signal, nullptr, &now);
        EXPECT_EQ(now.sa_handler != SIG_IGN && now.sa_handler != SIG_DFL, c.caught);
        SessionEnd_Unwatch();
        sigaction(c.signal, nullptr, &now);
        EXPECT_EQ(now.sa_handler, c.before);
    }
}
