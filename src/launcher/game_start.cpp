#include "launcher/game_start.h"
#include "launcher/i18n.h"

#include <SDL3/SDL.h>

#include <cerrno>
#include <cstring>
#include <vector>

#ifndef _WIN32
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;
#endif

#ifndef _WIN32

// The program that must run `exe` for it: the interpreter its "#!" line
// names, or the dynamic loader an ELF program asks for. Empty when there is
// none or the file cannot be read.
std::string GameStart_Interpreter(const std::string& exe)
{
    const int fd = open(exe.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return "";
    char head[256];
    const ssize_t got = pread(fd, head, sizeof head, 0);
    std::string found;
    if (got > 2 && head[0] == '#' && head[1] == '!')
    {
        // The kernel takes the first word after "#!", up to a blank or the
        // end of the line.
        std::string line(head + 2, (size_t)got - 2);
        line = line.substr(0, line.find('\n'));
        const size_t start = line.find_first_not_of(" \t");
        if (start != std::string::npos) found = line.substr(start, line.find_first_of(" \t", start) - start);
    }
    else if (got >= (ssize_t)sizeof(Elf64_Ehdr) && memcmp(head, ELFMAG, SELFMAG) == 0 &&
             head[EI_CLASS] == ELFCLASS64)
    {
        Elf64_Ehdr header;
        memcpy(&header, head, sizeof header);
        for (unsigned i = 0; i < header.e_phnum && i < 64; ++i)
        {
            Elf64_Phdr program;
            if (pread(fd, &program, sizeof program,
                      (off_t)(header.e_phoff + (uint64_t)i * header.e_phentsize)) != (ssize_t)sizeof program)
                break;
            if (program.p_type != PT_INTERP || program.p_filesz == 0 || program.p_filesz > 4096) continue;
            std::string path(program.p_filesz, '\0');
            if (pread(fd, path.data(), path.size(), (off_t)program.p_offset) == (ssize_t)path.size())
                found = path.substr(0, path.find('\0'));
            break;
        }
    }
    close(fd);
    return found;
}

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
    // The file is there, so "no such file" is about the program that runs
    // it, which the player cannot see.
    if (there && (error == ENOENT || error == ENOTDIR || error == EACCES))
    {
        const std::string interpreter = GameStart_Interpreter(exe);
        struct stat runner;
        if (!interpreter.empty() && (stat(interpreter.c_str(), &runner) != 0 || S_ISDIR(runner.st_mode)))
        {
            char text[4400];
            SDL_snprintf(text, sizeof text, _("The program that runs it is missing: %s."),
                         interpreter.c_str());
            return text;
        }
    }
#else
    (void)exe;
#endif
    char text[512];
    SDL_snprintf(text, sizeof text, _("The system said: %s."), strerror(error));
    return text;
}

#ifndef _WIN32

// The disposition of every signal as the launcher found it, before it set
// any of its own: the game gets the same, so that a `nohup` stays a `nohup`
// and nothing the launcher ignored for itself reaches the game ignored.
static sigset_t s_inheritedIgnored;
static bool s_inheritedNoted = false;

void GameStart_NoteInheritedSignals()
{
    sigemptyset(&s_inheritedIgnored);
    for (int signal = 1; signal < NSIG; ++signal)
    {
        struct sigaction action;
        if (sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN)
            sigaddset(&s_inheritedIgnored, signal);
    }
    s_inheritedNoted = true;
}

bool GameStart_InheritedIgnored(int signal)
{
    return s_inheritedNoted && sigismember(&s_inheritedIgnored, signal) == 1;
}

// Noted before main: nothing of the launcher's has run yet.
[[maybe_unused]] static const bool s_notedAtStart = (GameStart_NoteInheritedSignals(), true);

static void defaultSignals(sigset_t* set)
{
    sigemptyset(set);
    for (int signal = 1; signal < NSIG; ++signal)
        if (signal != SIGKILL && signal != SIGSTOP && !GameStart_InheritedIgnored(signal))
            sigaddset(set, signal);
}

using AddCloseFrom = int (*)(posix_spawn_file_actions_t*, int);

// What the launcher holds open (its display connection, the key files, a
// socket another thread opens meanwhile) is none of the game's business.
// Closing happens in the new process itself, so nothing opened between a
// listing and the start slips through. The C library has done that since
// 2.34; before, every number below the limit is closed one by one (a number
// not open is no error there).
static void closeInheritedFiles(posix_spawn_file_actions_t* actions)
{
    static const AddCloseFrom s_closeFrom =
        (AddCloseFrom)dlsym(RTLD_DEFAULT, "posix_spawn_file_actions_addclosefrom_np");
    if (s_closeFrom && s_closeFrom(actions, STDERR_FILENO + 1) == 0) return;
    struct rlimit limit;
    rlim_t top = getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 1024;
    if (top == RLIM_INFINITY || top > 65536) top = 65536;
    for (int fd = STDERR_FILENO + 1; fd < (int)top; ++fd) posix_spawn_file_actions_addclose(actions, fd);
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
    // does not end the game. Nothing blocked is passed on, and every signal
    // takes its default action but those the launcher was started ignoring.
    sigset_t none, defaults;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    defaultSignals(&defaults);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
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
