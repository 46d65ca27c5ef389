// The update check against a real HTTPS server on 127.0.0.1 (release_server.py)
// whose certificate authority is passed as the extra trusted certificate.
#include "release_server.h"

#include "update/http_get.h"
#include "update/update_check.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

// SDL 3.2.10 never frees a detached thread's record (SDL_DetachThread marks it
// invalid, and the ending thread then no longer sees that it was detached):
// 125 bytes per check left running at shutdown. The leak checker is told to
// overlook what the start of such a check allocates, and nothing else.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLMERE_LEAK_CHECK 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
// Clang reports AddressSanitizer through __has_feature and GCC through __SANITIZE_ADDRESS__;
// either one sets the same switch.
#define QUILLMERE_LEAK_CHECK 1
#endif
#if defined(QUILLMERE_LEAK_CHECK)
#include <sanitizer/lsan_interface.h>
#endif

// Allocations made while LeakSanitizer is disabled are never reported as leaks, so only what this
// Start allocates is exempt; everything after __lsan_enable is checked again.
static bool StartCheckToBeDetached(const char* repository, uint32_t eventType)
{
#if defined(QUILLMERE_LEAK_CHECK)
    __lsan_disable();
#endif
    const bool started = UpdateCheck_Start(repository, "v1.1.3", eventType);
#if defined(QUILLMERE_LEAK_CHECK)
    __lsan_enable();
#endif
    return started;
}

// One release server serves the whole suite; it is started once in SetUpTestSuite and stopped,
// with its directory removed, when TearDownTestSuite deletes it.
class ReleaseService : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_server = new ReleaseServer;
        s_server->Start();
        // Each body is written to DIR/bodies/NAME and served for the repository body/NAME; "built"
        // carries the version this build reports, for the command-line test.
        s_server->SetBody("newer",
                          R"({"url":"https://x/1","id":1,"author":{"login":"a"},"tag_name":"v1.2.0"})");
        s_server->SetBody("same", R"({"tag_name": "v1.1.3"})");
        s_server->SetBody("v1.1.10", R"({"tag_name": "v1.1.10"})");
        s_server->SetBody("null", R"({"tag_name": null})");
        s_server->SetBody("long", R"({"tag_name": "v1.2.0-with-a-very-long-suffix-here"})");
        s_server->SetBody("beta", R"({"tag_name": "v1.2.0-beta"})");
        s_server->SetBody("far", R"({"tag_name": "v999.0.0"})");
        s_server->SetBody("built", std::string(R"({"tag_name": ")") + QUILLMERE_VERSION + "\"}");
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }

    void SetUp() override
    {
        // Dir is empty only when Start could not make its temporary directory; later start
        // failures have already been reported through ADD_FAILURE.
        if (s_server->Dir().empty()) GTEST_SKIP() << "no test server";
    }

    // The API origin and extra CA file point at the local server; webOrigin only shapes the
    // release links that the tests compare.
    static UpdateSettings Settings(int timeoutMs = 10000)
    {
        UpdateSettings settings;
        settings.apiOrigin = s_server->Origin();
        settings.webOrigin = "https://web.example";
        settings.extraCaFile = s_server->CaFile();
        settings.timeoutMs = timeoutMs;
        return settings;
    }

    static ReleaseServer* s_server;
};

ReleaseServer* ReleaseService::s_server = nullptr;

