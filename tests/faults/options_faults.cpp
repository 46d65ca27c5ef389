// The launcher's own saves of the key files, one per run, for fault_check.py:
//   options_faults earlier  the key files a player has: options and the game's saves
//   options_faults play     the options save of Play
//   options_faults finish   the options save of the setup's Finish
//   options_faults reset    "Reset save files"
// The key folder is GZW_SAVE_DIR. A failure prints what the main screen
// shows (with the key folder its hover names) and exits 1.
#include "launcher/launcher_state.h"
#include "launcher/save_store.h"
#include "launcher/screen_shared.h"

#include <cstdio>
#include <cstring>

namespace
{
int said(const LauncherState& state)
{
    if (state.saveDirProblem.empty()) return 0;
    std::fprintf(stderr, "Settings cannot be saved: %s\nKey folder: %s\n", state.saveDirProblem.c_str(),
                 Save_Dir());
    return 1;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) return 2;
    const char* what = argv[1];
    LauncherState state;
    Options_SetDefaults(&state.options);
    if (std::strcmp(what, "earlier") == 0)
    {
        std::strcpy(state.options.renderer, "opengl");
        std::strcpy(state.options.gameDir, "/games/earlier");
        if (!Launcher_SaveOptions(state)) return said(state);
        // A value the launcher does not know is kept through its saves.
        SaveKey* app = Save_OpenKey("");
        long status = app ? Save_SetValue(app, "Extra", 7, "\1\2\3", 3) : (long)SAVE_CANNOT_WRITE;
        Save_CloseKey(app);
        for (const char* name : {"Progress", "Config", "Setup", "CfgGame"})
        {
            SaveKey* key = Save_OpenKey(name);
            if (!key || Save_SetValue(key, "Slot", 1, name, (uint32_t)std::strlen(name) + 1) != SAVE_OK)
                status = SAVE_CANNOT_WRITE;
            Save_CloseKey(key);
        }
        return status == SAVE_OK ? 0 : 1;
    }
    if (std::strcmp(what, "play") == 0 || std::strcmp(what, "finish") == 0)
    {
        std::strcpy(state.options.renderer, what[0] == 'p' ? "vulkan" : "software");
        state.options.width = 1280;
        state.options.height = 720;
        state.options.fullscreen = 1;
        std::strcpy(state.options.gameDir, what[0] == 'p' ? "/games/played" : "/games/installed");
        Launcher_SaveOptions(state);
        return said(state);
    }
    if (std::strcmp(what, "reset") == 0)
    {
        Launcher_ResetSaveFiles(state);
        return said(state);
    }
    return 2;
}
