// The job API that the launcher's screens and the command-line tool drive:
// one worker at a time, its hand-over, cancel and shutdown. The job record is
// process-wide, so the steps run in order in one test.
#include "extract/extract_job.h"
#include "extract/sample/sample_disc.h"
#include "extract_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
ExtractionPhase waitUntilFinal()
{
    for (int i = 0; i < 3000 && !Extract_IsFinal(Extract_Status().phase); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return Extract_Status().phase;
}

// A worker reading a FIFO blocks in opening the image until something opens
// the other end, which holds a job in its Reading phase for as long as a test
// needs.
void release(const fs::path& fifo)
{
    int fd = open(fifo.c_str(), O_WRONLY);
    if (fd >= 0) close(fd);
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
    fs::path fifo = dir.path / "image.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_TRUE(Extract_StartJob(fifo.string(), dir.path / "one"));
    EXPECT_TRUE(Extract_Running());
    EXPECT_TRUE(Extract_StartedFor(fifo.string()));
    EXPECT_FALSE(Extract_StartedFor(fifo.string() + "/"));
    EXPECT_FALSE(Extract_StartJob((dir.path / "other.iso").string(), dir.path / "two"));
    EXPECT_TRUE(Extract_StartedFor(fifo.string()));
    Extract_Cancel();
    EXPECT_TRUE(Extract_Status().cancelRequested);
    EXPECT_FALSE(Extract_Join(nullptr, nullptr)); // still running
    release(fifo);
    EXPECT_EQ(waitUntilFinal(), ExtractionPhase::Failed);
    EXPECT_EQ(Extract_Status().error, "Cannot open " + fifo.string());
    ExtractionPhase phase = ExtractionPhase::Idle;
    fs::path installDir;
    EXPECT_TRUE(Extract_Join(&phase, &installDir));
    EXPECT_EQ(phase, ExtractionPhase::Failed);
    EXPECT_EQ(installDir, dir.path / "one");
    EXPECT_FALSE(Extract_Join(&phase, &installDir)); // taken over once
    EXPECT_FALSE(Extract_Running());

    // A job that ends while nobody looks is still handed over, and a new
    // start first joins an ended worker. A CUE sheet is read for its BIN.
    std::string error;
    ASSERT_TRUE(SampleDisc_Write(dir.path / "psx.cue", {}, error)) << error;
    ASSERT_TRUE(Extract_StartJob((dir.path / "missing.iso").string(), dir.path / "three"));
    EXPECT_EQ(waitUntilFinal(), ExtractionPhase::Failed);
    ASSERT_TRUE(Extract_StartJob((dir.path / "psx.cue").string(), dir.path / "game"));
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
    ASSERT_TRUE(Extract_StartJob(fifo.string(), dir.path / "four"));
    std::thread releaser(
        [&]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            release(fifo);
        });
    Extract_Shutdown();
    releaser.join();
    EXPECT_FALSE(Extract_Running());
    EXPECT_TRUE(Extract_IsFinal(Extract_Status().phase));
    EXPECT_TRUE(Extract_Status().cancelRequested);
    EXPECT_FALSE(Extract_Join(nullptr, nullptr));
}
