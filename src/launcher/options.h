// The options shared with the game: loaded from and saved to the key store's
// application key, and handed to the game as command-line arguments that it
// reads back with Options_ParseArgs.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

    typedef struct GameOptions
    {
        char renderer[16];
        int32_t width;
        int32_t height;
        int32_t renderScale;
        int32_t msaa;
        int32_t fullscreen;
        int32_t controller; // -1 keyboard, otherwise a gamepad number
        int32_t startLevel; // -1 title screen
        char gameDir[512];
        int32_t checkUpdates;
    } GameOptions;

    enum
    {
        OPTIONS_ARG_SIZE = 600, // bytes of one argument slot of Options_ToArgs
    };

    extern GameOptions g_options; // the game's copy; the launcher keeps its own

    // A portable install keeps its game folder, when it lies inside the
    // portable folder `dir`, relative to it in the key store, so that the
    // whole folder can be moved; in memory the folder is always absolute.
    // NULL or "" (the default) stores the folder as it is.
    void Options_SetPortableRoot(const char* dir);

    void Options_SetDefaults(GameOptions* options);
    void Options_LoadSaved(GameOptions* options);
    // Each stores its values in one rewrite of the key file and returns 0, or
    // the errno value of why it could not (the file then stays as it was).
    int Options_Save(const GameOptions* options);
    int Options_SaveRenderSettings(int32_t renderScale, int32_t msaa);
    int Options_SaveCheckUpdates(int32_t flag);
    // slots: count consecutive buffers of OPTIONS_ARG_SIZE bytes. Returns how many were written.
    int Options_ToArgs(const GameOptions* options, char* slots, int count);
    void Options_ParseArgs(GameOptions* options, int argc, char** argv);
    const char* Options_Value(const char* arg, const char* name);

#ifdef __cplusplus
}
#endif
