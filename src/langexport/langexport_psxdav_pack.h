// The shelf packer that places converted PlayStation textures on 256 x 256
// pages.
#pragma once

#include <cstdint>
#include <vector>

// The packer's names are short and common; a namespace keeps them from
// meeting another module's `Image` in the same program.
namespace PsxDav
{
// One converted texture.
struct Image
{
    uint32_t width = 0;           // 1 to 256
    uint32_t height = 0;          // 1 to 256
    std::vector<uint16_t> pixels; // width * height, row by row, 1555 layout
    bool cutOut = false;          // holds at least one transparent pixel
    int32_t x = 0;                // top-left corner on its page, set by Pack
    int32_t y = 0;
    int32_t page = 0; // page number within its own list, set by Pack
};

const uint32_t kPageSide = 256;

// Shelf packing: tallest first (stable for equal heights), rows filled left to
// right, a full page starts the next one. Sets x, y and page of every image
// and reorders `images` into packing order. Returns the number of pages used
// (0 for an empty list).
uint32_t Pack(std::vector<Image*>& images);
} // namespace PsxDav
