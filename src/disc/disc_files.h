// A read-only view of a disc image by path: list a folder, read a whole file.
// The image is listed once, at opening, with its UDF tree when it has one and
// otherwise with its ISO 9660 / Joliet tree.
#pragma once

#include "disc/disc.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class DiscFiles
{
public:
    virtual ~DiscFiles() = default;
    // The entries of a folder ("" is the root), each a name and whether it is a
    // folder, in order of first appearance. False for an unknown folder (output
    // untouched). Paths are exact and case-sensitive, "/"-joined, no leading "/".
    virtual bool list(const std::string& dir, std::vector<std::pair<std::string, bool>>& out) = 0;
    // The whole content of a file. False for an unknown file (output untouched)
    // or a failed read.
    virtual bool read(const std::string& path, std::vector<uint8_t>& out) = 0;

    // Opens an image; on failure `error` holds the message and the result is
    // empty; on success `error` is left as it was.
    static std::unique_ptr<DiscFiles> open(const std::filesystem::path& path, std::string& error);
};

// Which file-system tree a DiscFilesImpl is built from.
enum class DiscTree
{
    Auto,    // UDF when it lists anything, else ISO 9660 / Joliet
    Iso9660, // ISO 9660 / Joliet only
    Udf,     // UDF only
};

// The listing DiscFiles::open builds its view from, with a choice of tree:
// false with open's message in `error` when the image is no disc or the tree
// lists no file. For callers that need the list only, not the view.
bool listDiscTree(Disc& disc, DiscTree tree, const std::filesystem::path& path, std::vector<IsoFile>& files,
                  std::string& error);

class DiscFilesImpl final : public DiscFiles
{
public:
    explicit DiscFilesImpl(const std::filesystem::path& path) : disc(path) {}

    bool list(const std::string& dir, std::vector<std::pair<std::string, bool>>& out) override;
    bool read(const std::string& path, std::vector<uint8_t>& out) override;

    // DiscFiles::open with a choice of tree (the command-line tool forces one).
    static std::unique_ptr<DiscFilesImpl> openTree(const std::filesystem::path& path, DiscTree tree,
                                                   std::string& error);
    // The file at `path`, or null.
    const IsoFile* find(const std::string& path) const;

    Disc disc;
    std::vector<IsoFile> files;
    std::map<std::string, size_t> index;
    std::map<std::string, std::vector<std::pair<std::string, bool>>> dirs;
};
