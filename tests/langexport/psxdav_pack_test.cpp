// The shelf packer that places converted textures on 256 x 256 pages.
#include "langexport/langexport_psxdav_pack.h"

#include <gtest/gtest.h>

using PsxDav::Image;

namespace
{
// Where Pack put one image; the defaulted == lets a whole vector of placements be compared in one
// EXPECT_EQ.
struct Placed
{
    int32_t x, y, page;
    bool operator==(const Placed&) const = default;
};

struct PackCase
{
    const char* name;
    std::vector<std::pair<uint32_t, uint32_t>> sizes; // width, height, in input order
    std::vector<Placed> expected;                     // per input image
    uint32_t pages;
};

// Builds one Image per size with its page preset to -1, so an image Pack leaves unplaced shows up
// as page -1. Pack gets pointers into images and may reorder that list, so placements are read
// back from images, in input order.
std::vector<Placed> pack(const std::vector<std::pair<uint32_t, uint32_t>>& sizes, uint32_t& pages)
{
    std::vector<Image> images(sizes.size());
    std::vector<Image*> list;
    for (size_t i = 0; i < sizes.size(); ++i)
    {
        images[i].width = sizes[i].first;
        images[i].height = sizes[i].second;
        images[i].page = -1;
        list.push_back(&images[i]);
    }
    pages = PsxDav::Pack(list);
    std::vector<Placed> out;
    for (const Image& image : images) out.push_back({image.x, image.y, image.page});
    return out;
}
} // namespace

TEST(PsxDavPack, PlacesImagesOnShelvesAndPages)
{
    std::vector<Placed> seventeen;
    // Sixteen strips 16 wide fill the 256-pixel shelf exactly, so the seventeenth starts page 1.
    for (int i = 0; i < 16; ++i) seventeen.push_back({16 * i, 0, 0});
    seventeen.push_back({0, 0, 1});
    // The shelf cases turn on the 256-pixel page: a 200-high shelf plus a 57-high one is 257 and
    // spills onto page 1, while 200 + 56 = 256 still fits.
    const PackCase cases[] = {
        {"two full pages", {{256, 256}, {256, 256}}, {{0, 0, 0}, {0, 0, 1}}, 2},
        {"third too wide for the shelf",
         {{128, 64}, {128, 64}, {128, 32}},
         {{0, 0, 0}, {128, 0, 0}, {0, 64, 0}},
         1},
        {"second below the first", {{200, 50}, {100, 50}}, {{0, 0, 0}, {0, 50, 0}}, 1},
        {"seventeen strips", std::vector<std::pair<uint32_t, uint32_t>>(17, {16, 256}), seventeen, 2},
        // Tallest first: the short one comes after the tall one although listed first.
        {"sorted by height", {{100, 10}, {100, 200}}, {{100, 0, 0}, {0, 0, 0}}, 1},
        // A shelf that no longer fits under the page's bottom starts a page.
        {"shelf past the bottom", {{256, 200}, {256, 57}}, {{0, 0, 0}, {0, 0, 1}}, 2},
        {"exactly full", {{256, 200}, {256, 56}}, {{0, 0, 0}, {0, 200, 0}}, 1},
        {"one pixel", {{1, 1}}, {{0, 0, 0}}, 1},
    };
    for (const PackCase& c : cases)
    {
        uint32_t pages = 0;
        std::vector<Placed> placed = pack(c.sizes, pages);
        EXPECT_EQ(pages, c.pages) << c.name;
        EXPECT_EQ(placed, c.expected) << c.name;
    }
}

TEST(PsxDavPack, EqualHeightsKeepTheirOrderAndTheListIsReordered)
{
    std::vector<Image> images(5);
    uint32_t heights[] = {8, 30, 8, 30, 8};
    std::vector<Image*> list;
    for (int i = 0; i < 5; ++i)
    {
        images[i].width = 10 + i;
        images[i].height = heights[i];
        list.push_back(&images[i]);
    }
    EXPECT_EQ(PsxDav::Pack(list), 1u);
    // Pack sorts the list tallest first and keeps equal heights in input order: heights 30, 30, 8,
    // 8, 8 give images 1, 3, 0, 2, 4.
    std::vector<Image*> order = {&images[1], &images[3], &images[0], &images[2], &images[4]};
    EXPECT_EQ(list, order);
    // The x positions add up the widths in sorted order: 11, 13, 10 and 12 give 0, 11, 24, 34, 46.
    EXPECT_EQ(images[1].x, 0);
    EXPECT_EQ(images[3].x, 11);
    EXPECT_EQ(images[0].x, 24);
    EXPECT_EQ(images[2].x, 34);
    EXPECT_EQ(images[4].x, 46);

    std::vector<Image*> none;
    // An empty list is placed on no page at all.
    EXPECT_EQ(PsxDav::Pack(none), 0u);
}
