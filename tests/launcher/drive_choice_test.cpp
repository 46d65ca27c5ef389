// The disc in a drive as the game's source, with drives the test lists
// itself (the list's rows, the choice, what leaving the list or the page
// does to the thread that lists them), and the PlayStation release's folder,
// which is refused wherever a folder is chosen. drive_screen_test.cpp does
// the same with the simulated drive.
#include "screen_fixture.h"

#include "launcher/drive_picker.h"
#include "launcher/drive_watch.h"

namespace
{

std::mutex s_drivesMutex;
std::vector<CdDriveListing> s_drives;

std::vector<CdDriveListing> ListedDrives()
{
    std::lock_guard<std::mutex> lock(s_drivesMutex);
    return s_drives;
}

void SetDrives(std::vector<CdDriveListing> drives)
{
    std::lock_guard<std::mutex> lock(s_drivesMutex);
    s_drives = std::move(drives);
}

CdDriveListing Drive(const char* device, CdDiscState state, const char* label = "", const char* problem = "")
{
    return {device, "QUILLSIM", "Virtual CD-RW", state, label, problem};
}

class Drives : public Screens
{
protected:
    void SetUp() override
    {
        Screens::SetUp();
        SetDrives({Drive("/dev/sr0", CdDiscState::Ready, "GRAZENWOOD")});
        DriveWatch_SetLister(ListedDrives);
    }
    void TearDown() override
    {
        DriveWatch_Shutdown();
        DriveWatch_SetLister(nullptr);
    }

    const ScreenItem* Row(const char* device) { return DriveRow(runner, device); }

    // Frames until the thread that lists the drives is gone.
    bool WatchEnds()
    {
        for (int i = 0; i < 200 && DriveWatch_Active(); ++i)
        {
            runner.Frame();
            SDL_Delay(10);
        }
        return !DriveWatch_Active();
    }
};

} // namespace

TEST_F(Drives, EachDriveSaysWhatItHoldsAndOnlyAReadableDiscIsOffered)
{
    struct Case
    {
        CdDriveListing drive;
        const char* row;
        bool offered;
    } const cases[] = {
        {Drive("/dev/sr0", CdDiscState::Ready, "GRAZENWOOD"), "/dev/sr0: QUILLSIM Virtual CD-RW\nGRAZENWOOD",
         true},
        {Drive("/dev/sr1", CdDiscState::Ready), "/dev/sr1: QUILLSIM Virtual CD-RW\na disc without a label",
         true},
        {Drive("/dev/sr2", CdDiscState::NoDisc), "/dev/sr2: QUILLSIM Virtual CD-RW\nno disc", false},
        {Drive("/dev/sr3", CdDiscState::NotReady), "/dev/sr3: QUILLSIM Virtual CD-RW\nnot ready", false},
        {Drive("/dev/sr4", CdDiscState::Failed, "", "Cannot open /dev/sr4: Permission denied"),
         "/dev/sr4: QUILLSIM Virtual CD-RW\nCannot open /dev/sr4: Permission denied", false},
        {{"/dev/sr5", "", "", CdDiscState::Failed, "", ""},
         "/dev/sr5\ndoes not answer as a drive does",
         false},
    };
    std::vector<CdDriveListing> drives;
    for (const Case& c : cases) drives.push_back(c.drive);
    SetDrives(drives);
    ShowWizard(1);
    ASSERT_TRUE(runner.Click("Disc in drive..."));
    ASSERT_TRUE(runner.PopupOpen("Disc in drive"));
    for (const Case& c : cases)
    {
        const ScreenItem* row = Row(c.drive.device.c_str());
        ASSERT_NE(row, nullptr) << c.drive.device;
        EXPECT_EQ(row->label, c.row);
        EXPECT_EQ(!row->disabled, c.offered) << c.row;
    }
    // A click on a drive that is not offered changes nothing.
    ASSERT_TRUE(runner.Click(cases[2].row));
    EXPECT_TRUE(runner.PopupOpen("Disc in drive"));
    EXPECT_EQ(runner.state.sourceKind, GameSourceKind::Folder);
}

