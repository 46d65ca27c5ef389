/*
 * Checks whether a chosen path is a usable game source of each kind, and supplies the translatable
 * kind names and problem messages the screens show for them. Archives can be checked on a
 * background thread through one shared slot: Launcher_StartArchiveCheck stops any earlier check
 * and starts a new one, the frame polls Launcher_TakeArchiveCheck until it hands over the result,
 * and Launcher_StopArchiveCheck cancels and joins. The remaining helpers derive the default game
 * folder from the program's base path and a disc image's kind from its file name.
 */
#include "launcher/source_check.h"
#include "launcher/i18n.h"

#include "disc/cd_drive.h"
#include "disc/disc.h"
#include "extract/archive_source.h"
#include "extract/install_source.h"

#include <SDL3/SDL.h>

#include <cstring>
#include <thread>

// Looked up in the player's language where they are shown.
static const char* const kKindNames[] = {N_("Folder"),        N_("CUE/BIN image"), N_("ISO image"),
                                         N_("CHD image"),     N_("Disc in drive"), N_("CloneCD image"),
                                         N_("Alcohol image"), N_("Archive")};
// Indexed by GameSourceKind in the same order as kKindNames; entry 0 also serves as the folder
// problem in Launcher_GameFolderProblem.
static const char* const kKindProblems[] = {N_("No Levels folder here: not the game's data?"),
                                            N_("Not a usable CUE/BIN image"),
                                            N_("Not a usable ISO image"),
                                            N_("Not a usable CHD image"),
                                            N_("No disc in this drive, or it cannot be read"),
                                            N_("Not a usable CloneCD image"),
                                            N_("Not a usable Alcohol image"),
                                            N_("Not a usable archive")};
// The count is taken from kKindNames alone, so both tables must keep the enum's length and order.
static const int kKindCount = (int)(sizeof kKindNames / sizeof kKindNames[0]);

// The install's own words, here so that the catalogues carry them; a test
// keeps the two the same.
static const char* const kPsxRefusal =
    N_("This folder holds the PlayStation release's files, whose music and voices cannot be read from a "
       "folder: choose its disc image (.cue) or the disc in a drive instead.");

static const char* const kPickArchiveImage =
    N_("This archive holds several disc images: choose the one to install.");
static const char* const kReadingArchive = N_("Reading the archive...");

const char* Launcher_SourceKindName(GameSourceKind kind)
{
    int i = (int)kind;
    // A kind outside the tables gives an empty string rather than reading past them.
    return i >= 0 && i < kKindCount ? kKindNames[i] : "";
}

const char* Launcher_SourceProblem(GameSourceKind kind)
{
    int i = (int)kind;
    return i >= 0 && i < kKindCount ? kKindProblems[i] : "";
}

const char* Launcher_PsxFolderRefusal()
{
    return kPsxRefusal;
}

// Null means the folder is usable; otherwise the message to show.
const char* Launcher_GameFolderProblem(const char* dir)
{
    // Said first: the release's folder has a levels folder too, and the game
    // would start from it without its music and voices.
    if (dir && Install_FolderHoldsPsxRelease(dir)) return kPsxRefusal;
    int count = 0;
    // Matched case-insensitively, so "Levels" or "LEVELS" both count; only the count and whether
    // the glob returned a list matter, so the list is freed at once and a null result counts as no
    // match.
    char** matches = SDL_GlobDirectory(dir, "levels", SDL_GLOB_CASEINSENSITIVE, &count);
    SDL_free(matches);
    return matches && count > 0 ? nullptr : kKindProblems[0];
}

bool Launcher_HasGameData(const char* dir)
{
    return Launcher_GameFolderProblem(dir) == nullptr;
}

bool Launcher_CheckDrive(const char* device, std::string& problem)
{
    problem.clear();
    CdDrive drive;
    // A null device is opened as ""; on failure CdDrive_Open leaves its reason in problem, while
    // an opened drive with no ready disc returns false with problem empty.
    if (!CdDrive_Open(drive, device ? device : "", problem)) return false;
    const bool ready = CdDrive_DiscState(drive) == CdDiscState::Ready;
    CdDrive_Close(drive);
    return ready;
}

static bool isRegularFile(const char* path)
{
    SDL_PathInfo info;
    return path && SDL_GetPathInfo(path, &info) && info.type == SDL_PATHTYPE_FILE;
}

bool Launcher_CheckSource(GameSourceKind kind, const char* path)
{
    std::string problem;
    return Launcher_CheckSource(kind, path, problem);
}

