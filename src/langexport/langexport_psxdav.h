// PlayStation page files (".DAV" tagged "V2.6") to the PC page-file layout
// ("VDX7") that the picture reader understands, and the shelf packer that
// places the converted textures on 256 x 256 pages.
//
// Only pictures, slots and records are converted; level geometry is not.
// Log lines go to the export log (Export_Logf) and begin "PsxDav: ".
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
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

// True when `data` looks like a PlayStation page file: at least 68 bytes,
// "V2.6" at byte 4 and "----Section material" at byte 48.
bool ExportPsxDav_Is(const void* data, size_t size);

// The PC layout of a PlayStation page file, or null (with `outSize` 0) when
// the file is not one this converter understands. The last successful
// conversion is remembered, so reading the same file again is cheap and gives
// the same bytes. Not thread-safe: conversions must not run on two threads at
// once.
std::unique_ptr<uint8_t[]> ExportPsxDav_ToVdx7(const void* data, size_t size, size_t& outSize);
// The same conversion, shared with the converter's memory of the last one
// instead of copied: the converted file is held once however often it is
// read. Null when refused, also when its pictures and pages would take more
// than a page file may (kPageWorkMaxBytes, logged) or memory runs out.
std::shared_ptr<const std::string> ExportPsxDav_Convert(const void* data, size_t size);