TEST_F(ReleaseService, AnswersOnlyForAPlainTagIn200OverHttps)
{
    struct Case
    {
        const char* repository;
        UpdateAnswer answer;
        const char* tag;
    };
    // Repositories with a prefix other than body select the server's other behaviours; the
    // expected answers mean that a redirect to https is followed, a redirect to http or a loop
    // gives no answer, and any status but 200, including 203, gives no answer.
    const Case cases[] = {
        {"body/newer", UpdateAnswer::Newer, "v1.2.0"},
        {"body/same", UpdateAnswer::NotNewer, "v1.1.3"},
        {"body/v1.1.10", UpdateAnswer::Newer, "v1.1.10"},
        {"body/null", UpdateAnswer::NoAnswer, ""},
        {"body/long", UpdateAnswer::NoAnswer, ""},
        {"body/beta", UpdateAnswer::NoAnswer, ""},
        // Error statuses come with a newer tag in the body; it must not count.
        {"status/403", UpdateAnswer::NoAnswer, ""},
        {"status/404", UpdateAnswer::NoAnswer, ""},
        {"status/203", UpdateAnswer::NoAnswer, ""},
        {"to-https/newer", UpdateAnswer::Newer, "v1.2.0"},
        {"to-http/newer", UpdateAnswer::NoAnswer, ""},
        {"loop/x", UpdateAnswer::NoAnswer, ""},
        // A newer tag at the start of 16 MiB: kept whole, it would be read.
        {"huge/16", UpdateAnswer::NoAnswer, ""},
    };
    for (const Case& c : cases)
    {
        UpdateInfo info;
        char error[256];
        // Every NoAnswer must come with a non-empty message in the error buffer, which is also
        // printed when an expectation fails.
        EXPECT_EQ(UpdateCheck_Query(c.repository, "v1.1.3", Settings(), &info, error, sizeof(error)),
                  c.answer)
            << c.repository << ": " << error;
        EXPECT_STREQ(info.tag, c.tag) << c.repository;
        if (c.answer == UpdateAnswer::NoAnswer)
        {
            EXPECT_STRNE(error, "") << c.repository;
        }
    }
    UpdateInfo info;
    // The short form of the call, without an error buffer, must give the same answer.
    ASSERT_EQ(UpdateCheck_Query("body/newer", "v1.1.3", Settings(), &info), UpdateAnswer::Newer);
    EXPECT_STREQ(info.url, "https://web.example/body/newer/releases/tag/v1.2.0");
}

// A failing trust check gives no answer in each of four ways: without the extra CA the server's
// own authority is unknown; localhost does not match the certificate; a missing CA file is an
// error rather than ignored; plain http is refused.
TEST_F(ReleaseService, KeepsCertificateChecks)
{
    UpdateInfo info;
    UpdateSettings untrusted = Settings();
    untrusted.extraCaFile.clear();
    EXPECT_EQ(UpdateCheck_Query("body/newer", "v1.1.3", untrusted, &info), UpdateAnswer::NoAnswer);

    // The certificate names 127.0.0.1, not localhost.
    UpdateSettings otherName = Settings();
    otherName.apiOrigin = "https://localhost:" + s_server->Port();
    EXPECT_EQ(UpdateCheck_Query("body/newer", "v1.1.3", otherName, &info), UpdateAnswer::NoAnswer);

    UpdateSettings missingCa = Settings();
    missingCa.extraCaFile = s_server->Dir() + "/absent.pem";
    EXPECT_EQ(UpdateCheck_Query("body/newer", "v1.1.3", missingCa, &info), UpdateAnswer::NoAnswer);

    UpdateSettings plain = Settings();
    plain.apiOrigin = "http://127.0.0.1:" + s_server->Port();
    EXPECT_EQ(UpdateCheck_Query("body/newer", "v1.1.3", plain, &info), UpdateAnswer::NoAnswer);
}

TEST_F(ReleaseService, HttpGetKeepsTheBodyUpToItsLimit)
{
    const std::string body(1000, 'b');
    s_server->SetBody("thousand", body);
    const std::string url = s_server->Origin() + "/repos/body/thousand/releases/latest";
    const std::string ca = s_server->CaFile();
    const char* const headers[] = {"Accept: application/vnd.github+json", nullptr};
    // A 1000-byte body is fetched with a limit equal to it and with one byte less.
    for (size_t limit : {size_t(1000), size_t(999)})
    {
        HttpOptions options;
        options.extraCaFile = ca.c_str();
        options.maxBody = limit;
        // The 123 shows whether size is written on failure too: a refused body must set it to 0.
        size_t size = 123;
        char* got = Http_Get(url.c_str(), headers, "Quillmere-launcher", 10000, &size, &options);
        if (limit >= body.size())
        {
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(size, body.size());
            EXPECT_EQ(std::string(got, size), body);
            // A NUL follows the body, so the returned block holds size + 1 bytes.
            EXPECT_EQ(got[size], '\0');
        }
        else
        {
            EXPECT_EQ(got, nullptr);
            EXPECT_EQ(size, 0u);
        }
        // The result is released with free, whether it is a body or nullptr.
        free(got);
    }
}

