// Image sets whose descriptor places the data track in a file beside it
// (CloneCD .ccd and .img, Alcohol .mds and .mdf), opened from whichever of
// their files the user chose.
#pragma once

#include "disc/disc.h"

#include <filesystem>
#include <string>

struct ImageSetOpening
{
    // The image file once the set is read; the descriptor when it was refused
    // (so that the refusal is told as one of a file that could be opened).
    int fd = -1;
    uint64_t size = 0; // of `fd`'s file
    DiscTrackMap track;
    std::string error; // why the set was refused, for the user; empty when it was not
    int ioError = 0;   // the system's reason when reading the descriptor failed
};

// Whether `path` opens as a set: a ".ccd" or ".mds" descriptor, or a ".img" or
// ".mdf" file with its descriptor beside it (the same name but for the
// extension, in any case). False leaves the path to be opened as any image.
// A descriptor names only files in its own folder.
bool ImageSet_Open(const std::filesystem::path& path, ImageSetOpening& out);
