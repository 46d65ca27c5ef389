#include "launcher/source_check.h"
#include "launcher/i18n.h"

#include "disc/disc.h"

#include <SDL3/SDL.h>

#include <cstring>

// Looked up in the player's language where they are shown.
static const char* const kKindNames[] = {N_("Folder"), N_("CUE/BIN image"), N_("ISO image"), N_("CHD image")};
static const char* const kKindProblems[] = {N_("No Levels folder here: not the game's data?"),
                                            N_("Not a usable CUE/BIN image"), N_("Not a usable ISO image"),
                                            N_("Not a usable CHD image")};

const char* Launcher_SourceKindName(GameSourceKind kind)
{
    int i = (int)kind;
    return i >= 0 && i < 4 ? kKindNames[i] : "";
}

const char* Launcher_SourceProblem(GameSourceKind kind)
{
    int i = (int)kind;
    return i >= 0 && i < 4 ? kKindProblems[i] : "";
}

bool Launcher_HasGameData(const char* dir)
{
    int count = 0;
    char** matches = SDL_GlobDirectory(dir, "levels", SDL_GLOB_CASEINSENSITIVE, &count);
    SDL_free(matches);
    return matches && count > 0;
}

static bool isRegularFile(const char* path)
{
    SDL_PathInfo info;
    return path && SDL_GetPathInfo(path, &info) && info.type == SDL_PATHTYPE_FILE;
}

bool Launcher_CheckSource(GameSourceKind kind, const char* path)
{
    switch (kind)
    {
        case GameSourceKind::Folder:
            return Launcher_HasGameData(path);
        case GameSourceKind::Iso:
        {
            if (!isRegularFile(path)) return false;
            SDL_IOStream* io = SDL_IOFromFile(path, "rb");
            if (!io) return false;
            // Sector 16 of 2048-byte sectors holds the first volume descriptor.
            char id[5] = {};
            bool ok = SDL_SeekIO(io, 32769, SDL_IO_SEEK_SET) == 32769 && SDL_ReadIO(io, id, 5) == 5 &&
                      memcmp(id, "CD001", 5) == 0;
            SDL_CloseIO(io);
            return ok;
        }
        case GameSourceKind::CueBin:
        {
            if (!isRegularFile(path)) return false;
            std::string bin = Launcher_DiscBinPath(path);
            return !bin.empty() && isRegularFile(bin.c_str());
        }
        case GameSourceKind::Chd:
        {
            // Its header, map and track list are read, and the volume
            // descriptor found, as the installation will.
            if (!isRegularFile(path)) return false;
            Disc disc(path);
            return disc.sectorSize != 0;
        }
    }
    return false;
}

std::string Launcher_DefaultGameDirFor(const char* basePath)
{
    std::string base = basePath ? basePath : "";
    size_t bundle = base.find(".app/Contents/");
    if (bundle == std::string::npos) return base;
    size_t slash = base.rfind('/', bundle);
    return slash == std::string::npos ? std::string() : base.substr(0, slash + 1);
}

std::string Launcher_DefaultGameDir()
{
    return Launcher_DefaultGameDirFor(SDL_GetBasePath());
}

GameSourceKind Launcher_DiscImageKind(const char* path)
{
    const char* dot = strrchr(path, '.');
    if (dot && SDL_strcasecmp(dot, ".iso") == 0) return GameSourceKind::Iso;
    if (dot && SDL_strcasecmp(dot, ".chd") == 0) return GameSourceKind::Chd;
    return GameSourceKind::CueBin;
}