// Collects SDL's log lines, which the check thread writes.
struct LogCapture
{
    // The check thread calls Output while the test thread calls Take, so both hold the mutex.
    std::mutex mutex;
    std::vector<std::string> lines;

    static void SDLCALL Output(void* self, int, SDL_LogPriority, const char* message)
    {
        LogCapture* capture = static_cast<LogCapture*>(self);
        std::lock_guard<std::mutex> lock(capture->mutex);
        capture->lines.push_back(message);
    }
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The lines are moved out under the lock, so a line logged meanwhile cannot be lost
        // between the copy and the clear.
        return std::move(lines);
    }
};

// Each test here gets SDL's event system, its own registered event type and a log capture;
// TearDown stops any check, waits for it, puts the default log output back and shuts SDL down.
class UpdateThread : public ReleaseService
{
protected:
    void SetUp() override
    {
        ReleaseService::SetUp();
        // A skipped test stops here, so SDL is not initialised for it; TearDown still runs, but
        // its calls do not depend on that start.
        if (IsSkipped()) return;
        ASSERT_TRUE(SDL_Init(SDL_INIT_EVENTS)) << SDL_GetError();
        eventType_ = SDL_RegisterEvents(1);
        SDL_SetLogOutputFunction(&LogCapture::Output, &log_);
    }
    void TearDown() override
    {
        UpdateCheck_Stop();
        WaitUntilFinished();
        SDL_SetLogOutputFunction(SDL_GetDefaultLogOutputFunction(), nullptr);
        SDL_Quit();
    }

    static void WaitUntilFinished()
    {
        // Polls every 10 ms, at most 3000 times, giving up after about 30 s.
        for (int i = 0; i < 3000 && UpdateCheck_Running(); ++i) SDL_Delay(10);
    }

    // The pushed release notices, each copied and released as the launcher does.
    std::vector<UpdateInfo> TakeNotices()
    {
        std::vector<UpdateInfo> notices;
        SDL_Event event;
        while (SDL_PollEvent(&event))
        {
            if (event.type != eventType_) continue;
            // data1 holds an UpdateInfo the check allocated; it is copied and then released with
            // UpdateCheck_Free.
            UpdateInfo* info = static_cast<UpdateInfo*>(event.user.data1);
            notices.push_back(*info);
            UpdateCheck_Free(info);
        }
        return notices;
    }

    uint32_t eventType_ = 0;
    LogCapture log_;
};

// Every check logs exactly one line, and only a newer release pushes an event.
TEST_F(UpdateThread, AnnouncesOnlyANewerReleaseAndLogsOneLine)
{
    struct Case
    {
        const char* repository;
        const char* logLine;
        const char* noticeTag; // nullptr: no event
    };
    const Case cases[] = {
        {"body/newer", "TansyLauncher: update check: the latest release is v1.2.0, newer", "v1.2.0"},
        {"body/same", "TansyLauncher: update check: the latest release is v1.1.3", nullptr},
        {"status/404", "TansyLauncher: update check: no answer", nullptr},
        {"body/null", "TansyLauncher: update check: no answer", nullptr},
    };
    ASSERT_TRUE(UpdateCheck_Configure(Settings()));
    for (const Case& c : cases)
    {
        ASSERT_TRUE(UpdateCheck_Start(c.repository, "v1.1.3", eventType_)) << c.repository;
        WaitUntilFinished();
        UpdateCheck_Stop(); // joins: the thread is done
        EXPECT_EQ(log_.Take(), std::vector<std::string>{c.logLine}) << c.repository;
        const std::vector<UpdateInfo> notices = TakeNotices();
        if (c.noticeTag == nullptr)
        {
            EXPECT_TRUE(notices.empty()) << c.repository;
            continue;
        }
        ASSERT_EQ(notices.size(), 1u) << c.repository;
        EXPECT_STREQ(notices[0].tag, c.noticeTag);
        EXPECT_STREQ(notices[0].url, "https://web.example/body/newer/releases/tag/v1.2.0");
    }
}

