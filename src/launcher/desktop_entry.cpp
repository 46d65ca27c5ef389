#include "launcher/desktop_entry.h"

#include "launcher/app_id.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

const int kDesktopIconSizes[5] = {48, 64, 128, 256, 512};

static bool validUtf8(const std::string& s)
{
    for (size_t i = 0; i < s.size();)
    {
        unsigned char c = (unsigned char)s[i];
        int more = c < 0x80             ? 0
                   : (c & 0xe0) == 0xc0 ? 1
                   : (c & 0xf0) == 0xe0 ? 2
                   : (c & 0xf8) == 0xf0 ? 3
                                        : -1;
        if (more < 0 || (more == 1 && c < 0xc2) || i + more >= s.size()) return false;
        unsigned code = more == 0 ? c : c & (0x3f >> more);
        for (int k = 1; k <= more; ++k)
        {
            unsigned char d = (unsigned char)s[i + k];
            if ((d & 0xc0) != 0x80) return false;
            code = (code << 6) | (d & 0x3f);
        }
        // Overlong forms, surrogates and code points past U+10FFFF.
        if ((more == 2 && code < 0x800) || (more == 3 && (code < 0x10000 || code > 0x10ffff)) ||
            (code >= 0xd800 && code <= 0xdfff))
            return false;
        i += more + 1;
    }
    return true;
}

bool DesktopEntry_ExecValue(const std::string& program, std::string& value, std::string& error)
{
    for (unsigned char c : program)
        if (c < 0x20 || c == 0x7f)
        {
            error = "the folder's path holds a control character, which a menu entry cannot name";
            return false;
        }
    if (!validUtf8(program))
    {
        error = "the folder's path is not UTF-8, which a menu entry cannot name";
        return false;
    }
    // Quoting first: inside double quotes ", `, $ and \ take a backslash.
    // A literal % is %% whatever the quoting. Then the escapes of any string
    // value, which readers undo before the quoting: each \ is written \\.
    std::string quoted = "\"";
    for (char c : program)
    {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
        if (c == '%') quoted += '%';
    }
    quoted += '"';
    value.clear();
    for (char c : quoted)
    {
        if (c == '\\') value += '\\';
        value += c;
    }
    return true;
}

fs::path DesktopEntry_DataHome()
{
    const char* xdg = getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') return xdg;
    const char* home = getenv("HOME");
    if (home && home[0] == '/') return fs::path(home) / ".local" / "share";
    return {};
}

static fs::path entryPath(const fs::path& dataHome)
{
    return dataHome / "applications" / (QUILLMERE_APP_ID ".desktop");
}

static fs::path iconPath(const fs::path& root, int size)
{
    std::string dim = std::to_string(size) + "x" + std::to_string(size);
    return root / "icons" / "hicolor" / dim / "apps" / (QUILLMERE_APP_ID ".png");
}

// Each file is written beside its target first and renamed over it once all
// are written: a menu that watches the folder never reads half a file, and a
// failure before the renames leaves everything as it was.
static fs::path partPath(const fs::path& path)
{
    fs::path temporary = path;
    temporary += ".part";
    return temporary;
}

static bool writePart(const fs::path& path, const std::string& bytes, std::string& error)
{
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec)
    {
        error = "cannot create " + path.parent_path().string() + ": " + ec.message();
        return false;
    }
    const fs::path temporary = partPath(path);
    FILE* out = fopen(temporary.c_str(), "wb");
    if (!out)
    {
        error = "cannot write " + path.string() + ": " + strerror(errno);
        return false;
    }
    bool ok = fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    int reason = errno;
    if (fclose(out) != 0 && ok)
    {
        ok = false;
        reason = errno;
    }
    if (!ok)
    {
        error = "cannot write " + path.string() + ": " + strerror(reason);
        fs::remove(temporary, ec);
    }
    return ok;
}

