// Listing an archive, choosing its disc image and taking it out. Nothing an
// archive says is trusted: a name may point anywhere and a size may be any
// number, so files are only ever created in the scratch folder under an
// entry's last name part, and data is streamed a block at a time.
#include "extract/archive_source.h"

#include "disc/reason_text.h"
#include "extract/output_files.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/statvfs.h>
#include <system_error>
#include <unistd.h>

namespace
{

// A sheet is a few hundred bytes; a longer one is read no further.
constexpr size_t kSheetMax = 64 * 1024;
// Sheets kept in all: an archive of countless sheets costs no more.
constexpr size_t kSheetsMax = 4u << 20;
// Size of the buffer that each entry is copied through when it is taken out: 1 MiB.
constexpr size_t kBlock = 1u << 20;

std::string lowerAscii(std::string text)
{
    // Only ASCII letters change, so the bytes of UTF-8 names pass untouched and non-ASCII names
    // compare exactly as written.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool endsWithNoCase(const std::string& text, const char* tail)
{
    const size_t n = std::strlen(tail);
    // `tail` must already be lower case: "DISC.CUE" ends with ".cue", but no text ends with
    // ".CUE".
    return text.size() >= n && lowerAscii(text.substr(text.size() - n)) == tail;
}

// The entry's name with "." and empty parts dropped; empty when it is
// absolute, climbs with "..", or holds a NUL byte.
std::string safeName(const std::string& path)
{
    // An empty result marks the entry as unusable; that also happens when every part is empty or
    // ".".
    if (path.empty() || path[0] == '/' || path.find('\0') != std::string::npos) return {};
    std::string out;
    size_t start = 0;
    // The loop runs until start passes the size so that the last part is taken: "a//./b/" gives
    // "a/b", and "a/../b" gives an empty name.
    while (start <= path.size())
    {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        const std::string part = path.substr(start, slash - start);
        start = slash + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") return {};
        if (!out.empty()) out += '/';
        out += part;
    }
    return out;
}

std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string baseOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string stemOf(const std::string& path)
{
    // Cuts at the last dot anywhere in the path, including a dot in a folder part.
    const size_t dot = path.rfind('.');
    return dot == std::string::npos ? path : path.substr(0, dot);
}

// The names a sheet's FILE lines give, in order.
std::vector<std::string> sheetNames(const std::string& sheet)
{
    std::vector<std::string> names;
    size_t start = 0;
    while (start < sheet.size())
    {
        size_t end = sheet.find('\n', start);
        if (end == std::string::npos) end = sheet.size();
        std::string line = sheet.substr(start, end - start);
        start = end + 1;
        // A FILE keyword matches in any case after leading blanks and needs a blank after it;
        // every other sheet line is skipped.
        size_t i = line.find_first_not_of(" \t");
        if (i == std::string::npos || line.size() - i < 5 || lowerAscii(line.substr(i, 5)) != "file ")
            continue;
        i += 5;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        std::string name;
        // For example, `  file "Disc 1.bin" BINARY` gives Disc 1.bin, while a quote that is never
        // closed gives no name.
        if (i < line.size() && line[i] == '"')
        {
            const size_t close = line.find('"', i + 1);
            if (close != std::string::npos) name = line.substr(i + 1, close - i - 1);
        }
        else
        {
            // An unquoted name counts only when a blank follows it, so a line that ends right
            // after the name yields nothing.
            const size_t blank = line.find_first_of(" \t", i);
            if (blank != std::string::npos) name = line.substr(i, blank - i);
        }
        if (!name.empty()) names.push_back(name);
    }
    return names;
}

struct ArchiveCloser
{
    void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

ArchivePtr newReader()
{
    // Only ZIP and 7-Zip containers are read, under any compression filter that libarchive offers.
    ArchivePtr a(archive_read_new());
    if (!a) throw std::bad_alloc();
    archive_read_support_format_zip(a.get());
    archive_read_support_format_7zip(a.get());
    archive_read_support_filter_all(a.get());
    return a;
}

// The archive's file read a block at a time, so that a listing can be
// stopped between two blocks (libarchive's own file reader reads on until
// it has what it was asked for).
struct ReadClient
{
    int fd = -1;
    const std::atomic<bool>* cancel = nullptr;
    // The block handed back to libarchive; each call of clientRead overwrites it.
    char block[1 << 16];
};

la_ssize_t clientRead(archive* a, void* data, const void** buffer)
{
    ReadClient& client = *static_cast<ReadClient*>(data);
    // The cancel flag is checked before every block, so a listing stops within one 64 KiB read.
    if (client.cancel && client.cancel->load())
    {
        archive_set_error(a, ECANCELED, "%s", std::strerror(ECANCELED));
        return -1;
    }
    ssize_t got;
    // Interrupted reads are retried. A result of 0 at the end of the file tells libarchive that
    // the data is over.
    do got = ::read(client.fd, client.block, sizeof client.block);
    while (got < 0 && errno == EINTR);
    if (got < 0)
    {
        archive_set_error(a, errno, "%s", std::strerror(errno));
        return -1;
    }
    *buffer = client.block;
    return got;
}

la_int64_t clientSeek(archive*, void* data, la_int64_t offset, int whence)
{
    // `whence` is passed on exactly as libarchive gives it.
    const off_t at = ::lseek(static_cast<ReadClient*>(data)->fd, off_t(offset), whence);
    return at < 0 ? ARCHIVE_FATAL : la_int64_t(at);
}

la_int64_t clientSkip(archive*, void* data, la_int64_t request)
{
    const int fd = static_cast<ReadClient*>(data)->fd;
    const off_t from = ::lseek(fd, 0, SEEK_CUR);
    // Skips by seeking and answers the distance actually moved, or 0 when either lseek fails.
    const off_t to = from < 0 ? -1 : ::lseek(fd, off_t(request), SEEK_CUR);
    return to < 0 ? 0 : la_int64_t(to - from);
}

std::string archiveReason(archive* a)
{
    const char* text = archive_error_string(a);
    // Uses the archive's own message if there is one, otherwise the system text for its errno, or
    // for EIO when no errno is set.
    return text ? text : std::system_category().message(archive_errno(a) ? archive_errno(a) : EIO);
}

std::string damagedText(const std::string& name, archive* a)
{
    // When the archive reports encrypted entries, the failure is put down to a password rather
    // than to damage.
    if (archive_read_has_encrypted_entries(a) > 0)
        return Text_Format(R_("The archive %s is protected by a password: take the disc image out with its "
                              "password first, and choose that"),
                           name.c_str());
    return Text_Format(R_("The archive %s is damaged or cut off: %s"), name.c_str(),
                       archiveReason(a).c_str());
}

// Reads the headers (and the sheets) of an opened archive.
ArchiveListing listOpened(archive* a, const std::string& name)
{
    ArchiveListing listing;
    size_t sheets = 0;
    for (;;)
    {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(a, &entry);
        if (status == ARCHIVE_EOF) break;
        // A status below ARCHIVE_WARN ends the listing with its reason, and the entries read
        // before it stay in the listing; warnings are let through.
        if (status < ARCHIVE_WARN)
        {
            listing.error = damagedText(name, a);
            break;
        }
        ArchiveEntry item;
        const char* path = archive_entry_pathname(entry);
        item.path = path ? path : "";
        item.sizeKnown = archive_entry_size_is_set(entry) != 0;
        // A size that is unset or not positive is stored as 0.
        item.size = item.sizeKnown && archive_entry_size(entry) > 0 ? uint64_t(archive_entry_size(entry)) : 0;
        item.encrypted = archive_entry_is_encrypted(entry) != 0;
        // Only plain files count: directories and links stay in the listing but are never safe.
        const bool regular = archive_entry_filetype(entry) == AE_IFREG && !archive_entry_hardlink(entry) &&
                             !archive_entry_symlink(entry);
        const std::string clean = safeName(item.path);
        item.safe = regular && !clean.empty();
        // Safe entries keep the cleaned path, which the choice and the take-out later compare
        // against.
        if (item.safe) item.path = clean;
        // Sheets are read only while the sheets read so far hold fewer than kSheetsMax bytes, so
        // the last sheet read may pass that limit by up to kSheetMax.
        if (item.safe && !item.encrypted && endsWithNoCase(item.path, ".cue") && sheets < kSheetsMax)
        {
            char chunk[4096];
            while (item.sheet.size() < kSheetMax)
            {
                const la_ssize_t got = archive_read_data(a, chunk, sizeof chunk);
                // Some formats tell an entry is encrypted only when its data is read.
                if (got < 0 &&
                    (archive_entry_is_encrypted(entry) || archive_read_has_encrypted_entries(a) > 0))
                    item.encrypted = true;
                if (got <= 0) break;
                item.sheet.append(chunk, std::min(size_t(got), kSheetMax - item.sheet.size()));
            }
            // Set even when the read failed or stopped early; in that case the sheet holds
            // whatever arrived.
            item.sheetRead = true;
            sheets += item.sheet.size();
        }
        listing.entries.push_back(std::move(item));
    }
    return listing;
}

} // namespace

bool Archive_IsArchiveName(const std::string& path)
{
    return endsWithNoCase(path, ".zip") || endsWithNoCase(path, ".7z");
}

ArchiveListing Archive_ListFile(const std::filesystem::path& archivePath, const std::atomic<bool>* cancel)
{
    ArchivePtr a = newReader();
    const std::string name = pathText(archivePath);
    ArchiveListing listing;
    ReadClient client;
    client.cancel = cancel;
    // The file is opened here and read through clientRead so that `cancel` is seen between blocks.
    client.fd = ::open(archivePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (client.fd < 0)
    {
        listing.error = Text_Format(R_("Cannot read %s: %s"), name.c_str(), std::strerror(errno));
        return listing;
    }
    archive_read_set_callback_data(a.get(), &client);
    archive_read_set_read_callback(a.get(), clientRead);
    archive_read_set_seek_callback(a.get(), clientSeek);
    archive_read_set_skip_callback(a.get(), clientSkip);
    if (archive_read_open1(a.get()) != ARCHIVE_OK)
        listing.error = Text_Format(R_("Cannot read %s: %s"), name.c_str(), archiveReason(a.get()).c_str());
    else
        listing = listOpened(a.get(), name);
    // A cancelled listing returns no entries, however much had already been read.
    if (cancel && cancel->load())
    {
        listing.entries.clear();
        listing.cancelled = true;
    }
    a.reset(); // before the file it reads is closed
    ::close(client.fd);
    return listing;
}

ArchiveListing Archive_ListMemory(const void* data, size_t size, const std::string& name)
{
    ArchivePtr a = newReader();
    if (archive_read_open_memory(a.get(), data, size) != ARCHIVE_OK)
    {
        ArchiveListing listing;
        listing.error = Text_Format(R_("Cannot read %s: %s"), name.c_str(), archiveReason(a.get()).c_str());
        return listing;
    }
    // There is no cancel check here, because the data is already in memory.
    return listOpened(a.get(), name);
}

ArchiveChoice Archive_ChooseImage(const ArchiveListing& listing, const std::string& wanted)
{
    ArchiveChoice choice;
    const std::vector<ArchiveEntry>& entries = listing.entries;
    // Each usable entry by its folder and lower-case name; the first of
    // entries named alike is the one taken.
    std::map<std::string, size_t> byName;
    // The map is keyed by lower-cased paths so lookups ignore case, and emplace keeps the first
    // index among names that differ only in case.
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].safe) byName.emplace(lowerAscii(entries[i].path), i);
    auto find = [&](const std::string& path) -> size_t
    {
        auto it = byName.find(lowerAscii(path));
        return it == byName.end() ? SIZE_MAX : it->second;
    };

    struct Image
    {
        size_t entry;
        std::vector<size_t> parts; // besides the entry itself
        std::string problem;       // why it cannot be installed, as far as the listing tells
    };
    // A sheet that cannot be read hides which files it names: none of the
    // images can be told apart before its password is given.
    for (const ArchiveEntry& e : entries)
        if (e.safe && e.encrypted && endsWithNoCase(e.path, ".cue"))
        {
            choice.error = Text_Format(R_("The archive's entry %s is protected by a password: take the disc "
                                          "image out with its password first, and choose that"),
                                       e.path.c_str());
            return choice;
        }
    std::vector<Image> images;
    std::vector<char> claimed(entries.size(), 0);
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const ArchiveEntry& e = entries[i];
        // Only the first of several entries named alike can become an image.
        if (!e.safe || byName[lowerAscii(e.path)] != i) continue;
        const std::string stem = stemOf(e.path);
        if (endsWithNoCase(e.path, ".cue"))
        {
            Image image{i, {}, {}};
            for (const std::string& named : sheetNames(e.sheet))
            {
                // A sheet names its files beside it; a name with a folder in
                // it would reach out of that folder.
                const size_t part =
                    named.find_first_of("/\\") == std::string::npos
                        ? find((folderOf(e.path).empty() ? "" : folderOf(e.path) + "/") + named)
                        : SIZE_MAX;
                // The lookup ignores case, but the base name must match exactly: a sheet in games/
                // that names X.bin, beside games/x.bin, finds that entry and still rejects it.
                if (part == SIZE_MAX || baseOf(entries[part].path) != named)
                {
                    // Every name is checked, but only the first missing one is reported.
                    if (image.problem.empty())
                        image.problem =
                            Text_Format(R_("The CUE sheet %s names %s, which the archive does not "
                                           "hold beside it"),
                                        e.path.c_str(), named.c_str());
                    continue;
                }
                // A claimed file no longer counts as a loose .bin image in the loop below, and a
                // name the sheet repeats is stored only once.
                claimed[part] = 1;
                if (std::find(image.parts.begin(), image.parts.end(), part) == image.parts.end())
                    image.parts.push_back(part);
            }
            images.push_back(std::move(image));
        }
        else if (endsWithNoCase(e.path, ".ccd") || endsWithNoCase(e.path, ".mds"))
        {
            const bool ccd = endsWithNoCase(e.path, ".ccd");
            Image image{i, {}, {}};
            for (const char* tail :
                 ccd ? std::vector<const char*>{".img", ".sub"} : std::vector<const char*>{".mdf"})
            {
                // Parts are looked up by the descriptor's stem in its own folder: .img and then
                // .sub for .ccd, and .mdf for .mds. If only a .sub is found, the image gets a
                // problem.
                const size_t part = find(stem + tail);
                if (part == SIZE_MAX) continue;
                claimed[part] = 1;
                image.parts.push_back(part);
            }
            // The descriptor alone holds no sector of the disc.
            if (image.parts.empty() ||
                !endsWithNoCase(entries[image.parts.front()].path, ccd ? ".img" : ".mdf"))
                image.problem =
                    Text_Format(R_("The %s image file %s is missing beside %s."), ccd ? "CloneCD" : "Alcohol",
                                (baseOf(stem) + (ccd ? ".img" : ".mdf")).c_str(), baseOf(e.path).c_str());
            images.push_back(std::move(image));
        }
        else if (endsWithNoCase(e.path, ".iso") || endsWithNoCase(e.path, ".chd"))
            images.push_back(Image{i, {}, {}});
    }
    // Every .bin file that no descriptor claimed becomes an image of its own.
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].safe && !claimed[i] && byName[lowerAscii(entries[i].path)] == i &&
            endsWithNoCase(entries[i].path, ".bin"))
            images.push_back(Image{i, {}, {}});

    if (images.empty())
    {
        choice.error = R_("The archive holds no disc image (.cue, .ccd, .mds, .iso, .chd or .bin)");
        return choice;
    }
    // Sorted into archive order, because the images were gathered in two passes.
    std::sort(images.begin(), images.end(), [](const Image& a, const Image& b) { return a.entry < b.entry; });
    // `wanted` must equal the listed path exactly, including case.
    if (!wanted.empty())
    {
        // The one the player chose from the list of them; the archive may
        // have changed since it was listed.
        auto it = std::find_if(images.begin(), images.end(),
                               [&](const Image& image) { return entries[image.entry].path == wanted; });
        if (it == images.end())
        {
            choice.error = Text_Format(R_("The archive holds no disc image %s"), wanted.c_str());
            return choice;
        }
        images = {*it};
    }
    // When there are several images, the caller gets their paths in choice.images to offer,
    // together with the error, and no take.
    if (images.size() > 1)
    {
        std::string names;
        for (const Image& image : images)
        {
            names += (names.empty() ? "" : ", ") + entries[image.entry].path;
            choice.images.push_back(entries[image.entry].path);
        }
        choice.error = Text_Format(
            R_("The archive holds several disc images: %s. Take one out and choose it."), names.c_str());
        return choice;
    }
    const Image& image = images.front();
    const ArchiveEntry& main = entries[image.entry];
    // A problem matters only for the image that was actually chosen.
    if (!image.problem.empty())
    {
        choice.error = image.problem;
        return choice;
    }
    if (endsWithNoCase(main.path, ".cue") && image.parts.empty())
    {
        choice.error = main.encrypted
                           ? Text_Format(R_("The archive's entry %s is protected by a password: take "
                                            "the disc image out with its password first, and "
                                            "choose that"),
                                         main.path.c_str())
                           : Text_Format(R_("The CUE sheet %s names no data file"), main.path.c_str());
        return choice;
    }
    // Indices are kept ascending because the take-out reads the headers once, front to back, and
    // must meet the parts in this order.
    choice.take = image.parts;
    choice.take.push_back(image.entry);
    std::sort(choice.take.begin(), choice.take.end());
    // A single encrypted part refuses the whole image before any byte is written.
    for (size_t part : choice.take)
        if (entries[part].encrypted)
        {
            choice.error = Text_Format(R_("The archive's entry %s is protected by a password: take the disc "
                                          "image out with its password first, and choose that"),
                                       entries[part].path.c_str());
            choice.take.clear();
            return choice;
        }
    choice.image = image.entry;
    return choice;
}

