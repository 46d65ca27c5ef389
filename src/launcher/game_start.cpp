#include "launcher/game_start.h"
#include "launcher/i18n.h"

#include <SDL3/SDL.h>

#include <cerrno>
#include <cstring>
#include <vector>

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;
#endif

std::string GameStart_Reason(const std::string& exe, int error)
{
#ifndef _WIN32
    struct stat info;
    const bool there = stat(exe.c_str(), &info) == 0;
    if (!there && (error == ENOENT || error == ENOTDIR))
        return _("It is not there: the game belongs in the launcher's folder, under the name TansyD3D.");
    if (there && S_ISDIR(info.st_mode)) return _("It is a folder, not the game's program.");
    if (there && error == EACCES && access(exe.c_str(), X_OK) != 0)
        return _("It is not executable: its permissions do not allow running it.");
#else
    (void)exe;
#endif
    char text[512];
    SDL_snprintf(text, sizeof text, _("The system said: %s."), strerror(error));
    return text;
}

#ifndef _WIN32

// What the launcher holds open (its display connection, the key files) is
// none of the game's business.
static void closeInheritedFiles(posix_spawn_file_actions_t* actions)
{
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return;
    const int listing = dirfd(dir);
    while (dirent* entry = readdir(dir))
    {
        const int fd = atoi(entry->d_name);
        if (fd <= STDERR_FILENO || fd == listing) continue;
        const int flags = fcntl(fd, F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC)) posix_spawn_file_actions_addclose(actions, fd);
    }
    closedir(dir);
}

bool GameStart_Spawn(const std::string& exe, const char* const* args, const std::string& saveDir,
                     std::string& reason)
{
    std::string saveDirEntry = "GZW_SAVE_DIR=" + saveDir;
    std::vector<char*> environment;
    for (char** entry = environ; entry && *entry; ++entry)
        if (saveDir.empty() || strncmp(*entry, "GZW_SAVE_DIR=", 13) != 0) environment.push_back(*entry);
    if (!saveDir.empty()) environment.push_back(saveDirEntry.data());
    environment.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&actions);
    // Its own session: closing the terminal the launcher was started from
    // does not end the game. Nothing blocked or ignored is passed on.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    short flags = POSIX_SPAWN_SETSIGMASK;
#ifdef POSIX_SPAWN_SETSID
    flags |= POSIX_SPAWN_SETSID;
#endif
    posix_spawnattr_setflags(&attributes, flags);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    closeInheritedFiles(&actions);

    pid_t pid = 0;
    // posix_spawn returns the error of the exec itself (not in errno).
    const int error = posix_spawn(&pid, exe.c_str(), &actions, &attributes, const_cast<char* const*>(args),
                                  environment.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error == 0) return true;
    reason = GameStart_Reason(exe, error);
    return false;
}

#else

bool GameStart_Spawn(const std::string& exe, const char* const* args, const std::string& saveDir,
                     std::string& reason)
{
    SDL_PropertiesID props = SDL_CreateProperties();
    SDL_SetPointerProperty(props, SDL_PROP_PROCESS_CREATE_ARGS_POINTER, (void*)args);
    SDL_SetBooleanProperty(props, SDL_PROP_PROCESS_CREATE_BACKGROUND_BOOLEAN, true);
    SDL_Environment* environment = nullptr;
    if (!saveDir.empty() && (environment = SDL_CreateEnvironment(true)))
    {
        SDL_SetEnvironmentVariable(environment, "GZW_SAVE_DIR", saveDir.c_str(), true);
        SDL_SetPointerProperty(props, SDL_PROP_PROCESS_CREATE_ENVIRONMENT_POINTER, environment);
    }
    SDL_Process* process = SDL_CreateProcessWithProperties(props);
    SDL_DestroyProperties(props);
    if (environment) SDL_DestroyEnvironment(environment);
    if (!process)
    {
        reason = SDL_GetError();
        return false;
    }
    SDL_DestroyProcess(process);
    return true;
}

#endif
