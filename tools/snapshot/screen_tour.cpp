#include "screen_tour.h"

#include "launcher/drive_picker.h"
#include "launcher/drive_watch.h"
#include "launcher/extract_view.h"
#include "launcher/i18n.h"
#include "launcher/popups.h"
#include "launcher/source_check.h"
#include "sample/sample_disc.h"

#include <SDL3/SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace
{

struct Tour
{
    ScreenRunner& runner;
    const std::function<bool(const char*)>& visit;
    bool ok = true;

    void Stop(const char* name)
    {
        // A popup's backdrop darkens over a fifth of a second of frame time:
        // waited out, every stop looks the same from run to run.
        SDL_Delay(250);
        runner.Frame(2);
        ok &= visit(name);
    }

    bool Click(const char* label)
    {
        if (runner.Click(label)) return true;
        fprintf(stderr, "screen tour: no control \"%s\"\n", label);
        ok = false;
        return false;
    }
};

// The drives the tour shows, whatever the machine has: one of each kind of
// row the list draws.
std::vector<CdDriveListing> TourDrives()
{
    CdDriveListing ready, empty, refused;
    ready = {"/dev/sr0", "QUILLSIM", "Virtual CD-RW", CdDiscState::Ready, "GRAZENWOOD", ""};
    empty = {"/dev/sr1", "HL-DT-ST", "DVDRAM GH24NSD1", CdDiscState::NoDisc, "", ""};
    refused = {"/dev/sr2", "", "", CdDiscState::Failed, "", "Cannot open /dev/sr2: Permission denied"};
    return {ready, empty, refused};
}

// Frames until the drives are listed (the list is made on a thread).
void WaitForDrives(ScreenRunner& runner)
{
    std::vector<CdDriveListing> drives;
    for (int i = 0; i < 200 && !DriveWatch_Listing(drives); ++i)
    {
        runner.Frame();
        SDL_Delay(10);
    }
}

// The record as a drive's install leaves it while the disc is read, and once
// done; the real install of the sample disc has just ended.
void ShowDriveRecord(bool done)
{
    g_settings.phase = done ? ExtractionPhase::Done : ExtractionPhase::Reading;
    g_settings.readingDrive = !done;
    g_settings.driveTimes = 8.0f;
    g_settings.retrying = done ? 0 : 3;
    g_settings.progress = done ? 1.0f : 0.42f;
    std::lock_guard<std::mutex> lock(g_settings.mutex);
    g_settings.silencedTracks.clear();
    g_settings.keptImage.clear();
    if (!done) return;
    g_settings.silencedTracks = {"MUSIC/LEVEL03.WAV", "VOICE/EN/HUB12.WAV"};
    g_settings.keptImage = "/home/player/.local/share/quillmere/Grazenwood.cue";
    g_settings.keptCrc32 = "1C291CA3";
    g_settings.keptSha1 = "2FD4E1C67A2D28FCED849EE1BB76E7391B93EB12";
}

} // namespace