TEST_F(Drives, ADriveChosenIsInstalledFromLikeAnImage)
{
    LauncherState& s = runner.state;
    s.sourceOk = false;
    ShowWizard(1);
    EXPECT_FALSE(Enabled("Next"));
    ASSERT_TRUE(runner.Click("Disc in drive..."));
    const ScreenItem* row = Row("/dev/sr0");
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(runner.Click(std::string(row->label).c_str()));
    EXPECT_FALSE(runner.PopupOpen("Disc in drive"));
    EXPECT_EQ(s.sourceKind, GameSourceKind::Drive);
    EXPECT_EQ(s.sourcePath, "/dev/sr0");
    EXPECT_TRUE(s.sourceOk);
    EXPECT_TRUE(Enabled("Next"));

    // The install folder page offers to keep the disc, off until asked; the
    // words tick the box as well as the box does.
    ASSERT_TRUE(runner.Click("Next"));
    ASSERT_EQ(s.setupPage, 2);
    EXPECT_FALSE(s.keepDiscImage);
    ASSERT_TRUE(runner.Click("##keepimage"));
    EXPECT_TRUE(s.keepDiscImage);
    ASSERT_TRUE(runner.Click("Back"));
    EXPECT_EQ(s.setupPage, 1);
    EXPECT_EQ(s.sourceKind, GameSourceKind::Drive);

    // The disc taken out while the page shows the drive: Next goes grey, and
    // comes back with the disc.
    SetDrives({Drive("/dev/sr0", CdDiscState::NoDisc)});
    for (int i = 0; i < 100 && s.sourceOk; ++i)
    {
        runner.Frame();
        SDL_Delay(10);
    }
    EXPECT_FALSE(s.sourceOk);
    EXPECT_FALSE(Enabled("Next"));
    SetDrives({Drive("/dev/sr0", CdDiscState::Ready, "GRAZENWOOD")});
    for (int i = 0; i < 100 && !s.sourceOk; ++i)
    {
        runner.Frame();
        SDL_Delay(10);
    }
    EXPECT_TRUE(Enabled("Next"));
}

TEST_F(Drives, TheListClosedChangesNothing)
{
    LauncherState& s = runner.state;
    fs::path game = fs::path(TestScratchDir()) / "drive-list-game";
    fs::create_directories(game / "Levels");
    ShowWizard(1);
    PushPicked(0, game.c_str());
    for (bool escape : {true, false})
    {
        ASSERT_TRUE(runner.Click("Disc in drive..."));
        ASSERT_NE(Row("/dev/sr0"), nullptr);
        if (escape)
            runner.Press(ImGuiKey_Escape);
        else
            ASSERT_TRUE(runner.Click("Close"));
        EXPECT_FALSE(runner.PopupOpen("Disc in drive")) << escape;
        EXPECT_EQ(s.setupPage, 1) << escape; // Escape closed the list, not the page
        EXPECT_EQ(s.sourceKind, GameSourceKind::Folder);
        EXPECT_EQ(s.sourcePath, game.string());
        EXPECT_TRUE(s.sourceOk);
    }
}

// The thread that lists the drives runs only while they are shown, and is
// joined once they are not.
TEST_F(Drives, TheDrivesAreListedOnlyWhileShown)
{
    LauncherState& s = runner.state;
    ShowWizard(1);
    runner.Frame(2);
    EXPECT_FALSE(DriveWatch_Active()); // a folder chosen: nothing to follow
    ASSERT_TRUE(runner.Click("Disc in drive..."));
    EXPECT_TRUE(DriveWatch_Active());
    runner.Press(ImGuiKey_Escape);
    EXPECT_TRUE(WatchEnds());

    // A drive chosen is followed on its page, and on no other.
    ASSERT_TRUE(runner.Click("Disc in drive..."));
    const ScreenItem* row = Row("/dev/sr0");
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(runner.Click(std::string(row->label).c_str()));
    runner.Frame(2);
    EXPECT_TRUE(DriveWatch_Active());
    ASSERT_TRUE(runner.Click("Next"));
    EXPECT_TRUE(WatchEnds());

    // Installation Settings: the same list, and the same end.
    s.mainScreen = 1;
    s.sourceKind = GameSourceKind::Folder;
    runner.Frame();
    ASSERT_TRUE(runner.Click("Installation Settings"));
    ASSERT_TRUE(runner.Click("Disc in drive..."));
    ASSERT_NE(Row("/dev/sr0"), nullptr);
    runner.Press(ImGuiKey_Escape);
    EXPECT_TRUE(runner.PopupOpen("Installation Settings"));
    runner.Press(ImGuiKey_Escape);
    EXPECT_TRUE(WatchEnds());
}

