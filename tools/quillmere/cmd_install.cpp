// quillmere install: the launcher's installation job from a terminal.
// quillmere sample-disc: a disc image of our own to try it with.
#include "commands.h"

#include "disc/disc.h"
#include "extract/extract_job.h"
#include "sample/sample_disc.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

#ifndef _WIN32
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace
{
// Holds the number of the last stop signal caught, or 0 when none was. The main loop polls it to
// cancel the job, and the exit status of a cancelled install is built from it.
volatile std::sig_atomic_t s_interrupted = 0;

// The handler stores to g_settings.cancel, an atomic<bool>. This check fails the build on a
// platform where that store could take a lock, which a signal handler must not do.
static_assert(std::atomic<bool>::is_always_lock_free, "the interrupt handler stores the cancel flag");

extern "C" void onInterrupt(int signal)
{
    // A lock-free atomic store is safe in a signal handler, and makes the
    // worker stop at its next cancel point without waiting for the main loop.
    g_settings.cancel.store(true);
    // Recorded after the cancel flag is set, so the main loop can report which signal ended the
    // job as 128 plus this number.
    s_interrupted = signal;
}

// Ctrl-C, a logout (SIGTERM) and a closed terminal (SIGHUP) all cancel the
// job, which removes its temporary files before the command exits.
const int kStopSignals[] = {SIGINT, SIGTERM,
#ifdef SIGHUP
                            SIGHUP
#endif
};

// Chooses between the redrawn bar and one plain line per progress step. On Windows the plain lines
// are always used.
bool stderrIsTerminal()
{
#ifdef _WIN32
    return false;
#else
    return isatty(STDERR_FILENO) == 1;
#endif
}

// Columns of the terminal on stderr. A query that fails, or one that reports 20 columns or fewer,
// gives 80.
int terminalWidth()
{
#ifndef _WIN32
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 20) return size.ws_col;
#endif
    return 80;
}

const char* phaseText(ExtractionPhase phase)
{
    // Any phase other than Extracting reads as the disc being read.
    return phase == ExtractionPhase::Extracting ? "Extracting the game's files..." : "Reading the disc...";
}

// The end of `text` in at most `width` bytes, cut from the left with "...".
std::string fitLeft(const std::string& text, size_t width)
{
    // Keeps the tail, where a path's file name is: "games/level1.dat" at width 8 becomes
    // "...1.dat", three dots plus the last 5 bytes. A width of 3 or less gets only dots, and a
    // width of 0 gives an empty string.
    if (text.size() <= width) return text;
    if (width <= 3) return std::string(width, '.');
    return "..." + text.substr(text.size() - (width - 3));
}

// Lines from the worker's log callback, printed by the main thread so that
// they never cut through the progress bar.
std::mutex s_logMutex;
// Filled only when -v is given. It is drained by flushLog in the main loop, which swaps the whole
// deque out under s_logMutex.
std::deque<std::string> s_logLines;

void drawBar(const ExtractionStatus& s)
{
    // The bar takes a quarter of the terminal, held between 10 and 30 cells: 80 columns give 20
    // cells, 200 give 30 and 30 give 10.
    int width = terminalWidth();
    int barWidth = std::max(10, std::min(30, width / 4));
    // Rounded to the nearest cell: a progress of 0.53 over 20 cells is 10.6 + 0.5, so 11 '#' and 9
    // '-'.
    int filled = static_cast<int>(s.progress * barWidth + 0.5f);
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(barWidth - filled), '-');
    char head[160];
    // Unpacking is tested before drive reading, and both before the phase, so the first state that
    // matches picks the label.
    if (s.unpacking)
        std::snprintf(head, sizeof head, "Taking the image out of the archive [%s] %3.0f%%  ", bar.c_str(),
                      s.progress * 100.0f);
    else if (s.readingDrive)
        std::snprintf(head, sizeof head, "Reading the disc [%s] %3.0f%%  %.1f×%s  ", bar.c_str(),
                      s.progress * 100.0f, s.driveTimes, s.retrying ? "  retrying a sector" : "");
    else if (s.phase == ExtractionPhase::Extracting)
        std::snprintf(head, sizeof head, "Extracting [%s] %3.0f%%  %d/%d files  ", bar.c_str(),
                      s.progress * 100.0f, s.written, s.total);
    else
        std::snprintf(head, sizeof head, "Reading the disc [%s] %3.0f%%  ", bar.c_str(), s.progress * 100.0f);
    std::string line = head;
    // The width less one column, minus the header, is what the current file gets, which keeps the
    // line off the last column so that it never wraps. A header that is already that wide leaves
    // 0, and the file name vanishes.
    size_t room =
        static_cast<size_t>(width - 1) > line.size() ? static_cast<size_t>(width - 1) - line.size() : 0;
    line += fitLeft(s.currentFile, room);
    // The carriage return rewrites the same line, and ESC[K clears whatever a longer earlier line
    // left to its right.
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    std::fflush(stderr);
}

