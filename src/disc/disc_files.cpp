// The by-path view of a disc image: listed once at opening, then served from
// the maps built there.
#include "disc/disc_files.h"
#include "disc/reason_text.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

// Opens the view with Auto, so a UDF listing wins whenever it finds any file.
std::unique_ptr<DiscFiles> DiscFiles::open(const std::filesystem::path& path, std::string& error)
{
    return DiscFilesImpl::openTree(path, DiscTree::Auto, error);
}

bool listDiscTree(Disc& disc, DiscTree tree, const std::filesystem::path& path, std::vector<IsoFile>& files,
                  std::string& error)
{
    // The image was opened, but opening it left a reason of its own (a damaged CHD, an unreadable
    // drive); that message is more precise than the generic one below.
    if (!disc.stream.fail() && !disc.error.empty())
    {
        error = path.string() + ": " + disc.error;
        return false;
    }
    if (disc.stream.fail() || disc.sectorSize == 0)
    {
        error = Text_Format(R_("Neither a game folder nor a disc image the launcher can read (.iso, .bin, "
                               ".cue, .chd, .ccd, .img, .mds, .mdf, or a .zip or .7z holding one): %s"),
                            path.string().c_str());
        return false;
    }
    files.clear();
    // UDF is tried first unless ISO 9660 is forced; ISO 9660 / Joliet is the fallback only when
    // UDF listed nothing and UDF is not forced.
    if (tree != DiscTree::Iso9660) files = listUdfFiles(disc);
    if (files.empty() && tree != DiscTree::Udf) files = listFiles(disc);
    if (files.empty())
    {
        error = Text_Format(R_("No files found on %s"), path.string().c_str());
        return false;
    }
    return true;
}

std::unique_ptr<DiscFilesImpl> DiscFilesImpl::openTree(const std::filesystem::path& path, DiscTree tree,
                                                       std::string& error)
{
    auto impl = std::make_unique<DiscFilesImpl>(path);
    if (!listDiscTree(impl->disc, tree, path, impl->files, error)) return nullptr;

    // Entries are unique by name within their folder, that is by the path up
    // to the end of the component; a set of those keeps this linear.
    auto& dirs = impl->dirs;
    // The root is always listable, whatever the files hold.
    dirs[std::string()];
    std::unordered_set<std::string_view> seen;
    for (size_t i = 0; i < impl->files.size(); ++i)
    {
        const std::string& p = impl->files[i].path;
        // A path listed twice maps to its last occurrence here, but appears only once in its
        // folder.
        impl->index[p] = i;
        size_t o = 0;
        for (;;)
        {
            size_t q = p.find('/', o);
            bool isDir = q != std::string::npos;
            size_t end = isDir ? q : p.size();
            // The views point into `impl->files`, whose strings do not move after listing. For
            // "A/B/c.txt" this adds "A" to the root, "B" to "A" and "c.txt" to "A/B", each only on
            // its first appearance.
            if (seen.insert(std::string_view(p).substr(0, end)).second)
                dirs[o == 0 ? std::string() : p.substr(0, o - 1)].emplace_back(p.substr(o, end - o), isDir);
            if (!isDir) break;
            // Creates the folder's key, so list() on it succeeds.
            dirs.try_emplace(p.substr(0, q));
            o = q + 1;
        }
    }
    return impl;
}

const IsoFile* DiscFilesImpl::find(const std::string& path) const
{
    auto it = index.find(path);
    return it == index.end() ? nullptr : &files[it->second];
}

bool DiscFilesImpl::list(const std::string& dir, std::vector<std::pair<std::string, bool>>& out)
{
    auto it = dirs.find(dir);
    if (it == dirs.end()) return false;
    out = it->second;
    return true;
}

bool DiscFilesImpl::read(const std::string& path, std::vector<uint8_t>& out)
{
    const IsoFile* file = find(path);
    if (!file) return false;
    if (!fileInImage(disc, *file))
    {
        out.clear();
        return false;
    }
    // Whole sectors are read and trimmed afterwards: a size of 5000 reads 3 sectors (6144 bytes)
    // and keeps 5000.
    uint32_t sectors = uint32_t((uint64_t(file->size) + kSectorData - 1) / kSectorData);
    out.assign(size_t(sectors) * kSectorData, 0);
    bool ok = readFileSectors(disc, *file, 0, sectors, out.data());
    out.resize(file->size);
    if (!ok) std::fill(out.begin(), out.end(), 0); // a run failed somewhere: keep no partial bytes
    return ok;
}