bool ScreenTour_Run(ScreenRunner& runner, const std::string& scratch,
                    const std::function<bool(const char* name)>& visit)
{
    Tour tour{runner, visit};
    LauncherState& s = runner.state;

    // Setup wizard, first with no game data in place.
    s.mainScreen = 0;
    for (int page = 0; page < 5; ++page)
    {
        s.setupPage = page;
        if (page == 1)
        {
            s.sourceKind = GameSourceKind::Iso;
            s.sourcePath = "/home/player/Games/disc images/Grazenwood (Europe).iso";
            s.sourceOk = false;
        }
        std::string name = "setup-" + std::to_string(page);
        if (page != 3) tour.Stop(name.c_str());
    }

    // The game data page with the list of drives open, then with a drive
    // chosen, and the install folder page with its choice for a drive.
    DriveWatch_SetLister(TourDrives);
    if (DrivePicker_Offered())
    {
        s.setupPage = 1;
        runner.Frame();
        if (tour.Click(_("Disc in drive...")))
        {
            WaitForDrives(runner);
            tour.Stop("setup-1-drives");
            runner.Press(ImGuiKey_Escape);
        }
        s.sourceKind = GameSourceKind::Drive;
        s.sourcePath = "/dev/sr0";
        s.sourceOk = true;
        WaitForDrives(runner);
        tour.Stop("setup-1-drive");
        s.setupPage = 2;
        tour.Stop("setup-2-drive");
    }
    // A folder of the PlayStation release, refused.
    s.setupPage = 1;
    s.sourceKind = GameSourceKind::Folder;
    s.sourcePath = "/home/player/Games/Grazenwood (PlayStation)";
    s.sourceOk = false;
    s.sourceProblem = Launcher_PsxFolderRefusal();
    tour.Stop("setup-1-psx-folder");
    s.sourceProblem.clear();
    // An archive that holds several disc images: their list before the
    // player chose one, and with one chosen.
    s.sourceKind = GameSourceKind::Archive;
    s.sourcePath = "/home/player/Downloads/Grazenwood (Europe, USA).zip";
    s.archiveImages = {"Grazenwood (Europe)/Grazenwood (Europe).cue", "Grazenwood (USA)/Grazenwood (USA).cue",
                       "Grazenwood (Europe) (Demo).iso"};
    s.sourceProblem = Launcher_PickArchiveImage();
    tour.Stop("setup-1-archive");
    if (tour.Click("##archiveimage"))
    {
        tour.Stop("setup-1-archive-list");
        runner.Press(ImGuiKey_Escape);
    }
    s.setupPage = 1;
    s.archiveImage = s.archiveImages[1];
    s.sourceOk = true;
    s.sourceProblem.clear();
    tour.Stop("setup-1-archive-chosen");
    s.archiveImages.clear();
    s.archiveImage.clear();
    s.sourceOk = false;

    // The preparing page with a finished installation of a sample disc.
    std::string sample = scratch + "/sample.cue", error;
    const bool installed = SampleDisc_Write(sample, {false, 0}, error);
    if (installed)
    {
        s.sourceKind = GameSourceKind::CueBin;
        s.sourcePath = sample;
        s.sourceOk = true;
        s.installDir = scratch + "/installed";
        s.setupPage = 3;
        for (int i = 0; i < 3000 && (i < 2 || Extract_Running()); ++i)
        {
            runner.Frame();
            SDL_Delay(10);
        }
        tour.Stop("setup-3");
        // The same page while a drive is read, and a drive's result.
        if (!Extract_Running())
        {
            s.sourceKind = GameSourceKind::Drive;
            ShowDriveRecord(false);
            tour.Stop("setup-3-drive-reading");
            ShowDriveRecord(true);
            tour.Stop("setup-3-drive-done");
            g_settings.driveTimes = 0.0f;
            std::lock_guard<std::mutex> lock(g_settings.mutex);
            g_settings.silencedTracks.clear();
            g_settings.keptImage.clear();
            s.sourceKind = GameSourceKind::CueBin;
        }
        s.setupPage = 4;
        tour.Stop("setup-4-installed");
    }
    else
    {
        fprintf(stderr, "screen tour: sample disc: %s\n", error.c_str());
        tour.ok = false;
    }

    // Main screen with its popups, the update notice and the key folder's
    // problem line.
    s.mainScreen = 1;
    tour.Stop("main");
    struct Popup
    {
        const char* name;
        const char* button;
    } const popups[] = {{"install", N_("Installation Settings")},
                        {"video", N_("Video Settings")},
                        {"credits", N_("Credits")},
                        {"advanced", N_("Advanced")},
                        {"langexport", N_("Language Export")}};
    for (const Popup& p : popups)
    {
        if (!tour.Click(_(p.button))) continue;
        tour.Stop(p.name);
        if (strcmp(p.name, "install") == 0 && tour.Click(_("Reset save files...")))
        {
            tour.Stop("install-reset");
            runner.Press(ImGuiKey_Escape);
        }
        if (strcmp(p.name, "langexport") == 0 && tour.Click("##packname"))
        {
            // The longest message the popup words itself.
            runner.Type("a/b", true);
            if (tour.Click(_("Export"))) tour.Stop("langexport-name");
        }
        runner.Press(ImGuiKey_Escape);
    }

    // The installation popup with the sample disc chosen and installed.
    if (installed && tour.Click(_("Installation Settings")))
    {
        tour.Stop("install-image");
        runner.Press(ImGuiKey_Escape);
    }
    // The same popup with another image chosen, before its install: where it
    // will go, and the choice of folder.
    if (installed)
    {
        const std::string installedFrom = s.sourcePath;
        s.sourcePath = scratch + "/another/sample.cue";
        if (tour.Click(_("Installation Settings")))
        {
            tour.Stop("install-ready");
            runner.Press(ImGuiKey_Escape);
        }
        s.sourcePath = installedFrom;
    }
    // The popup with a drive chosen, before its install; and with a folder
    // of the PlayStation release just refused.
    {
        const GameSourceKind kind = s.sourceKind;
        const std::string path = s.sourcePath;
        const bool ok = s.sourceOk;
        s.sourceKind = GameSourceKind::Drive;
        s.sourcePath = "/dev/sr0";
        s.sourceOk = true;
        if (DrivePicker_Offered() && tour.Click(_("Installation Settings")))
        {
            WaitForDrives(runner);
            tour.Stop("install-drive");
            runner.Press(ImGuiKey_Escape);
        }
        s.sourceKind = GameSourceKind::Folder;
        s.sourcePath = "/home/player/Games/Grazenwood (PlayStation)";
        s.sourceOk = false;
        s.sourceProblem = Launcher_PsxFolderRefusal();
        if (tour.Click(_("Installation Settings")))
        {
            tour.Stop("install-psx-folder");
            runner.Press(ImGuiKey_Escape);
        }
        s.sourceProblem.clear();
        s.sourceKind = kind;
        s.sourcePath = path;
        s.sourceOk = ok;
    }
    DriveWatch_SetLister(nullptr);
    // The video popup on a machine where no renderer can run.
    auto renderers = s.renderers;
    s.renderers.clear();
    if (tour.Click(_("Video Settings")))
    {
        tour.Stop("video-none");
        runner.Press(ImGuiKey_Escape);
    }
    s.renderers = renderers;

    runner.MoveMouse(-100, -100);
    s.saveDirProblem = strerror(EACCES);
    tour.Stop("main-unsaved");
    s.saveDirProblem.clear();
    SDL_strlcpy(s.update.tag, "v1.2.0", sizeof s.update.tag);
    SDL_strlcpy(s.update.url, "https://example.org/releases/tag/v1.2.0", sizeof s.update.url);
    s.updateAvailable = true;
    tour.Stop("main-update");
    return tour.ok;
}