int usage(const char* text)
{
    std::fprintf(stderr, "Usage: quillmere %s\n", text);
    // Exit status 2 marks a usage error.
    return 2;
}
} // namespace

int Cli_Install(int argc, char** argv)
{
    bool verbose = false;
    bool keepImage = false;
    uint32_t speed = 0;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
    {
        // When Cli_SpeedOption takes --speed it steps i over the number. A bad number has already
        // been reported, so only the status is returned here.
        if (int taken = Cli_SpeedOption(argc, argv, i, speed); taken != 0)
        {
            if (taken < 0) return 2;
        }
        else if (std::strcmp(argv[i], "-v") == 0)
            verbose = true;
        else if (std::strcmp(argv[i], "--keep-image") == 0)
            keepImage = true;
        else if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0)
        {
            std::printf("Usage: quillmere install [-v] [--speed N] [--keep-image] SOURCE DIR\n"
                        "Installs the game from a disc image (ISO, BIN or CUE, CHD, a CloneCD set by its\n"
                        ".ccd or .img, an Alcohol set by its .mds or .mdf) or from the disc in a drive\n"
                        "(its device, such as /dev/sr0, or the folder its disc is mounted at) into DIR.\n"
                        "A drive is read once, into a scratch image beside DIR.\n"
                        "  -v            print a line for every file written\n"
                        "  --speed N     read a drive at N times 150 KiB/s (default: its fastest)\n"
                        "  --keep-image  keep the disc read from a drive as a CUE/BIN pair in DIR\n");
            return 0;
        }
        else
            args.push_back(argv[i]);
    }
    // Whatever is not an option counts as an operand, and exactly SOURCE and DIR are needed.
    if (args.size() != 2) return usage("install [-v] [--speed N] [--keep-image] SOURCE DIR");
    const std::string& source = args[0];
    // An empty path with errno set is a read failure, shown with its system message. With errno
    // clear, the CUE sheet is named as the cause.
    if (Launcher_DiscBinPath(source).empty())
    {
        if (errno)
            std::fprintf(stderr, "Failed: Cannot read %s: %s\n", source.c_str(), std::strerror(errno));
        else
            std::fprintf(stderr, "Failed: Cannot open %s: the CUE sheet names no data file\n",
                         source.c_str());
        return 1;
    }

    ExtractionLog log;
    // The callback runs on the worker, so it only queues the line; printing happens on the main
    // thread, between bar redraws.
    if (verbose)
        log = [](const std::string& line)
        {
            std::lock_guard<std::mutex> lock(s_logMutex);
            s_logLines.push_back(line);
        };
    // Cleared before the handlers go in, so that a signal noted earlier in the process does not
    // cancel this job at once.
    s_interrupted = 0;
    // Holds the handler each stop signal had before, so that all of them can be put back once the
    // job has ended.
    void (*previous[std::size(kStopSignals)])(int);
    // A signal the command was started ignoring stays ignored: under
    // `nohup` a closed terminal does not cancel the install.
    for (size_t i = 0; i < std::size(kStopSignals); ++i)
        if ((previous[i] = std::signal(kStopSignals[i], onInterrupt)) == SIG_IGN)
            std::signal(kStopSignals[i], SIG_IGN);
    Extract_SetDriveOptions(speed, keepImage);
    Extract_StartJob(source, std::filesystem::path(args[1]), log);

    // Checked once. When stderr is redirected, it gets a plain line for each phase change or tenth
    // of progress instead of the redrawn bar.
    const bool terminal = stderrIsTerminal();
    bool barShown = false;
    ExtractionPhase lastPhase = ExtractionPhase::Idle;
    // Starting at -1 forces the first plain line, since no progress value maps to it.
    int lastTenth = -1;
    ExtractionPhase finalPhase = ExtractionPhase::Idle;
    // Swaps the queue out under the lock and prints without holding it, so the worker never waits
    // on terminal output. A bar that is on screen is wiped first and redrawn on the next pass.
    auto flushLog = [&]
    {
        std::deque<std::string> lines;
        {
            std::lock_guard<std::mutex> lock(s_logMutex);
            lines.swap(s_logLines);
        }
        if (lines.empty()) return;
        if (barShown) std::fprintf(stderr, "\r\033[K");
        for (const std::string& line : lines) std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    };
    for (;;)
    {
        // The handler has already set the cancel flag; Extract_Cancel is also called on every pass
        // while s_interrupted is set.
        if (s_interrupted) Extract_Cancel();
        // The join is tried before the flush, so lines the worker queued right up to its end are
        // still printed before the loop breaks.
        bool joined = Extract_Join(&finalPhase, nullptr);
        flushLog();
        if (joined) break;
        ExtractionStatus status = Extract_Status();
        if (terminal)
        {
            drawBar(status);
            barShown = true;
        }
        else
        {
            // A progress of 0.37 maps to tenth 3, so the next line comes when progress reaches
            // 0.40 or the phase changes.
            int tenth = static_cast<int>(status.progress * 10.0f);
            if (status.phase != lastPhase || tenth != lastTenth)
            {
                // Extracting is tested first, then unpacking, then drive reading. Final phases
                // print nothing here, because the report after the loop covers them.
                if (status.phase == ExtractionPhase::Extracting)
                    std::fprintf(stderr, "%s %3.0f%%  %d / %d files, %d left  %s\n", phaseText(status.phase),
                                 status.progress * 100.0f, status.written, status.total, status.left,
                                 status.currentFile.c_str());
                else if (status.unpacking)
                    std::fprintf(stderr, "Taking the disc image out of the archive... %3.0f%%\n",
                                 status.progress * 100.0f);
                else if (status.readingDrive)
                    std::fprintf(stderr, "Reading the disc in the drive... %3.0f%%  %.1f×%s\n",
                                 status.progress * 100.0f, status.driveTimes,
                                 status.retrying ? "  retrying a sector" : "");
                else if (!Extract_IsFinal(status.phase))
                    std::fprintf(stderr, "%s %3.0f%%\n", phaseText(status.phase), status.progress * 100.0f);
                lastPhase = status.phase;
                lastTenth = tenth;
            }
        }
        // Progress lines come every tenth of a second, but the end is noticed
        // within a hundredth: an install that takes a second should not wait
        // up to a tenth of one more for its report.
        for (int i = 0; i < 10 && !s_interrupted && !Extract_IsFinal(Extract_Status().phase); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The old handlers go back before any report is printed, so a signal during the final output
    // acts as it did before the command ran.
    for (size_t i = 0; i < std::size(kStopSignals); ++i) std::signal(kStopSignals[i], previous[i]);
    // Wipes the last bar so that the final report starts on a clean line.
    if (barShown) std::fprintf(stderr, "\r\033[K");

    // Read after the join, for the done text or the worker's error message.
    ExtractionStatus status = Extract_Status();
    switch (finalPhase)
    {
        case ExtractionPhase::Done:
            std::printf("%s\n", Extract_DoneText(status).c_str());
            return 0;
        // A cancel with no signal noted still exits as if by SIGINT: 128 + 2 = 130 where SIGINT is
        // 2.
        case ExtractionPhase::Cancelled:
            std::fprintf(stderr, "Cancelled. The files written so far are kept.\n");
            // The shell's way of telling which signal ended it.
            return 128 + (s_interrupted ? (int)s_interrupted : SIGINT);
        // Any other final phase is a failure, reported with the worker's error text and status 1.
        default:
            std::fprintf(stderr, "Failed: %s\n", status.error.c_str());
            return 1;
    }
}

int Cli_SampleDisc(int argc, char** argv)
{
    SampleDiscOptions options;
    std::string out;
    const char* text = "sample-disc [--pc] [--size MB] OUT";
    // A --size with no value after it falls through to the last branch and is refused, because it
    // starts with '-'.
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--pc") == 0)
            options.pc = true;
        else if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc)
        {
            // The rest of the argument must be decimal digits: "12x" leaves end at 'x' and is
            // rejected, as are 0 and anything above 4000.
            char* end = nullptr;
            unsigned long mb = std::strtoul(argv[++i], &end, 10);
            if (!end || *end || mb == 0 || mb > 4000) return usage(text);
            options.sizeMb = static_cast<uint32_t>(mb);
        }
        else if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0)
        {
            std::printf("Usage: quillmere %s\n"
                        "Writes a disc image of our own with the layout of one release of the game.\n"
                        "An OUT ending in .cue is a CUE sheet with its BIN file written beside it (the\n"
                        "same name with .bin), the only form the PlayStation layout takes. With --pc,\n"
                        "any other OUT is an ISO image. --size grows it to about MB megabytes.\n",
                        text);
            return 0;
        }
        else if (argv[i][0] == '-' || !out.empty())
            return usage(text);
        else
            out = argv[i];
    }
    // OUT is required; a second operand was already refused inside the loop.
    if (out.empty()) return usage(text);
    std::string error;
    // SampleDisc_Write gives its reason through error, which is printed after the command's
    // prefix.
    if (!SampleDisc_Write(std::filesystem::path(out), options, error))
    {
        std::fprintf(stderr, "quillmere sample-disc: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