TEST_F(Drives, ChosenInInstallationSettings)
{
    LauncherState& s = runner.state;
    ASSERT_TRUE(runner.Click("Installation Settings"));
    EXPECT_EQ(runner.Find("Install"), nullptr);
    ASSERT_TRUE(runner.Click("Disc in drive..."));
    const ScreenItem* row = Row("/dev/sr0");
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(runner.Click(std::string(row->label).c_str()));
    EXPECT_TRUE(runner.PopupOpen("Installation Settings"));
    EXPECT_EQ(s.sourceKind, GameSourceKind::Drive);
    EXPECT_TRUE(Enabled("Install"));
    EXPECT_NE(runner.Find("##keepimage"), nullptr);
}

// The PlayStation release's folder has a levels folder as the game's has,
// but its music and voices cannot be read from a folder: it is refused, and
// the game folder chosen before stays.
TEST_F(Screens, ThePlayStationReleasesFolderIsRefused)
{
    LauncherState& s = runner.state;
    fs::path game = fs::path(TestScratchDir()) / "refusal-game";
    fs::create_directories(game / "Levels");
    fs::path psx = fs::path(TestScratchDir()) / "refusal-psx";
    fs::create_directories(psx / "levels");
    fs::create_directories(psx / "XA");
    std::ofstream(psx / "XA" / "MUSICS.XA") << "x";

    for (bool wizard : {true, false})
    {
        SCOPED_TRACE(wizard ? "wizard" : "Installation Settings");
        s.setupPage = 1;
        s.mainScreen = wizard ? 0 : 1;
        runner.Frame();
        if (!wizard)
        {
            ASSERT_TRUE(runner.Click("Installation Settings"));
        }
        PushPicked(0, game.c_str());
        ASSERT_TRUE(s.sourceOk);
        PushPicked(0, psx.c_str());
        EXPECT_FALSE(s.sourceOk);
        EXPECT_EQ(s.sourceProblem, Launcher_PsxFolderRefusal());
        EXPECT_EQ(s.sourcePath, psx.string());
        EXPECT_STREQ(s.options.gameDir, game.c_str());
        EXPECT_TRUE(s.haveGameData);
        if (wizard)
            EXPECT_FALSE(Enabled("Next"));
        else
            EXPECT_EQ(runner.Find("Install"), nullptr);
        // Another choice puts the problem away.
        PushPicked(0, game.c_str());
        EXPECT_TRUE(s.sourceOk);
        EXPECT_EQ(s.sourceProblem, "");
        if (!wizard) runner.Press(ImGuiKey_Escape);
    }

    // Chosen before this was refused, it is not taken for the game's files
    // at start-up: the wizard opens and says why.
    SDL_strlcpy(s.options.gameDir, psx.c_str(), sizeof s.options.gameDir);
    ASSERT_TRUE(Launcher_SaveOptions(s));
    Launcher_InitState(s);
    EXPECT_FALSE(s.haveGameData);
    EXPECT_EQ(s.mainScreen, 0);
    EXPECT_STREQ(s.gameDirProblem, Launcher_PsxFolderRefusal());
    EXPECT_EQ(s.sourceProblem, Launcher_PsxFolderRefusal());
}
