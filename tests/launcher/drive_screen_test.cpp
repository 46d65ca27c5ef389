// The disc in a drive through the screens, with the simulated drive
// (tests/disc/sim_drive) standing in for /dev/sr0: the drives are listed
// from a folder shaped like /sys/class/block, and a state file puts the disc
// in and takes it out. The library answers only in a process that loaded it
// at its start, so main() sets the scene up and runs the program again with
// the library preloaded.
#include "screen_fixture.h"

#include "extract/extract_job.h"
#include "launcher/drive_watch.h"

#include <unistd.h>

namespace
{

const char* const kDevice = "/dev/sr0";
const char* const kRow = "/dev/sr0: QUILLSIM Virtual CD-RW";

class SimDrive : public Screens
{
protected:
    void SetUp() override
    {
        PutDisc(false);
        Screens::SetUp();
    }
    void TearDown() override { DriveWatch_Shutdown(); }

    static void PutDisc(bool in)
    {
        std::ofstream(getenv("QUILLMERE_SIM_DRIVE_STATE")) << (in ? "in" : "out");
    }

    // Opens the list on the game data page.
    void OpenList()
    {
        ShowWizard(1);
        ASSERT_TRUE(runner.Click("Disc in drive..."));
        ASSERT_TRUE(runner.PopupOpen("Disc in drive"));
    }
};

} // namespace

TEST_F(SimDrive, ADriveWithADiscIsListedWithItsLabelAndChosen)
{
    PutDisc(true);
    runner.state.sourceOk = false;
    OpenList();
    const ScreenItem* row = DriveRow(runner, kDevice);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->label, std::string(kRow) + "\nQUILLMERE_PSX");
    EXPECT_FALSE(row->disabled);
    ASSERT_TRUE(runner.Click(std::string(row->label).c_str()));
    EXPECT_EQ(runner.state.sourceKind, GameSourceKind::Drive);
    EXPECT_EQ(runner.state.sourcePath, kDevice);
    EXPECT_TRUE(runner.state.sourceOk);
    EXPECT_TRUE(Enabled("Next"));
}

TEST_F(SimDrive, ADriveWithoutADiscCannotBeChosen)
{
    runner.state.sourceOk = false;
    OpenList();
    const ScreenItem* row = DriveRow(runner, kDevice);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->label, std::string(kRow) + "\nno disc");
    EXPECT_TRUE(row->disabled);
    ASSERT_TRUE(runner.Click(std::string(row->label).c_str()));
    EXPECT_TRUE(runner.PopupOpen("Disc in drive"));
    EXPECT_EQ(runner.state.sourceKind, GameSourceKind::Folder);
    runner.Press(ImGuiKey_Escape);
    EXPECT_FALSE(Enabled("Next"));
}

TEST_F(SimDrive, ADiscPutInWhileTheListIsOpenShowsWithinASecond)
{
    OpenList();
    ASSERT_NE(DriveRow(runner, kDevice, "no disc"), nullptr);
    PutDisc(true);
    const auto put = std::chrono::steady_clock::now();
    const ScreenItem* row = DriveRow(runner, kDevice, "QUILLMERE_PSX");
    const auto shown = std::chrono::steady_clock::now() - put;
    ASSERT_NE(row, nullptr);
    EXPECT_LT(shown, std::chrono::seconds(1));
    EXPECT_FALSE(row->disabled);

    PutDisc(false);
    EXPECT_NE(DriveRow(runner, kDevice, "no disc"), nullptr);
}

TEST_F(SimDrive, TheDriveIsAskedWhereverItIsChosenFrom)
{
    LauncherState& s = runner.state;
    PutDisc(true);
    EXPECT_TRUE(Launcher_CheckSource(GameSourceKind::Drive, kDevice));
    // Its device picked as a file is the drive.
    ShowWizard(1);
    PushPicked(1, kDevice);
    EXPECT_EQ(s.sourceKind, GameSourceKind::Drive);
    EXPECT_TRUE(s.sourceOk);

    PutDisc(false);
    EXPECT_FALSE(Launcher_CheckSource(GameSourceKind::Drive, kDevice));
    PushPicked(1, kDevice);
    EXPECT_EQ(s.sourceKind, GameSourceKind::Drive);
    EXPECT_FALSE(s.sourceOk);
    EXPECT_EQ(s.sourceProblem, ""); // the kind's own line: no disc
    EXPECT_FALSE(Enabled("Next"));

    // A drive the system will not open says which and why.
    std::string problem;
    EXPECT_FALSE(Launcher_CheckDrive("/dev/quillmere-no-such-drive", problem));
    EXPECT_EQ(problem, "Cannot open /dev/quillmere-no-such-drive: No such file or directory");
}

