// Where the export reads the game from: a folder on disk or a disc image. Paths
// below the image's own path are served from the image; every other path,
// including the pack being written, goes to the file system.
#include "langexport/langexport.h"

#include "disc/disc_files.h"
#include "disc/reason_text.h"
#include "extract/archive_source.h"
#include "extract/output_files.h"
#include "langexport/export_source.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
std::string s_gameDir;
std::unique_ptr<DiscFiles> s_source;
// The record of an archive's take-out, whose cancel Export_Cancel sets; one
// for the process, as only one source is opened at a time.
ExtractionSettings s_takeOut;

static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler may cancel a take-out");

bool IsFolder(const fs::path& path)
{
    std::error_code ec;
    return fs::is_directory(fs::status(path, ec));
}

bool IsArchive(const std::string& path)
{
    std::error_code ec;
    return Archive_IsArchiveName(path) && fs::is_regular_file(path, ec);
}

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); !from.empty() && at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Takes the archive's one disc image out and opens it. The scratch folder
// goes when this returns: the opened image holds its files, so that no copy
// is left behind however the process later ends, and the space comes back
// when the image is closed.
std::unique_ptr<DiscFiles> OpenArchiveImage(const std::string& archive, const std::string& scratchNear,
                                            std::string& message)
{
    const char* tmp = std::getenv("TMPDIR");
    // The take-out makes its scratch folder beside this folder, that is in
    // its parent: in $TMPDIR when there is no pack folder to go beside.
    s_takeOut.outputDir =
        !scratchNear.empty() ? pathFromUtf8(scratchNear) : fs::path(tmp && *tmp ? tmp : "/tmp") / "quillmere";
    ArchiveScratch scratch;
    fs::path image;
    try
    {
        if (!Archive_TakeOut(s_takeOut, fs::path(archive), scratch, image))
        {
            message = kExportCancelled;
            return nullptr;
        }
    }
    catch (const ExtractError& e)
    {
        message = e.what();
        return nullptr;
    }
    // A CUE sheet is read through the BIN file it names, as when it is chosen.
    const std::string data = Launcher_DiscBinPath(pathText(image));
    if (data.empty())
    {
        message = Text_Format(R_("The CUE sheet %s names no data file"),
                              (archive + "/" + pathText(image.filename())).c_str());
        return nullptr;
    }
    std::unique_ptr<DiscFiles> opened = DiscFiles::open(fs::path(data), message);
    // The player knows the image as a file of the archive, not of a folder
    // that is gone.
    if (!opened) message = Replaced(message, pathText(scratch.folder()), archive);
    return opened;
}
} // namespace

void CancelTakeOut()
{
    s_takeOut.cancel.store(true);
}

void CopyMessage(char* buffer, unsigned size, const std::string& text)
{
    if (!buffer || size == 0) return;
    std::snprintf(buffer, size, "%s", text.c_str());
}

bool SameNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool EndsNoCase(const std::string& name, const char* suffix, size_t minLength)
{
    size_t n = std::strlen(suffix);
    return name.size() >= minLength && name.size() >= n && SameNoCase(name.substr(name.size() - n), suffix);
}

// The source root is module state of this file; Export_Init (in the text
// module) sets it through this hook so that it cannot drift from the image.
void SetGameDir(const std::string& dir)
{
    s_gameDir = dir;
}

const std::string& GameDir()
{
    return s_gameDir;
}

bool OpenSourceRoot(const std::string& root, const std::string& scratchNear, std::string& message)
{
    s_source.reset(); // an earlier archive's image gives its space back first
    s_takeOut.cancel.store(false);
    if (!IsFolder(root))
    {
        std::unique_ptr<DiscFiles> image = IsArchive(root) ? OpenArchiveImage(root, scratchNear, message)
                                                           : DiscFiles::open(fs::path(root), message);
        if (!image) return false;
        s_source = std::move(image);
    }
    return true;
}

bool InDisc(const std::string& path, std::string& inside)
{
    if (!s_source) return false;
    if (path == s_gameDir)
    {
        inside.clear();
        return true;
    }
    if (path.size() > s_gameDir.size() && path.compare(0, s_gameDir.size(), s_gameDir) == 0 &&
        path[s_gameDir.size()] == '/')
    {
        inside = path.substr(s_gameDir.size() + 1);
        return true;
    }
    return false;
}

bool ListFolder(const std::string& dir, std::vector<Entry>& out)
{
    out.clear();
    std::string inside;
    if (InDisc(dir, inside))
    {
        std::vector<std::pair<std::string, bool>> items;
        if (!s_source->list(inside, items)) return false;
        out.reserve(items.size());
        for (auto& item : items) out.push_back(Entry{item.first, dir + "/" + item.first, item.second});
        return true;
    }

    std::error_code ec;
    fs::directory_iterator it(fs::path(dir), ec);
    if (ec) return false;
    for (fs::directory_iterator end; it != end; it.increment(ec))
    {
        if (ec) break;
        const fs::directory_entry& item = *it;
        bool isDir = false;
        std::error_code typeEc;
        fs::file_status cached = item.symlink_status(typeEc);
        if (!typeEc && cached.type() != fs::file_type::symlink && cached.type() != fs::file_type::unknown)
            isDir = cached.type() == fs::file_type::directory;
        else
            isDir = fs::is_directory(fs::status(item.path(), typeEc));
        out.push_back(Entry{item.path().filename().string(), item.path().string(), isDir});
    }
    return true;
}

std::string FindEntry(const std::string& dir, const std::string& name)
{
    std::vector<Entry> items;
    if (!ListFolder(dir, items)) return {};
    for (const Entry& item : items)
        if (SameNoCase(item.name, name)) return item.path;
    return {};
}

