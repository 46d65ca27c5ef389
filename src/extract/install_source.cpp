// Telling what an install source is by looking at it.
#include "extract/install_source.h"

#include "disc/cd_drive.h"
#include "disc/reason_text.h"

#include <filesystem>
#include <system_error>

const char* const kPsxFolderRefusal =
    RN_("This folder holds the PlayStation release's files, whose music and voices cannot be read from a "
        "folder: choose its disc image (.cue) or the disc in a drive instead.");

namespace
{
// A .zip or .7z, by its name alone (any letter case).
bool isArchiveName(const std::string& path)
{
    // Lowers at most the last four characters, ASCII letters only, so "Disc.ZIP" gives ".zip";
    // ".7z" is three long and is matched at the tail's end, so "game.7Z" gives "e.7z" and passes.
    std::string tail;
    for (size_t i = path.size() >= 4 ? path.size() - 4 : 0; i < path.size(); ++i)
        tail.push_back(char(path[i] >= 'A' && path[i] <= 'Z' ? path[i] + 32 : path[i]));
    return tail == ".zip" || (tail.size() >= 3 && tail.compare(tail.size() - 3, 3, ".7z") == 0);
}

bool isXaName(const std::filesystem::path& name)
{
    // Needs at least one character before ".xa": "A.XA" passes, ".xa" alone does not; `| 0x20`
    // turns only 'X' into 'x' and only 'A' into 'a', so the test ignores case for these two
    // letters.
    std::string text = name.string();
    return text.size() > 3 && text[text.size() - 3] == '.' && (text[text.size() - 2] | 0x20) == 'x' &&
           (text[text.size() - 1] | 0x20) == 'a';
}
} // namespace

bool Install_FolderHoldsPsxRelease(const std::string& folder)
{
    namespace fs = std::filesystem;
    // Any error ends the scan quietly, so an unreadable folder counts as not holding the release.
    std::error_code ec;
    fs::directory_iterator top(folder, ec), end;
    for (; !ec && top != end; top.increment(ec))
    {
        // An entry whose kind cannot be read is treated as a file and judged by its name.
        std::error_code kindError;
        if (top->is_directory(kindError))
        {
            // One folder down is where the release keeps them (XA/MUSICS.XA).
            std::error_code inner;
            // A failure inside one subfolder skips only that subfolder; deeper levels are never
            // looked at.
            for (fs::directory_iterator below(top->path(), inner); !inner && below != end;
                 below.increment(inner))
                if (isXaName(below->path().filename())) return true;
        }
        else if (isXaName(top->path().filename()))
            return true;
    }
    return false;
}

InstallSource Install_ClassifySource(const std::string& path)
{
    namespace fs = std::filesystem;
    // Stays Missing when the path's status cannot be read or nothing is there.
    InstallSource source;
    std::error_code ec;
    fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) return source;
    if (fs::is_block_file(status))
    {
        // A block device that is not an optical drive is still offered as an image.
        if (CdDrive_IsDrive(path))
        {
            source.kind = InstallSourceKind::Drive;
            source.device = path;
        }
        else
            source.kind = InstallSourceKind::Image; // a disk's partition holds an image, if anything
        return source;
    }
    if (!fs::is_directory(status))
    {
        // Anything else that is not a folder is judged by its name alone.
        source.kind = isArchiveName(path) ? InstallSourceKind::Archive : InstallSourceKind::Image;
        return source;
    }
    // Checked before the XA test, so a PlayStation disc mounted from a drive is DriveMount, not
    // PsxFolder.
    source.device = CdDrive_ForFolder(path);
    if (!source.device.empty())
    {
        source.kind = InstallSourceKind::DriveMount;
        return source;
    }
    // Comes before the levels test, so a folder with both XA files and a levels entry is
    // PsxFolder.
    if (Install_FolderHoldsPsxRelease(path))
    {
        source.kind = InstallSourceKind::PsxFolder;
        return source;
    }
    // Matches an entry named levels in any letter case, file or folder alike; an error while
    // listing leaves it false, making the folder OtherFolder.
    bool levels = false;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
    {
        std::string name = it->path().filename().string();
        if (name.size() == 6)
        {
            std::string lower;
            for (char c : name) lower.push_back(char(c >= 'A' && c <= 'Z' ? c + 32 : c));
            levels = levels || lower == "levels";
        }
    }
    source.kind = levels ? InstallSourceKind::GameFolder : InstallSourceKind::OtherFolder;
    return source;
}