// Writes every file (path, bytes) in order. On a failure, every temporary
// file goes, and so does every file and folder this call put where none was;
// a file renamed over an earlier one before the failure keeps its new bytes
// (the entry is last, so it names only icons already there).
static bool writeAll(const std::vector<std::pair<fs::path, std::string>>& files,
                     std::vector<fs::path>& written, std::string& error)
{
    std::error_code ec;
    std::vector<fs::path> folders; // missing before, deepest last
    for (const auto& file : files)
    {
        std::vector<fs::path> missing;
        for (fs::path folder = file.first.parent_path(); !folder.empty() && folder != folder.parent_path();
             folder = folder.parent_path())
        {
            if (fs::exists(fs::symlink_status(folder, ec))) break;
            missing.push_back(folder);
        }
        for (auto it = missing.rbegin(); it != missing.rend(); ++it)
            if (std::find(folders.begin(), folders.end(), *it) == folders.end()) folders.push_back(*it);
    }
    size_t parts = 0;
    for (; parts < files.size(); ++parts)
        if (!writePart(files[parts].first, files[parts].second, error)) break;
    std::vector<fs::path> made;
    bool ok = parts == files.size();
    for (size_t i = 0; ok && i < files.size(); ++i)
    {
        const fs::path& path = files[i].first;
        bool existed = fs::exists(fs::symlink_status(path, ec));
        fs::rename(partPath(path), path, ec);
        if (ec)
        {
            error = "cannot write " + path.string() + ": " + ec.message();
            ok = false;
            break;
        }
        if (!existed) made.push_back(path);
        written.push_back(path);
    }
    if (ok) return true;
    for (size_t i = 0; i < parts; ++i) fs::remove(partPath(files[i].first), ec);
    for (const fs::path& path : made) fs::remove(path, ec);
    // Only while empty: anything put there meanwhile stays.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) fs::remove(*it, ec);
    written.clear();
    return false;
}

// False with errno set when the file cannot be read whole.
static bool readWhole(const fs::path& path, std::string& bytes)
{
    errno = 0;
    FILE* in = fopen(path.c_str(), "rb");
    if (!in) return false;
    bytes.clear();
    char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, in)) > 0) bytes.append(chunk, n);
    bool ok = !ferror(in);
    int reason = errno;
    fclose(in);
    errno = reason;
    return ok;
}

bool DesktopEntry_Install(const fs::path& releaseDir, const fs::path& dataHome,
                          std::vector<fs::path>& written, std::string& error)
{
    if (dataHome.empty())
    {
        error = "neither XDG_DATA_HOME nor HOME names a folder";
        return false;
    }
    const fs::path launcher = releaseDir / "TansyLauncher";
    const fs::path entry = releaseDir / "share" / "applications" / (QUILLMERE_APP_ID ".desktop");
    std::error_code ec;
    if (!fs::is_regular_file(launcher, ec))
    {
        error = launcher.string() + " is not there: run the quillmere of a release folder";
        return false;
    }
    std::string text, exec;
    if (!readWhole(entry, text))
    {
        error = "cannot read " + entry.string() + ": " + strerror(errno ? errno : EIO);
        return false;
    }
    if (!DesktopEntry_ExecValue(launcher.string(), exec, error)) return false;

    // The folder's own entry runs TansyLauncher from the PATH; the user's
    // runs this folder's.
    std::istringstream lines(text);
    std::string line, result;
    bool replaced = false;
    while (std::getline(lines, line))
    {
        if (line.rfind("Exec=", 0) == 0)
        {
            line = "Exec=" + exec;
            replaced = true;
        }
        result += line + "\n";
    }
    if (!replaced)
    {
        error = entry.string() + " has no Exec line";
        return false;
    }

    std::vector<std::pair<fs::path, fs::path>> icons;
    for (int size : kDesktopIconSizes)
    {
        fs::path from = iconPath(releaseDir / "share", size);
        if (!fs::is_regular_file(from, ec))
        {
            error = "cannot read " + from.string();
            return false;
        }
        icons.push_back({from, iconPath(dataHome, size)});
    }
    // Icons first: the entry that names them appears last.
    std::vector<std::pair<fs::path, std::string>> files;
    for (const auto& [from, to] : icons)
    {
        std::string bytes;
        if (!readWhole(from, bytes))
        {
            error = "cannot read " + from.string() + ": " + strerror(errno ? errno : EIO);
            return false;
        }
        files.push_back({to, std::move(bytes)});
    }
    files.push_back({entryPath(dataHome), result});
    return writeAll(files, written, error);
}

bool DesktopEntry_Remove(const fs::path& dataHome, std::vector<fs::path>& removed, std::string& error)
{
    if (dataHome.empty())
    {
        error = "neither XDG_DATA_HOME nor HOME names a folder";
        return false;
    }
    std::vector<fs::path> paths = {entryPath(dataHome)};
    for (int size : kDesktopIconSizes) paths.push_back(iconPath(dataHome, size));
    // The entry goes first, so that no menu shows it without its icons; a
    // file that cannot go is named, and the others still go.
    bool ok = true;
    for (const fs::path& path : paths)
    {
        std::error_code ec;
        if (fs::remove(path, ec))
            removed.push_back(path);
        else if (ec && ok)
        {
            error = "cannot remove " + path.string() + ": " + ec.message();
            ok = false;
        }
    }
    return ok;
}