TEST_F(SimDrive, InstalledFromTheDiscAndKeptAsAnImage)
{
    LauncherState& s = runner.state;
    PutDisc(true);
    s.installDir = (fs::path(TestScratchDir()) / "from-drive").string();
    OpenList();
    const ScreenItem* row = DriveRow(runner, kDevice, "QUILLMERE_PSX");
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(runner.Click(std::string(row->label).c_str()));
    ASSERT_TRUE(runner.Click("Next"));
    ASSERT_EQ(s.setupPage, 2);
    ASSERT_TRUE(runner.Click("##keepimage"));
    ASSERT_TRUE(runner.Click("Next"));
    ASSERT_EQ(s.setupPage, 3);
    WaitForJob(runner);
    const ExtractionStatus status = Extract_Status();
    ASSERT_TRUE(s.filesReady) << status.error;
    EXPECT_EQ(std::string(s.options.gameDir), s.installDir);
    EXPECT_TRUE(fs::is_directory(fs::path(s.installDir) / "References"));
    ASSERT_NE(status.keptImage, "");
    EXPECT_TRUE(fs::is_regular_file(status.keptImage)) << status.keptImage;
    EXPECT_EQ(fs::path(status.keptImage).parent_path(), fs::path(s.installDir));
    EXPECT_EQ(status.keptCrc32.size(), 8u);
    EXPECT_EQ(status.keptSha1.size(), 40u);
    EXPECT_TRUE(status.silencedTracks.empty());
    ASSERT_TRUE(runner.Click("Next"));
    EXPECT_EQ(s.setupPage, 4);
}

// The scene: the disc image, the block folder with its drive, the state
// file; then the program again, with the drive.
int main(int argc, char** argv)
{
    bool listing = false;
    for (int i = 1; i < argc; ++i) listing |= strncmp(argv[i], "--gtest_list_tests", 18) == 0;
    if (!getenv("QUILLMERE_SIM_DRIVE_DEVICE") && !listing)
    {
        char scene[] = "/tmp/quillmere-drive-XXXXXX";
        if (!mkdtemp(scene))
        {
            perror("mkdtemp");
            return 1;
        }
        std::string error;
        if (!SampleDisc_Write(fs::path(scene) / "disc.cue", {false, 0}, error))
        {
            fprintf(stderr, "sample disc: %s\n", error.c_str());
            return 1;
        }
        fs::create_directories(fs::path(scene) / "block" / "sr0");
        std::string preload = QUILLMERE_SIM_DRIVE_LIBRARY;
        if (const char* before = getenv("LD_PRELOAD"); before && *before) preload = preload + ":" + before;
        setenv("LD_PRELOAD", preload.c_str(), 1);
        setenv("QUILLMERE_SIM_DRIVE_DEVICE", kDevice, 1);
        setenv("QUILLMERE_SIM_DRIVE_IMAGE", (fs::path(scene) / "disc.cue").c_str(), 1);
        setenv("QUILLMERE_SIM_DRIVE_STATE", (fs::path(scene) / "state").c_str(), 1);
        setenv("QUILLMERE_SYS_BLOCK", (fs::path(scene) / "block").c_str(), 1);
        setenv("QUILLMERE_DRIVE_SCENE", scene, 1);
        // This process's own scratch folder would outlive it.
        fs::remove_all(TestScratchDir());
        execv("/proc/self/exe", argv);
        perror("execv /proc/self/exe");
        return 1;
    }
    ::testing::InitGoogleMock(&argc, argv);
    const int result = RUN_ALL_TESTS();
    if (const char* scene = getenv("QUILLMERE_DRIVE_SCENE"))
    {
        std::error_code ec;
        fs::remove_all(scene, ec);
    }
    return result;
}
