#include "langexport/langexport_psxdav_pack.h"

#include <algorithm>

namespace PsxDav
{
uint32_t Pack(std::vector<Image*>& images)
{
    if (images.empty()) return 0;
    // Tallest first: the first image of a shelf sets its height, and every
    // later one on the shelf fits under it.
    std::stable_sort(images.begin(), images.end(),
                     [](const Image* a, const Image* b) { return a->height > b->height; });
    uint32_t column = 0, shelfTop = 0, shelfHeight = 0, page = 0;
    for (Image* image : images)
    {
        if (column + image->width > kPageSide)
        {
            shelfTop += shelfHeight;
            column = 0;
            shelfHeight = 0;
        }
        if (shelfTop + image->height > kPageSide)
        {
            ++page;
            column = 0;
            shelfTop = 0;
            shelfHeight = 0;
        }
        image->x = static_cast<int32_t>(column);
        image->y = static_cast<int32_t>(shelfTop);
        image->page = static_cast<int32_t>(page);
        column += image->width;
        shelfHeight = std::max(shelfHeight, image->height);
    }
    return page + 1;
}
} // namespace PsxDav
