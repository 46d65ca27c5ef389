// An archive that holds several disc images as the game's source: the
// wizard lists them, the one the player chooses is the one installed, and a
// source chosen anew asks again; and the dialogs that pick an archive.
#include "screen_fixture.h"

#include <cstdlib>

namespace
{

// The archive, made by the real zip from two sample discs; empty when zip
// is missing.
fs::path SeveralImages(const fs::path& psx, const fs::path& pc)
{
    if (std::system("command -v zip >/dev/null") != 0) return {};
    const fs::path archive = fs::path(TestScratchDir()) / "several.zip";
    fs::remove(archive);
    const std::string line = "cd '" + psx.parent_path().string() + "' && zip -q several.zip " +
                             psx.filename().string() + " psx.bin " + pc.filename().string();
    EXPECT_EQ(std::system(line.c_str()), 0);
    return archive;
}

} // namespace

TEST_F(Screens, TheWizardAsksWhichOfAnArchivesImagesToInstall)
{
    const fs::path psx = SampleDisc("psx.cue", false);
    const fs::path pc = SampleDisc("pc.iso", true);
    const fs::path archive = SeveralImages(psx, pc);
    if (archive.empty()) GTEST_SKIP() << "needs zip";
    LauncherState& s = runner.state;
    ShowWizard(1);
    PushPicked(1, archive.c_str());
    EXPECT_EQ(s.sourceKind, GameSourceKind::Archive);
    EXPECT_FALSE(s.sourceOk);
    EXPECT_EQ(s.sourceProblem, Launcher_PickArchiveImage());
    EXPECT_EQ(s.archiveImages, (std::vector<std::string>{"psx.cue", "pc.iso"}));
    EXPECT_FALSE(Enabled("Next"));

    ASSERT_TRUE(runner.Click("##archiveimage"));
    ASSERT_TRUE(runner.Click("pc.iso"));
    WaitForSourceCheck();
    EXPECT_EQ(s.archiveImage, "pc.iso");
    EXPECT_TRUE(s.sourceOk);
    EXPECT_TRUE(s.sourceProblem.empty()) << s.sourceProblem;
    ASSERT_TRUE(Enabled("Next"));
    // The choice is the install's: without it the archive is refused.
    ASSERT_TRUE(runner.Click("Next"));
    ASSERT_TRUE(runner.Click("Next"));
    EXPECT_EQ(s.setupPage, 3);
    WaitForJob(runner);
    ASSERT_TRUE(s.filesReady) << Extract_Status().error;
    EXPECT_GT(Extract_FilesWritten(), 0);

    // Back on the source's page the choice stands; the archive chosen again
    // is listed again, with none of its images chosen.
    ASSERT_TRUE(runner.Click("Back"));
    ASSERT_TRUE(runner.Click("Back"));
    EXPECT_EQ(s.setupPage, 1);
    EXPECT_EQ(s.archiveImage, "pc.iso");
    PushPicked(1, archive.c_str());
    EXPECT_EQ(s.archiveImage, "");
    EXPECT_FALSE(s.sourceOk);
    EXPECT_NE(runner.Find("##archiveimage"), nullptr);

    // Another source: the list goes.
    ASSERT_TRUE(runner.Click("##archiveimage"));
    ASSERT_TRUE(runner.Click("psx.cue"));
    WaitForSourceCheck();
    EXPECT_TRUE(s.sourceOk);
    PushPicked(1, pc.c_str());
    EXPECT_EQ(s.sourceKind, GameSourceKind::Iso);
    EXPECT_TRUE(s.archiveImages.empty());
    EXPECT_EQ(s.archiveImage, "");
    EXPECT_EQ(runner.Find("##archiveimage"), nullptr);
}

