// Pictures of the level page files (".dav") and the lettered textures of a
// language pack.
//
// A page file in the PC layout begins "VDX7": texture pages of 16-bit pixels,
// a picture table that cuts pictures out of them, a slot list and a record
// list. PlayStation page files are converted to that layout when read
// (langexport_psxdav.h). Page data is held in std::string like every byte
// string of the export (langexport.h).
//
// The readers return false or leave a picture empty and never word a message;
// the callers do. WriteTextures words its own, like the export functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// One decoded picture. A picture whose table entry could not be decoded is
// left at width 0 (height 0, format 0, no pixels): treat width 0 as "none".
struct Picture
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t format = 0; // format code of its page; low two bits: 0/3 565, 1 1555, 2 4444
    std::string pixels;  // height rows of width 16-bit little-endian pixels
};

// Page data of any kind to the PC layout: "VDX7" data is kept, a PlayStation
// page file is replaced by its conversion (`converted` set). False for
// anything else or a failed conversion (which logs its reason).
bool PageFile_ToPc(std::string& data, bool& converted);

// Reads the page file at an export-source path (letter case repaired) into
// `data` in the PC layout; `psx` tells whether it was converted from the
// PlayStation layout.
bool ReadPageFile(const std::string& path, std::string& data, bool& psx);

// Every picture of the picture table, in table order. False, with `out`
// empty, for a wrong magic, a directory or picture table outside the data, a
// page running past the end, or pictures adding up to far more than the data
// holds. A bad table entry only leaves its own picture empty.
bool ReadPictures(const std::string& data, std::vector<Picture>& out);

// Draws `picture` into an RGBA buffer (red, green, blue, alpha bytes;
// `stride` pixels a row) with its top-left corner at (x, y), overwriting. The
// caller makes sure the buffer holds it.
void PictureRgba(const Picture& picture, uint8_t* rgba, uint32_t stride, uint32_t x, uint32_t y);

// Writes an RGBA buffer as a PNG file (8 bits a channel, with alpha). False
// when it cannot be written or a side is 0.
bool SaveRgbaPng(const uint8_t* rgba, uint32_t width, uint32_t height, const std::filesystem::path& path);
// One picture as a PNG file of its own size.
bool WritePicturePng(const Picture& picture, const std::filesystem::path& path);

// The 64-bit FNV-1a hash that names a picture in a pack's textures folder:
// over (format AND 3), width and height (two bytes each, low first) and the
// pixel bytes. 0 for a picture of width 0.
uint64_t PictureHash(const Picture& picture);

// Writes every picture of the current source's level page files that carries
// lettering into `folder` as "<hash>.png", and the signs drawn from several
// such pictures as "<sign>.png". True when all was written; false with
// `message` set otherwise (files written before stay).
bool WriteTextures(const std::filesystem::path& folder, std::string& message);
