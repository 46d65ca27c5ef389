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
#include <memory>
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

// Page data in the PC layout, shared with the PlayStation converter's memory
// of its last conversion so that a converted file is held once.
using PageData = std::shared_ptr<const std::string>;

// The memory one page file may take while it is read, converted, decoded and
// its pictures written, and what it takes: the file's bytes (and a converted
// file's), every picture's pixels with their records, and the buffers of
// writing the largest one as a PNG (RGBA, its copy and the encoder's rows).
// Genuine files take a few megabytes to a few tens; the bound keeps a whole
// export under 256 MB with room for the launcher itself.
constexpr uint64_t kPageWorkMaxBytes = uint64_t(128) << 20;
constexpr uint64_t PageWorkBytes(uint64_t fileBytes, uint64_t pictureBytes, uint64_t pictureCount,
                                 uint64_t largestPicture)
{
    return fileBytes + pictureBytes + 64 * pictureCount + 5 * largestPicture;
}

// Page data of any kind to the PC layout: "VDX7" data is kept (moved, not
// copied), a PlayStation page file is replaced by its conversion (`converted`
// set). False for anything else or a refused conversion (which logs why).
bool PageFile_ToPc(std::string&& raw, PageData& data, bool& converted);

// Reads the page file at an export-source path (letter case repaired, at most
// kPageFileMaxBytes, a regular file only) into `data` in the PC layout;
// `psx` tells whether it was converted from the PlayStation layout.
bool ReadPageFile(const std::string& path, PageData& data, bool& psx);

// Every picture of the picture table, in table order. False, with `out`
// empty, for a wrong magic, a directory or picture table outside the data, a
// page running past the end, or pictures that would take more memory than a
// page file may (PageWorkBytes above kPageWorkMaxBytes). A bad table entry
// only leaves its own picture empty. With `wanted`, only the pictures it
// accepts by their size get their pixels; the others keep their size and
// format without pixels, which saves copying pictures no one looks at (the
// refusal above still weighs every picture).
using PictureWanted = bool (*)(uint32_t width, uint32_t height);
bool ReadPictures(const std::string& data, std::vector<Picture>& out, PictureWanted wanted = nullptr);
// What reading the pictures `wanted` accepts (all without it) takes, weighed
// as PageWorkBytes weighs a whole file; the data's own size when its picture
// table cannot be read.
uint64_t PicturesWorkBytes(const std::string& data, PictureWanted wanted);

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
