#include "disc/disc_walk.h"

namespace
{
// Beyond the image's size, the list may hold this much. A real disc's list is
// far smaller than its image (a path is short next to a file's data), so only
// a crafted image of long nested names over empty files gets near it.
constexpr uint64_t kListSlack = 64ull << 20;
} // namespace

WalkGuard::WalkGuard(const Disc& disc)
{
    readLeft = discSectorCount(disc) * kSectorData;
    listLeft = readLeft + kListSlack;
}

bool WalkGuard::takeRead(uint64_t bytes)
{
    if (stopped || bytes > readLeft)
    {
        stopped = true;
        return false;
    }
    readLeft -= bytes;
    return true;
}

bool WalkGuard::takeFile(size_t bytes)
{
    uint64_t cost = bytes + sizeof(IsoFile);
    if (stopped || cost > listLeft)
    {
        stopped = true;
        return false;
    }
    listLeft -= cost;
    return true;
}

bool isSafeName(std::string_view name)
{
    if (name.empty() || name == "." || name == "..") return false;
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}
