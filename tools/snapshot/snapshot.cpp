// Renders every screen and popup of the launcher to PNG files, with the real
// font, style and banner, without a visible window.
//
// Usage: quillmere-snapshot [--scale S] OUTDIR
// At a scale other than 1 the pictures are those of a display of that scale
// (2: 920 x 1262 pixels).
// The options are read from an empty save folder so that a user's own
// settings never show up in the pictures.
#include "launcher/extract_view.h"
#include "sample/sample_disc.h"
#include "launcher/app.h"
#include "launcher/screen_runner.h"
#include "launcher/display_scale.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

static bool save(ScreenRunner& runner, const std::string& dir, const char* name)
{
    // A popup's backdrop darkens over a fifth of a second of frame time:
    // waited out, the pictures are the same from run to run.
    SDL_Delay(250);
    runner.Frame(2);
    std::string path = dir + "/" + name + ".png";
    if (!runner.SavePng(path.c_str()))
    {
        fprintf(stderr, "quillmere-snapshot: %s: %s\n", path.c_str(), SDL_GetError());
        return false;
    }
    printf("%s\n", path.c_str());
    return true;
}

int main(int argc, char** argv)
{
    float scale = 1.0f;
    if (argc == 4 && strcmp(argv[1], "--scale") == 0)
    {
        char* end = nullptr;
        scale = strtof(argv[2], &end);
        if (!end || *end || !(scale >= 0.5f && scale <= 8.0f)) argc = 0;
        argv += 2, argc -= 2;
    }
    if (argc != 2)
    {
        fprintf(stderr, "usage: quillmere-snapshot [--scale S] OUTDIR (S from 0.5 to 8)\n");
        return 2;
    }
    std::string dir = argv[1];
    std::filesystem::create_directories(dir);
    std::string saves = (std::filesystem::temp_directory_path() / "quillmere-snapshot-saves").string();
    std::filesystem::remove_all(saves);
    std::filesystem::create_directories(saves);
    setenv("GZW_SAVE_DIR", saves.c_str(), 1);

    ScreenRunner runner;
    if (!runner.Open(kLauncherWidth, kLauncherHeight, scale))
    {
        fprintf(stderr, "quillmere-snapshot: %s\n", SDL_GetError());
        return 1;
    }
    bool ok = true;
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
        if (page != 3) ok &= save(runner, dir, name.c_str());
    }

    // The preparing page with a finished installation of a sample disc.
    std::string sample = saves + "/sample.cue", error;
    if (SampleDisc_Write(sample, {false, 0}, error))
    {
        s.sourceKind = GameSourceKind::CueBin;
        s.sourcePath = sample;
        s.sourceOk = true;
        s.installDir = saves + "/installed";
        s.setupPage = 3;
        for (int i = 0; i < 3000 && (i < 2 || Extract_Running()); ++i)
        {
            runner.Frame();
            SDL_Delay(10);
        }
        ok &= save(runner, dir, "setup-3");
        s.setupPage = 4;
        ok &= save(runner, dir, "setup-4-installed");
    }
    else
        fprintf(stderr, "quillmere-snapshot: sample disc: %s\n", error.c_str());

    // Main screen with its popups and the update notice.
    s.mainScreen = 1;
    ok &= save(runner, dir, "main");
    struct Popup
    {
        const char* name;
        const char* button;
    } const popups[] = {{"install", "Installation Settings"},
                        {"video", "Video Settings"},
                        {"credits", "Credits"},
                        {"advanced", "Advanced"},
                        {"langexport", "Language Export"}};
    for (const Popup& p : popups)
    {
        if (!runner.Click(p.button))
        {
            fprintf(stderr, "quillmere-snapshot: no button %s\n", p.button);
            ok = false;
            continue;
        }
        ok &= save(runner, dir, p.name);
        if (strcmp(p.name, "install") == 0 && runner.Click("Reset save files..."))
        {
            ok &= save(runner, dir, "install-reset");
            runner.Press(ImGuiKey_Escape);
        }
        runner.Press(ImGuiKey_Escape);
    }
    runner.MoveMouse(-100, -100);
    SDL_strlcpy(s.update.tag, "v1.2.0", sizeof s.update.tag);
    SDL_strlcpy(s.update.url, "https://example.org/releases/tag/v1.2.0", sizeof s.update.url);
    s.updateAvailable = true;
    ok &= save(runner, dir, "main-update");
    std::filesystem::remove_all(saves);
    return ok ? 0 : 1;
}
