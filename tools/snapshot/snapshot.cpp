// Renders every screen and popup of the launcher to PNG files, with the real
// font, style and banner, without a visible window.
//
// Usage: quillmere-snapshot [--scale S] [--lang LANG] OUTDIR
// At a scale other than 1 the pictures are those of a display of that scale
// (2: 920 x 1262 pixels). LANG is a catalogue's language (fr, es, it, de,
// nl, pt_BR); without it the pictures are in English, whatever the
// desktop's locale.
// The options are read from an empty save folder so that a user's own
// settings never show up in the pictures.
#include "screen_tour.h"

#include "launcher/app.h"
#include "launcher/i18n.h"
#include "launcher/screen_runner.h"
#include "launcher/display_scale.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

int main(int argc, char** argv)
{
    float scale = 1.0f;
    const char* language = "en";
    bool usage = false;
    while (argc >= 4 && argv[1][0] == '-')
    {
        if (strcmp(argv[1], "--scale") == 0)
        {
            char* end = nullptr;
            scale = strtof(argv[2], &end);
            usage |= !end || *end || !(scale >= 0.5f && scale <= 8.0f);
        }
        else if (strcmp(argv[1], "--lang") == 0)
            language = argv[2];
        else
            usage = true;
        argv += 2, argc -= 2;
    }
    if (usage || argc != 2)
    {
        fprintf(stderr, "usage: quillmere-snapshot [--scale S] [--lang LANG] OUTDIR (S from 0.5 to 8)\n");
        return 2;
    }
    I18n_Init(language);
    if (strcmp(language, "en") != 0 && strcmp(I18n_Language(), "en") == 0)
    {
        fprintf(stderr, "quillmere-snapshot: no catalogue for %s\n", language);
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
    bool ok =
        ScreenTour_Run(runner, saves,
                       [&](const char* name)
                       {
                           std::string path = dir + "/" + name + ".png";
                           if (!runner.SavePng(path.c_str()))
                           {
                               fprintf(stderr, "quillmere-snapshot: %s: %s\n", path.c_str(), SDL_GetError());
                               return false;
                           }
                           printf("%s\n", path.c_str());
                           return true;
                       });
    std::filesystem::remove_all(saves);
    return ok ? 0 : 1;
}