ArchiveScratch::~ArchiveScratch()
{
    // Only a folder that was created is removed, along with everything in it; errors are ignored
    // here.
    if (m_folder.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(m_folder, ec);
}

void ArchiveScratch::create(const std::filesystem::path& beside)
{
    std::string pattern = pathText(beside / ".quillmere-unpack-XXXXXX");
    // mkdtemp replaces the XXXXXX and creates the folder with access for its owner only; a failure
    // throws.
    if (!mkdtemp(pattern.data())) throw writeError(beside, errno);
    m_folder = pattern;
}

bool Archive_TakeOut(ExtractionSettings& settings, const std::filesystem::path& archivePath,
                     ArchiveScratch& scratch, std::filesystem::path& image)
{
    struct Unpacking
    {
        ExtractionSettings& settings;
        // Runs on every exit, including when an error is thrown.
        ~Unpacking()
        {
            // The install proper counts its own progress from nothing.
            settings.unpacking.exchange(false);
            settings.progress.exchange(0.0f);
            setCurrentFile(settings, {});
        }
    } unpacking{settings};
    settings.unpacking.exchange(true);
    const std::string name = pathText(archivePath);
    setCurrentFile(settings, name);

    // The archive is listed again, without a cancel flag, so that the choice matches the archive
    // as it is now.
    const ArchiveListing listing = Archive_ListFile(archivePath);
    if (!listing.error.empty()) throw ExtractError(listing.error);
    const ArchiveChoice choice = Archive_ChooseImage(listing, settings.archiveEntry);
    if (!choice.error.empty()) throw ExtractError(choice.error);
    // A cancel seen before anything is written returns false.
    if (settings.cancel.load()) return false;

    // Room for the files first, as far as the archive tells their sizes.
    const std::filesystem::path output =
        settings.outputDir.empty() ? std::filesystem::path(".") : settings.outputDir;
    // The scratch folder is created in `beside`, the same folder whose free space is checked
    // below.
    const std::filesystem::path beside =
        existingFolder(output.has_parent_path() ? output.parent_path() : ".");
    uint64_t bytes = 0;
    // Saturated: sizes an archive claims may add up past what 64 bits hold.
    for (size_t i : choice.take) bytes += std::min(listing.entries[i].size, UINT64_MAX - bytes);
    struct statvfs fs
    {
    };
    // When statvfs fails, no space check is made. In the message, the megabytes needed are rounded
    // up and the megabytes free are rounded down.
    if (statvfs(beside.c_str(), &fs) == 0 && uint64_t(fs.f_bavail) * fs.f_frsize < bytes)
        throw ExtractError(Text_Format(
            R_("Not enough space in %s for the disc image from the archive %s: %s MB "
               "needed, %s MB free"),
            pathText(beside).c_str(), name.c_str(), std::to_string((bytes + 999999) / 1000000).c_str(),
            std::to_string(uint64_t(fs.f_bavail) * fs.f_frsize / 1000000).c_str()));
    scratch.create(beside);

    ArchivePtr a = newReader();
    // The archive is opened again, this time with libarchive's own file reader and 64 KiB reads,
    // so the cancel flag is seen only between the data blocks below.
    if (archive_read_open_filename(a.get(), archivePath.c_str(), 1 << 16) != ARCHIVE_OK)
        throw ExtractError(
            Text_Format(R_("Cannot read %s: %s"), name.c_str(), archiveReason(a.get()).c_str()));
    std::vector<char> block(kBlock);
    uint64_t done = 0;
    size_t taken = 0;
    // `index` counts headers the same way the listing did, so entries are matched by position, and
    // reading stops once the last wanted part is taken.
    for (size_t index = 0; taken < choice.take.size(); ++index)
    {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(a.get(), &entry);
        // Reaching the end before every part is taken means the archive has changed, or been cut
        // off, since it was listed.
        if (status < ARCHIVE_WARN || status == ARCHIVE_EOF) throw ExtractError(damagedText(name, a.get()));
        if (index != choice.take[taken]) continue;
        const ArchiveEntry& want = listing.entries[index];
        const char* path = archive_entry_pathname(entry);
        // The header at this position must clean to the listed path; otherwise this is not the
        // archive that was listed.
        if (!path || safeName(path) != want.path) throw ExtractError(damagedText(name, a.get()));
        ++taken;
        // The target is flattened to its base name. O_EXCL and O_NOFOLLOW make an existing file or
        // link with that name fail rather than be written through.
        const std::filesystem::path target = scratch.folder() / pathFromUtf8(baseOf(want.path));
        const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) throw writeError(target, errno);
        struct Closer
        {
            int fd;
            ~Closer() { ::close(fd); }
        } closer{fd};
        uint64_t written = 0;
        for (;;)
        {
            // A cancelled take-out returns false and leaves what was written in the scratch
            // folder, which the scratch's destructor removes.
            if (settings.cancel.load()) return false;
            const la_ssize_t got = archive_read_data(a.get(), block.data(), block.size());
            if (got == 0) break;
            if (got < 0)
            {
                if (archive_entry_is_encrypted(entry))
                    throw ExtractError(
                        Text_Format(R_("The archive's entry %s is protected by a password: take "
                                       "the disc image out with its password first, and choose "
                                       "that"),
                                    want.path.c_str()));
                throw ExtractError(damagedText(name, a.get()));
            }
            written += uint64_t(got);
            // More data than the header gave stops the copy before this block is written, and the
            // size check below then throws.
            if (want.sizeKnown && written > want.size) break;
            for (size_t off = 0; off < size_t(got);)
            {
                const ssize_t put = ::write(fd, block.data() + off, size_t(got) - off);
                if (put < 0 && errno == EINTR) continue;
                // A write that returns 0 bytes is reported as ENOSPC.
                if (put <= 0) throw writeError(target, put < 0 ? errno : ENOSPC);
                off += size_t(put);
            }
            done += uint64_t(got);
            // Progress is measured over all parts and capped at 1; it stays 0 when no sizes were
            // known.
            settings.progress.exchange(bytes ? float(std::min(1.0, double(done) / double(bytes))) : 0.0f);
        }
        if (want.sizeKnown && written != want.size)
            throw ExtractError(
                Text_Format(R_("The archive %s is damaged: its entry %s holds %s bytes, not the %s "
                               "its header gives"),
                            name.c_str(), want.path.c_str(), std::to_string(written).c_str(),
                            std::to_string(want.size).c_str()));
    }
    // The result is the chosen entry's base name inside the scratch folder, where it has just been
    // written.
    image = scratch.folder() / pathFromUtf8(baseOf(listing.entries[choice.image].path));
    return true;
}
