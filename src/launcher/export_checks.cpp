/*
 * Checks the export popup's inputs before an export starts: the target folder and the pack's name.
 * Each check returns a translated reason or null, and nothing on disk is created or changed.
 */
#include "launcher/export_checks.h"
#include "launcher/i18n.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

const char* ExportChecks_OutputProblem(const std::string& folder)
{
    if (folder.empty()) return _("Choose the folder to export to.");
    // A relative folder would land wherever the launcher was started from.
    const fs::path path = fs::path(folder).lexically_normal();
    if (!path.is_absolute()) return _("The folder to export to must be a full path.");
    // With an error code, a failed file-system query counts as "not there" and does not throw.
    std::error_code ec;
    if (fs::exists(path, ec))
        return fs::is_directory(path, ec) ? nullptr : _("The export's target is not a folder.");
    // A trailing separator leaves no filename: "/a/b/" has parent "/a/b", so the code goes up once
    // more to "/a".
    const fs::path inside = path.has_filename() ? path.parent_path() : path.parent_path().parent_path();
    if (fs::is_directory(inside, ec)) return nullptr;
    return _("The folder to export to is not there.");
}

std::string ExportChecks_PackName(const std::string& typed, const char** problem)
{
    static const char kSpace[] = " \t\r\n\f\v";
    *problem = nullptr;
    const size_t first = typed.find_first_not_of(kSpace);
    if (first == std::string::npos)
    {
        *problem = _("Give the pack a name.");
        return std::string();
    }
    std::string name = typed.substr(first, typed.find_last_not_of(kSpace) - first + 1);
    // The limit counts bytes, so a multibyte character takes more than one.
    if (name.size() > kPackNameMaxBytes)
    {
        *problem = _("The pack name is too long: a folder name holds at most 255 bytes.");
        return std::string();
    }
    return name;
}
