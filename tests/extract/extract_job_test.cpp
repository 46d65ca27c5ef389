// The job API that the launcher's screens and the command-line tool drive:
// one worker at a time, its hand-over, cancel and shutdown. The job record is
// process-wide, so the steps run in order in one test.
#include "extract/extract_job.h"
#include "sample/sample_disc.h"
#include "extract_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
ExtractionPhase waitUntilFinal()
{
    for (int i = 0; i < 3000 && !Extract_IsFinal(Extract_Status().phase); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return Extract_Status().phase;
}

// A log callback that holds the worker at its first written file until the
// job is cancelled (at most 20 s), so a test can look at a running job.
std::atomic<bool> s_held{false};

void holdUntilCancelled(const std::string&)
{
    s_held = true;
    for (int i = 0; i < 2000 && !g_settings.cancel.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

bool waitUntilHeld()
{
    for (int i = 0; i < 3000 && !s_held; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return s_held.exchange(false);
}
} // namespace

TEST(ExtractJob, Lifecycle)
{
    TempDir dir;
    // Before any job.
    EXPECT_FALSE(Extract_StartedFor(""));
    EXPECT_FALSE(Extract_StartedFor("x"));
    EXPECT_FALSE(Extract_Running());
    EXPECT_FALSE(Extract_Join(nullptr, nullptr));
    Extract_Shutdown();

    // One job at a time.
    std::string error;
    ASSERT_TRUE(SampleDisc_Write(dir.path / "psx.cue", {}, error)) << error;
    const std::string cue = (dir.path / "psx.cue").string();
    ASSERT_TRUE(Extract_StartJob(cue, dir.path / "one", holdUntilCancelled));
    ASSERT_TRUE(waitUntilHeld());
    EXPECT_TRUE(Extract_Running());
    EXPECT_TRUE(Extract_StartedFor(cue));
    EXPECT_FALSE(Extract_StartedFor(cue + "/"));
    ExtractionStatus before = Extract_Status();
    EXPECT_EQ(before.phase, ExtractionPhase::Extracting);
    EXPECT_FALSE(Extract_StartJob((dir.path / "other.iso").string(), dir.path / "two"));
    EXPECT_TRUE(Extract_StartedFor(cue));
    EXPECT_EQ(Extract_Status().total, before.total);
    EXPECT_FALSE(Extract_Join(nullptr, nullptr)); // still running
    Extract_Cancel();
    EXPECT_TRUE(Extract_Status().cancelRequested);
    EXPECT_EQ(waitUntilFinal(), ExtractionPhase::Cancelled);
    ExtractionPhase phase = ExtractionPhase::Idle;
    fs::path installDir;
    EXPECT_TRUE(Extract_Join(&phase, &installDir));
    EXPECT_EQ(phase, ExtractionPhase::Cancelled);
    EXPECT_EQ(installDir, dir.path / "one");
    EXPECT_FALSE(Extract_Join(&phase, &installDir)); // taken over once
    EXPECT_FALSE(Extract_Running());
    EXPECT_FALSE(fs::exists(dir.path / "two"));

    // A job that ends while nobody looks is still handed over, and a new
    // start first joins an ended worker. A CUE sheet is read for its BIN.
    ASSERT_TRUE(Extract_StartJob((dir.path / "missing.iso").string(), dir.path / "three"));
    EXPECT_EQ(waitUntilFinal(), ExtractionPhase::Failed);
    EXPECT_EQ(Extract_Status().error, "Cannot open " + (dir.path / "missing.iso").string());
    ASSERT_TRUE(Extract_StartJob(cue, dir.path / "game"));
    EXPECT_FALSE(Extract_Status().cancelRequested);
    EXPECT_EQ(waitUntilFinal(), ExtractionPhase::Done);
    ExtractionStatus done = Extract_Status();
    EXPECT_EQ(done.progress, 1.0f);
    EXPECT_EQ(done.written, done.total);
    EXPECT_TRUE(done.currentFile.empty());
    EXPECT_TRUE(Extract_Join(&phase, &installDir));
    EXPECT_EQ(phase, ExtractionPhase::Done);
    EXPECT_EQ(installDir, dir.path / "game");
    EXPECT_TRUE(fs::exists(dir.path / "game/References/MusicVoice.BSV"));

    // Shutdown cancels a running job and returns once its worker is gone.
    ASSERT_TRUE(Extract_StartJob(cue, dir.path / "four", holdUntilCancelled));
    ASSERT_TRUE(waitUntilHeld());
    Extract_Shutdown();
    EXPECT_EQ(Extract_Status().phase, ExtractionPhase::Cancelled);
    EXPECT_FALSE(Extract_Running());
    EXPECT_TRUE(Extract_IsFinal(Extract_Status().phase));
    EXPECT_TRUE(Extract_Status().cancelRequested);
    EXPECT_FALSE(Extract_Join(nullptr, nullptr));
}