// The file exactly as stored: copies and checksummed files must not lose a
// leading byte-order mark that belongs to their data.
namespace
{
std::mutex s_readErrorLock;
std::string s_readErrorPath;
int s_readError = 0;

// Notes a read the system refused (not a file that is missing or of the
// wrong kind): the first since the last take is kept.
void noteReadError(const std::string& path, int error)
{
    std::lock_guard<std::mutex> lock(s_readErrorLock);
    if (s_readError) return;
    s_readError = error;
    s_readErrorPath = path;
}
} // namespace

bool Export_TakeReadError(std::string& message)
{
    std::lock_guard<std::mutex> lock(s_readErrorLock);
    int error = s_readError;
    if (error)
        message = Text_Format(R_("Cannot read %s: %s."), s_readErrorPath.c_str(),
                              std::generic_category().message(error).c_str());
    s_readError = 0;
    s_readErrorPath.clear();
    return error != 0;
}

bool ReadFileExact(const std::string& path, std::string& out, uint64_t limit)
{
    std::string inside;
    if (InDisc(path, inside))
    {
        // A disc's files are bounded by the image already; the ceiling keeps
        // a file of the wrong kind from being taken whole all the same.
        if (auto* image = dynamic_cast<DiscFilesImpl*>(s_source.get()))
        {
            const IsoFile* file = image->find(inside);
            if (file && file->size > limit) return false;
        }
        std::vector<uint8_t> bytes;
        if (!s_source->read(inside, bytes) || bytes.size() > limit) return false;
        out.assign(bytes.begin(), bytes.end());
        return true;
    }
    // Only a regular file (or a link to one) is read: a FIFO would wait for a
    // writer forever, a device like /dev/zero never ends, a folder is no file.
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    if (uint64_t(info.st_size) > limit) return false;
    // Non-blocking, so that a FIFO swapped in after the test cannot hold the
    // open; the second test on the open file settles what was opened.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && uint64_t(info.st_size) <= limit;
    try
    {
        out.clear();
        if (ok) out.resize(size_t(info.st_size));
        size_t got = 0;
        char chunk[65536];
        while (ok)
        {
            // Straight into place up to the size the file had (page files are
            // read whole, and a copy through a buffer costs as much as the
            // read); what it grew by since comes in chunks.
            bool inPlace = got < out.size();
            ssize_t n = inPlace ? ::read(fd, &out[got], out.size() - got) : ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN) noteReadError(path, errno);
            if (n <= 0)
            {
                ok = n == 0;
                break;
            }
            if (inPlace) got += size_t(n);
            // A file that grows while it is read stops at its ceiling.
            else if (out.size() + size_t(n) > limit)
                ok = false;
            else
            {
                out.append(chunk, size_t(n));
                got = out.size();
            }
        }
        if (ok) out.resize(got); // it shrank while it was read
    }
    catch (const std::bad_alloc&)
    {
        // The file is not at fault: told as the system's reason, as a read
        // it refused is, so that the export does not call the file unreadable.
        noteReadError(path, ENOMEM);
        ok = false;
    }
    ::close(fd);
    if (!ok) std::string().swap(out);
    return ok;
}

bool ReadFile(const std::string& path, std::string& out, uint64_t limit)
{
    if (!ReadFileExact(path, out, limit)) return false;
    if (out.size() >= 3 && static_cast<unsigned char>(out[0]) == 0xEF &&
        static_cast<unsigned char>(out[1]) == 0xBB && static_cast<unsigned char>(out[2]) == 0xBF)
        out.erase(0, 3);
    return true;
}

bool Exists(const std::string& path)
{
    std::string inside;
    if (InDisc(path, inside))
    {
        if (inside.empty()) return true;
        size_t slash = path.rfind('/');
        std::vector<Entry> items;
        if (!ListFolder(path.substr(0, slash), items)) return false;
        std::string last = path.substr(slash + 1);
        for (const Entry& item : items)
            if (item.name == last) return true;
        return false;
    }
    std::error_code ec;
    fs::file_status status = fs::status(fs::path(path), ec);
    return fs::status_known(status) && status.type() != fs::file_type::not_found && !ec;
}

std::string ResolveCase(const std::string& path)
{
    if (Exists(path)) return path;
    std::string copy = path;
    for (char& c : copy)
        if (c == '\\') c = '/';

    std::string prefix;
    size_t at = 0;
    if (!copy.empty() && copy[0] == '/')
    {
        prefix = "/";
        at = 1;
    }
    else if (copy.size() >= 3 && copy[1] == ':')
    {
        prefix = copy.substr(0, 3);
        at = 3;
    }
    else
        prefix = ".";

    while (at <= copy.size())
    {
        size_t slash = copy.find('/', at);
        if (slash == std::string::npos) slash = copy.size();
        std::string component = copy.substr(at, slash - at);
        at = slash + 1;
        if (component.empty() || component == ".") continue;
        bool bare = prefix == "/" || (prefix.size() == 3 && prefix[1] == ':');
        std::string candidate = bare ? prefix + component : prefix + "/" + component;
        if (!Exists(candidate))
        {
            std::string found = FindEntry(prefix, component);
            if (found.empty()) return path;
            candidate = found;
        }
        prefix = candidate;
    }
    return prefix;
}

bool WriteFile(const fs::path& path, const std::string& bytes)
{
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    int error = errno;
    // A full disk may show only when the last bytes go out, at the close.
    if (std::fclose(out) != 0) return false;
    errno = error;
    return ok;
}

std::string PathU8(const fs::path& path)
{
    return path.string();
}
