// The launcher's one state record, owned by the entry function for the whole
// run and handed by reference to every screen and popup.
#pragma once

#include "launcher/choices.h"
#include "launcher/options.h"
#include "update/update_check.h"

#include <string>
#include <vector>

struct SDL_Window;
struct SDL_Texture;

enum class GameSourceKind : int
{
    Folder = 0,
    CueBin = 1,
    Iso = 2,
    Chd = 3,
    Drive = 4,   // the disc in an optical drive; sourcePath is the device
    CloneCd = 5, // a .ccd descriptor or the .img beside it
    Alcohol = 6, // a .mds descriptor or the .mdf beside it
    Archive = 7, // a .zip or .7z holding a disc image
};

struct Scene
{
    int level; // passed to the game as its start level
    const char* label;
};

struct LauncherState
{
    SDL_Window* window = nullptr;
    SDL_Texture* banner = nullptr;
    int mainScreen = 0; // 0 setup wizard, 1 main screen
    int setupPage = 0;
    bool play = false;
    bool quit = false;
    UpdateInfo update = {};
    bool updateAvailable = false;
    GameOptions options = {};
    std::vector<const RendererInfo*> renderers;
    bool renderersProbed = false; // the window's start probes them after its first frame
    std::vector<Resolution> resolutions;
    const Scene* scenes = nullptr;
    int sceneCount = 0;
    int rendererIndex = 0;
    int resolutionIndex = 0;
    int sceneIndex = 0;
    bool fullscreen = false;
    bool pickerOpen = false;
    bool haveGameData = false;
    // Why the game folder cannot be used (English, shown through _()); null
    // when haveGameData.
    const char* gameDirProblem = nullptr;
    GameSourceKind sourceKind = GameSourceKind::Folder;
    std::string sourcePath;
    bool sourceOk = false;
    // Why the source cannot be used, when the kind's own line would not say
    // it (a PlayStation release's folder, a drive the system will not open,
    // a disc image's own reason); shown through _(). Empty otherwise.
    std::string sourceProblem;
    bool keepDiscImage = false; // a drive's disc is also kept as a CUE/BIN pair
    // An archive holding several disc images as the source: their entry
    // paths, and the one the player chose (empty until then).
    std::vector<std::string> archiveImages;
    std::string archiveImage;
    bool filesReady = false;
    std::string installDir;
    std::string saveDirProblem; // why the key folder cannot be written; empty when it can
    std::string exportSource;
    bool exportSourceChanged = false;
    std::string exportOutput;
};

// Skip-to list of the advanced settings.
extern const Scene s_scenes[];
extern const int kSceneCount;
