#include "screen_tour.h"

#include "launcher/extract_view.h"
#include "launcher/i18n.h"
#include "launcher/popups.h"
#include "sample/sample_disc.h"

#include <SDL3/SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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
