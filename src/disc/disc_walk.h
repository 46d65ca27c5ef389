// Limits shared by the file-system walks. An image is outside input: its
// directories may point back at themselves or overlap, and its lengths may be
// anything. The walks therefore read each directory once, read no more
// directory bytes in all than the image holds, and stop listing once the list
// itself grows past what any real disc needs.
#pragma once

#include "disc/disc.h"

#include <cstdint>
#include <string_view>
#include <unordered_set>

// Entries reserved for a listing before it is walked.
constexpr uint64_t kListReserve = 65536;

struct WalkGuard
{
    explicit WalkGuard(const Disc& disc);

    // False when the directory (by its first sector or entry block) was walked
    // before: a second visit can only come from a loop or a shared extent.
    bool enterDirectory(uint32_t key) { return visited.insert(key).second; }
    // Accounts for `bytes` of directory content; false once the total would
    // pass the image's own size.
    bool takeRead(uint64_t bytes);
    // Accounts for one listed file of `bytes` (path, embedded data, extents); false once the list passes its
    // budget.
    bool takeFile(size_t bytes);

    std::unordered_set<uint32_t> visited;
    uint64_t readLeft = 0;
    uint64_t listLeft = 0;
    bool stopped = false; // a budget ran out: nothing more is walked or listed
};

// Whether a decoded name can be a path component: not empty, not "." or "..",
// and without "/", "\" or NUL. Entries with other names are skipped with their
// subtree, so no listed path can leave the folder it is written into.
bool isSafeName(std::string_view name);
