// A disc image inside a .zip or .7z archive: the archive's entries, the one
// image among them with the files it needs, and those files taken out into a
// scratch folder on the install folder's file system, which goes when the
// install ends, however it ends (short of the process being killed).
#pragma once

#include "extract/extract_record.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct ArchiveEntry
{
    std::string path; // as the archive names it, '/' separators
    uint64_t size = 0;
    bool sizeKnown = false;
    // A regular file whose name stays below the folder it is taken out to:
    // not absolute, no ".." part, no NUL byte. Links and folders never are.
    bool safe = false;
    bool encrypted = false;
    // The start of a .cue entry's text (for the files it names), unless it
    // was encrypted or the listing had read enough sheets already.
    std::string sheet;
    bool sheetRead = false;
};

struct ArchiveListing
{
    std::vector<ArchiveEntry> entries;
    std::string error; // the player's words when the archive could not be read whole
    bool cancelled = false;
};

// Whether `path` names an archive by its ending (.zip or .7z, any letter case).
bool Archive_IsArchiveName(const std::string& path);

// The entries of an archive (zip or 7z, with any of their compressions).
// `name` is what the messages call the archive.
// Reading a CUE sheet that a solid 7z holds after its image unpacks the
// image: `cancel`, when it becomes true, stops the listing within one read
// of the file (the listing is then `cancelled`).
ArchiveListing Archive_ListFile(const std::filesystem::path& archive,
                                const std::atomic<bool>* cancel = nullptr);
ArchiveListing Archive_ListMemory(const void* data, size_t size, const std::string& name);

struct ArchiveChoice
{
    std::vector<size_t> take; // the entries to take out, in archive order
    size_t image = SIZE_MAX;  // the entry (among them) a Disc is opened by
    std::string error;        // the player's words when there is not exactly one usable image
    // When the archive holds several images and none was wanted: each one's
    // entry path, in archive order, for the player to choose from.
    std::vector<std::string> images;
};

// The one disc image of a listing and the files it needs: a CUE sheet with
// the files it names (beside it in the archive), a CloneCD .ccd with its .img
// (and .sub), an Alcohol .mds with its .mdf, an .iso, a .chd, or a .bin no
// sheet names. Of several images, `wanted` (an entry path as `images` gives
// it) is the one chosen; without it they are refused, named in `images`.
ArchiveChoice Archive_ChooseImage(const ArchiveListing& listing, const std::string& wanted = {});

// The scratch folder; removed with everything in it when this goes.
class ArchiveScratch
{
public:
    ArchiveScratch() = default;
    ArchiveScratch(const ArchiveScratch&) = delete;
    ArchiveScratch& operator=(const ArchiveScratch&) = delete;
    ~ArchiveScratch();
    const std::filesystem::path& folder() const { return m_folder; }
    void create(const std::filesystem::path& beside);

private:
    std::filesystem::path m_folder;
};

// Takes the archive's one disc image out into `scratch` (made beside the
// install folder) and sets `image` to the file to install from, as a player
// would choose it (the CUE sheet, the .ccd, ...); of several images, the one
// `settings.archiveEntry` names. False when cancelled;
// raises ExtractError with the player's words otherwise. The record's
// `unpacking` and progress follow it.
bool Archive_TakeOut(ExtractionSettings& settings, const std::filesystem::path& archive,
                     ArchiveScratch& scratch, std::filesystem::path& image);