// The same choice in Installation Settings, whose Install waits for it.
TEST_F(Screens, InstallationSettingsAskWhichOfAnArchivesImagesToInstall)
{
    const fs::path psx = SampleDisc("psx.cue", false);
    const fs::path pc = SampleDisc("pc.iso", true);
    const fs::path archive = SeveralImages(psx, pc);
    if (archive.empty()) GTEST_SKIP() << "needs zip";
    LauncherState& s = runner.state;
    ASSERT_TRUE(runner.Click("Installation Settings"));
    PushPicked(1, archive.c_str());
    EXPECT_EQ(runner.Find("Install"), nullptr);
    ASSERT_TRUE(runner.Click("##archiveimage"));
    ASSERT_TRUE(runner.Click("pc.iso"));
    WaitForSourceCheck();
    ASSERT_TRUE(Enabled("Install"));
    ASSERT_TRUE(runner.Click("Install"));
    WaitForJob(runner);
    ASSERT_TRUE(s.filesReady) << Extract_Status().error;
    // The other image of the same archive is not the one installed.
    ASSERT_TRUE(runner.Click("##archiveimage"));
    ASSERT_TRUE(runner.Click("psx.cue"));
    WaitForSourceCheck();
    EXPECT_TRUE(Enabled("Install"));
}

// Reading the CUE sheet that a solid 7z holds after its image unpacks the
// image: the window goes on meanwhile, says what it does, and a source
// chosen before the answer comes is not overturned by it.
TEST_F(Screens, AnArchiveIsCheckedWhileTheWindowGoesOn)
{
    if (std::system("command -v 7z >/dev/null") != 0) GTEST_SKIP() << "needs 7z";
    const fs::path psx = SampleDisc("psx.cue", false);
    const fs::path pc = SampleDisc("pc.iso", true);
    const fs::path archive = psx.parent_path() / "solid.7z";
    fs::remove(archive);
    ASSERT_EQ(
        std::system(
            ("cd '" + psx.parent_path().string() + "' && 7z a -bd -bso0 solid.7z psx.bin psx.cue").c_str()),
        0);
    LauncherState& s = runner.state;
    ShowWizard(1);
    const std::string text = archive.string();
    const char* const list[] = {text.c_str(), nullptr};
    Launcher_OnPathPicked((void*)(intptr_t)1, list, -1);
    runner.Frame();
    ASSERT_TRUE(Launcher_ArchiveCheckRunning());
    EXPECT_EQ(s.sourceKind, GameSourceKind::Archive);
    EXPECT_FALSE(s.sourceOk);
    EXPECT_EQ(s.sourceProblem, Launcher_ReadingArchive());
    EXPECT_FALSE(Enabled("Next"));

    PushPicked(1, pc.c_str());
    EXPECT_FALSE(Launcher_ArchiveCheckRunning());
    runner.Frame(3);
    EXPECT_EQ(s.sourceKind, GameSourceKind::Iso);
    EXPECT_TRUE(s.sourceOk) << s.sourceProblem;

    PushPicked(1, archive.c_str());
    EXPECT_EQ(s.sourceKind, GameSourceKind::Archive);
    EXPECT_TRUE(s.sourceOk) << s.sourceProblem;
    EXPECT_TRUE(Enabled("Next"));
}

// Both dialogs that pick a disc image, the install's and the language
// export's, offer the archives that may hold one.
TEST(FileDialogs, TheDiscImageDialogsOfferArchives)
{
    for (int code : {1, 4})
    {
        const SDL_DialogFileFilter* filter = Launcher_FileFilter(code);
        ASSERT_NE(filter, nullptr) << code;
        const std::string pattern = std::string(";") + filter->pattern + ";";
        for (const char* ending : {";cue;", ";iso;", ";chd;", ";mds;", ";zip;", ";7z;"})
            EXPECT_NE(pattern.find(ending), std::string::npos) << code << " " << ending;
        EXPECT_NE(std::string(filter->name).find(".7z"), std::string::npos) << code;
    }
    EXPECT_EQ(Launcher_FileFilter(0), nullptr);
}