// Only the CHD, CloneCD, Alcohol and archive cases fill problem; for the others a false result
// leaves it empty and the caller falls back to Launcher_SourceProblem.
bool Launcher_CheckSource(GameSourceKind kind, const char* path, std::string& problem)
{
    problem.clear();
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
            // 32769 is 16 × 2048 + 1: the descriptor's first byte is its type, the next five the
            // standard identifier "CD001".
            bool ok = SDL_SeekIO(io, 32769, SDL_IO_SEEK_SET) == 32769 && SDL_ReadIO(io, id, 5) == 5 &&
                      memcmp(id, "CD001", 5) == 0;
            SDL_CloseIO(io);
            return ok;
        }
        case GameSourceKind::CueBin:
        {
            if (!isRegularFile(path)) return false;
            std::string bin = Launcher_DiscBinPath(path);
            // The sheet is accepted only when the data file that Launcher_DiscBinPath derives from
            // it exists as a regular file; an empty result fails.
            return !bin.empty() && isRegularFile(bin.c_str());
        }
        case GameSourceKind::Chd:
        case GameSourceKind::CloneCd:
        case GameSourceKind::Alcohol:
        {
            // Opened as the installation will open it: a CHD's header, map
            // and track list, a set's descriptor and the image file beside
            // it, and the volume descriptor found. Found wanting now, the
            // image's own reason is told before any install is started.
            if (!isRegularFile(path)) return false;
            Disc disc(path);
            // A non-zero sector size marks an image that opened; otherwise Disc's own error
            // becomes the problem.
            if (disc.sectorSize != 0) return true;
            problem = disc.error;
            return false;
        }
        case GameSourceKind::Drive:
        {
            std::string problem;
            // For a drive the path is the device name.
            return Launcher_CheckDrive(path, problem);
        }
        case GameSourceKind::Archive:
        {
            std::vector<std::string> images;
            return Launcher_CheckArchive(path, {}, images, problem);
        }
    }
    return false;
}

bool Launcher_CheckArchive(const char* path, const std::string& wanted, std::vector<std::string>& images,
                           std::string& problem, const std::atomic<bool>* cancel)
{
    problem.clear();
    images.clear();
    if (!isRegularFile(path)) return false;
    // Only the directory is read (and the CUE sheets, a few hundred bytes
    // each): the images themselves are taken out when the install starts.
    const ArchiveListing listing = Archive_ListFile(path, cancel);
    if (!listing.error.empty())
    {
        problem = listing.error;
        return false;
    }
    ArchiveChoice choice = Archive_ChooseImage(listing);
    images = std::move(choice.images);
    // Traced: with no images listed, the result is true only if Archive_ChooseImage gave no error;
    // with images but no wanted name, it fails with the "choose the one to install" message; with
    // a wanted name, success is decided by choosing that name from the same listing.
    if (images.empty() || wanted.empty())
    {
        problem = images.empty() ? choice.error : kPickArchiveImage;
        return problem.empty();
    }
    problem = Archive_ChooseImage(listing, wanted).error;
    return problem.empty();
}

const char* Launcher_PickArchiveImage()
{
    return kPickArchiveImage;
}

namespace
{
struct ArchiveCheckThread
{
    std::thread thread;
    std::atomic<bool> cancel{false}, done{false};
    // Only the worker touches result until it stores done; the frame reads it only after joining.
    ArchiveCheck result; // the thread's until `done`
};
ArchiveCheckThread s_archiveCheck;
} // namespace

void Launcher_StopArchiveCheck()
{
    if (!s_archiveCheck.thread.joinable()) return;
    s_archiveCheck.cancel.store(true);
    s_archiveCheck.thread.join();
    // Clearing done after the join keeps Launcher_TakeArchiveCheck from handing over a cancelled
    // check's result.
    s_archiveCheck.done.store(false);
}

void Launcher_StartArchiveCheck(const std::string& path, const std::string& wanted)
{
    // The earlier thread must be joined before result is overwritten, since it may still be
    // writing there.
    Launcher_StopArchiveCheck();
    s_archiveCheck.cancel.store(false);
    s_archiveCheck.result = ArchiveCheck{path, wanted, false, {}, {}};
    s_archiveCheck.thread = std::thread(
        []
        {
            ArchiveCheck& r = s_archiveCheck.result;
            r.ok =
                Launcher_CheckArchive(r.path.c_str(), r.wanted, r.images, r.problem, &s_archiveCheck.cancel);
            s_archiveCheck.done.store(true);
        });
}

bool Launcher_TakeArchiveCheck(ArchiveCheck& result)
{
    // False while the check runs or when none was started; after the join the thread is no longer
    // joinable, so each result is handed over once.
    if (!s_archiveCheck.thread.joinable() || !s_archiveCheck.done.load()) return false;
    s_archiveCheck.thread.join();
    s_archiveCheck.done.store(false);
    result = std::move(s_archiveCheck.result);
    return true;
}

bool Launcher_ArchiveCheckRunning()
{
    return s_archiveCheck.thread.joinable() && !s_archiveCheck.done.load();
}

const char* Launcher_ReadingArchive()
{
    return kReadingArchive;
}

std::string Launcher_DefaultGameDirFor(const char* basePath)
{
    std::string base = basePath ? basePath : "";
    // Inside a macOS bundle the default is the folder holding the bundle:
    // "/Applications/Game.app/Contents/Resources/" gives "/Applications/". Outside one the base
    // path is kept as it is; a null base gives "".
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
    // Goes by the text after the last dot, compared case-insensitively; path must not be null, and
    // any extension not named here, or none at all, counts as CUE/BIN.
    const char* dot = strrchr(path, '.');
    if (dot && SDL_strcasecmp(dot, ".iso") == 0) return GameSourceKind::Iso;
    if (dot && SDL_strcasecmp(dot, ".chd") == 0) return GameSourceKind::Chd;
    if (dot && (SDL_strcasecmp(dot, ".ccd") == 0 || SDL_strcasecmp(dot, ".img") == 0))
        return GameSourceKind::CloneCd;
    if (dot && (SDL_strcasecmp(dot, ".mds") == 0 || SDL_strcasecmp(dot, ".mdf") == 0))
        return GameSourceKind::Alcohol;
    if (Archive_IsArchiveName(path)) return GameSourceKind::Archive;
    return GameSourceKind::CueBin;
}
