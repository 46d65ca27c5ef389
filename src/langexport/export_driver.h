// What the export driver offers beyond langexport.h, for its tests and fuzz
// targets; not for other modules.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A decoded picture's size; width 0 marks a picture that could not be decoded.
struct PictureSize
{
    uint32_t width = 0;
    uint32_t height = 0;
};
// The picture that slot `slot` of a PC-layout page file names, or -1 when the
// slot is outside the slot list or names no decoded picture.
int ResolveSlot(const std::string& page, const std::vector<PictureSize>& pictures, uint32_t slot);
// The font picture of a PC-layout page file: the picture the first record of
// type 36 points at, when it is 256 x 224; else -1.
int FontPicture(const std::string& page, const std::vector<PictureSize>& pictures);