TEST_F(UpdateThread, StopReturnsWhileTheServerHangsAndTheCheckStaysSilent)
{
    // The request would wait 3 s for its answer; the stop must not.
    ASSERT_TRUE(UpdateCheck_Configure(Settings(3000)));
    // The hang repository answers only after the 3 s timeout, so Stop has to let the thread go on
    // alone; starting it through the LeakSanitizer wrapper keeps that detached thread's record out
    // of the leak report.
    ASSERT_TRUE(StartCheckToBeDetached("hang/x", eventType_));
    // A second Start is refused while a check runs.
    EXPECT_FALSE(UpdateCheck_Start("body/newer", "v1.1.3", eventType_)) << "one check at a time";
    SDL_Delay(300);

    const auto before = std::chrono::steady_clock::now();
    UpdateCheck_Stop();
    const auto waited = std::chrono::steady_clock::now() - before;
    // Stop waits about 500 ms for the check, hence at least 450 ms, then returns long before the 3
    // s timeout.
    EXPECT_LT(waited, std::chrono::milliseconds(2000));
    EXPECT_GE(waited, std::chrono::milliseconds(450)) << "the stop gives the check its 500 ms";

    // Left to finish alone, it must not start a new check's work early nor
    // report anything once it times out.
    EXPECT_TRUE(UpdateCheck_Running());
    // The detached check still counts as running, so no new check may start until it ends.
    EXPECT_FALSE(UpdateCheck_Start("body/newer", "v1.1.3", eventType_));
    WaitUntilFinished();
    EXPECT_FALSE(UpdateCheck_Running());
    // After it times out, the abandoned check neither logs nor pushes a notice.
    EXPECT_TRUE(log_.Take().empty());
    EXPECT_TRUE(TakeNotices().empty());

    // Afterwards a new check runs normally.
    ASSERT_TRUE(UpdateCheck_Configure(Settings()));
    ASSERT_TRUE(UpdateCheck_Start("body/newer", "v1.1.3", eventType_));
    WaitUntilFinished();
    EXPECT_EQ(TakeNotices().size(), 1u);
}

TEST_F(ReleaseService, CommandLineReportsByExitStatus)
{
    struct Case
    {
        std::string arguments;
        int status;
        const char* output;
    };
    // Without --ca-file the server's authority is not trusted, which the fourth case relies on.
    const std::string server = " --api-origin " + s_server->Origin() + " --ca-file " + s_server->CaFile();
    // The exit status is 0 for a newer release, 1 for one that is not newer and 2 for no answer or
    // bad arguments; a bare --repo prints nothing on stdout, and stderr is discarded.
    const Case cases[] = {
        {"--repo body/far" + server, 0,
         "latest release: v999.0.0, newer than " QUILLMERE_VERSION "\n" QUILLMERE_UPDATE_WEB_ORIGIN
         "/body/far/releases/tag/v999.0.0\n"},
        {"--repo body/built" + server, 1,
         "latest release: " QUILLMERE_VERSION ", not newer than " QUILLMERE_VERSION "\n"},
        {"--repo status/404" + server, 2, "update check: no answer\n"},
        {"--repo body/far --api-origin " + s_server->Origin(), 2, "update check: no answer\n"},
        {"--repo body/far --api-origin http://127.0.0.1:" + s_server->Port(), 2, "update check: no answer\n"},
        {"--repo bad" + server, 2, "update check: no answer\n"},
        {"--repo", 2, ""},
    };
    for (const Case& c : cases)
    {
        const std::string command =
            std::string(QUILLMERE_CLI) + " check-update " + c.arguments + " 2>/dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        char chunk[512];
        size_t n;
        while ((n = fread(chunk, 1, sizeof(chunk), pipe)) > 0) output.append(chunk, n);
        const int status = pclose(pipe);
        // WEXITSTATUS is only meaningful after a normal exit, so a crash fails here first.
        ASSERT_TRUE(WIFEXITED(status)) << c.arguments;
        EXPECT_EQ(WEXITSTATUS(status), c.status) << c.arguments;
        EXPECT_EQ(output, c.output) << c.arguments;
    }
}
