/*
 * Reads page files, taking a "VDX7" file as stored or converting a PSX one through ExportPsxDav,
 * and cuts the pictures their table names out of the pages' 16-bit pixels. ReadPictureTable checks
 * the header, the pages and the entry table against the file size and totals the pixel bytes.
 * PicturesWorkBytes and ReadPictures pass those totals to PageWorkBytes, so work is sized before
 * any pixel is copied. PictureRgba expands pixels to RGBA by the low two format bits,
 * WritePicturePng saves them through SaveRgbaPng, and PictureHash fingerprints a picture.
 */
#include "langexport/langexport_pictures.h"

#include "langexport/langexport.h"
#include "langexport/langexport_psxdav.h"
#include "resources/png_io.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace
{
// Little-endian; the caller has already checked that the bytes lie inside the data.
uint16_t Le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

struct PageInfo
{
    // Just past the page's 10-byte header.
    uint64_t pixels; // offset of the first pixel
    uint32_t width, height, format;
};

// One 10-byte table entry: five little-endian 16-bit fields in this order, the sizes read as
// signed so that negative values can be refused.
struct Entry10
{
    int16_t x, width, y, height;
    uint16_t page;
};
} // namespace

// `converted` is true only after a PSX conversion that gave data; false is returned for a file of
// neither kind or a failed conversion, with `data` empty.
bool PageFile_ToPc(std::string&& raw, PageData& data, bool& converted)
{
    converted = false;
    data.reset();
    // The size test guarantees the four bytes memcmp reads.
    if (raw.size() > 3 && memcmp(raw.data(), "VDX7", 4) == 0)
    {
        data = std::make_shared<const std::string>(std::move(raw));
        return true;
    }
    if (!ExportPsxDav_Is(raw.data(), raw.size())) return false;
    data = ExportPsxDav_Convert(raw.data(), raw.size());
    converted = data != nullptr;
    return converted;
}

bool ReadPageFile(const std::string& path, PageData& data, bool& psx)
{
    psx = false;
    data.reset();
    std::string raw;
    // ResolveCase lets the path match whatever letter case the file has.
    if (!ReadFile(ResolveCase(path), raw, kPageFileMaxBytes)) return false;
    return PageFile_ToPc(std::move(raw), data, psx);
}

namespace
{
// A page file's picture table read and checked, before any picture is built.
struct PictureTable
{
    std::vector<PageInfo> pages;
    std::vector<Entry10> entries;                // width 0 for an entry that does not decode
    uint64_t total = 0, largest = 0;             // pixel bytes of every decodable picture
    uint64_t wantedTotal = 0, wantedLargest = 0; // of those `wanted` accepts
};

// The directory offset is at byte 20; the directory holds the entry count at +2, the page count at
// +4, the table offset at +10 and the first page at +14. Pages follow each other, each a header of
// x0, x1, y0, y1 and format, then width*height*2 bytes.
bool ReadPictureTable(const std::string& bytes, PictureWanted wanted, PictureTable& t)
{
    const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes.data());
    uint64_t size = bytes.size();
    if (size < 24 || memcmp(data, "VDX7", 4) != 0) return false;
    uint64_t dir = Le32(data + 20);
    // Covers every directory field read, the last ending at dir+18.
    if (dir + 18 > size) return false;
    uint32_t count = Le16(data + dir + 2), pageCount = Le16(data + dir + 4);
    uint64_t table = Le32(data + dir + 10), at = Le32(data + dir + 14);
    if (table + 10 * uint64_t(count) > size) return false;

    t.pages.reserve(pageCount);
    for (uint32_t p = 0; p < pageCount; ++p)
    {
        if (at + 10 > size) return false;
        const uint8_t* h = data + at;
        uint16_t x0 = Le16(h), x1 = Le16(h + 2), y0 = Le16(h + 4), y1 = Le16(h + 6);
        // The absolute difference lets the corners come in either order: x0=0, x1=64, y0=0, y1=32
        // gives 64x32, so 4096 pixel bytes, and the next page starts 10+4096 bytes later.
        PageInfo page = {at + 10, uint32_t(x1 > x0 ? x1 - x0 : x0 - x1),
                         uint32_t(y1 > y0 ? y1 - y0 : y0 - y1), Le16(h + 8)};
        uint64_t pixelBytes = uint64_t(page.width) * page.height * 2;
        if (page.pixels + pixelBytes > size) return false;
        t.pages.push_back(page);
        at = page.pixels + pixelBytes;
    }

    t.entries.resize(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint8_t* e = data + table + 10 * uint64_t(i);
        Entry10 entry = {int16_t(Le16(e)), int16_t(Le16(e + 2)), int16_t(Le16(e + 4)), int16_t(Le16(e + 6)),
                         Le16(e + 8)};
        // An entry must lie wholly inside its page; one that does not keeps its index with width
        // 0, so entry i still matches picture i.
        bool ok =
            entry.page < pageCount && entry.x >= 0 && entry.width > 0 && entry.y >= 0 && entry.height > 0;
        if (ok)
        {
            const PageInfo& page = t.pages[entry.page];
            // Sums of two non-negative int16 values cannot overflow uint32.
            ok = uint32_t(entry.x) + uint32_t(entry.width) <= page.width &&
                 uint32_t(entry.y) + uint32_t(entry.height) <= page.height;
        }
        if (!ok)
            entry.width = 0;
        else
        {
            uint64_t bytes = uint64_t(entry.width) * uint64_t(entry.height) * 2;
            t.total += bytes;
            t.largest = std::max(t.largest, bytes);
            // A null `wanted` accepts every picture.
            if (!wanted || wanted(uint32_t(entry.width), uint32_t(entry.height)))
            {
                t.wantedTotal += bytes;
                t.wantedLargest = std::max(t.wantedLargest, bytes);
            }
        }
        t.entries[i] = entry;
    }
    return true;
}
} // namespace

uint64_t PicturesWorkBytes(const std::string& data, PictureWanted wanted)
{
    PictureTable t;
    // When the table cannot be read, the work is counted as the file's size.
    if (!ReadPictureTable(data, wanted, t)) return data.size();
    return PageWorkBytes(data.size(), t.wantedTotal, t.entries.size(), t.wantedLargest);
}

bool ReadPictures(const std::string& bytes, std::vector<Picture>& out, PictureWanted wanted)
{
    out.clear();
    const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes.data());
    uint64_t size = bytes.size();
    PictureTable t;
    if (!ReadPictureTable(bytes, wanted, t)) return false;
    uint32_t count = uint32_t(t.entries.size());
    // The ceiling is tested against every decodable picture, whatever `wanted` accepts.
    uint64_t total = t.total, largest = t.largest;
    // Pictures may overlap on their pages (a whole font and its letters), so
    // a table naming one large area thousands of times fits in a small file.
    if (PageWorkBytes(size, total, count, largest) > kPageWorkMaxBytes)
    {
        Export_Logf(
            "Export: the pictures of a page file of %llu bytes would take %llu MB, more than the %llu "
            "MB a page file may: not read",
            (unsigned long long)size, (unsigned long long)(PageWorkBytes(size, total, count, largest) >> 20),
            (unsigned long long)(kPageWorkMaxBytes >> 20));
        return false;
    }

    // One Picture per entry: an undecodable entry stays width 0, and an unwanted one gets its size
    // and format but no pixels.
    out.resize(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        const Entry10& entry = t.entries[i];
        if (entry.width <= 0) continue;
        const PageInfo& page = t.pages[entry.page];
        Picture& picture = out[i];
        picture.width = uint32_t(entry.width);
        picture.height = uint32_t(entry.height);
        picture.format = page.format;
        if (wanted && !wanted(picture.width, picture.height)) continue;
        picture.pixels.resize(size_t(picture.width) * picture.height * 2);
        char* to = picture.pixels.data();
        for (uint32_t r = 0; r < picture.height; ++r, to += 2 * picture.width)
        {
            // For a page 64 pixels wide and an entry at x=8, y=4, row 0 starts at page.pixels +
            // 2*(4*64+8) = page.pixels + 528.
            uint64_t from = page.pixels + 2 * ((uint64_t(entry.y) + r) * page.width + uint64_t(entry.x));
            memcpy(to, data + from, 2 * size_t(picture.width));
        }
    }
    return true;
}

void PictureRgba(const Picture& picture, uint8_t* rgba, uint32_t stride, uint32_t x, uint32_t y)
{
    // Writes nothing when the pixels are shorter than the size says, as for an unwanted picture;
    // otherwise `rgba` must hold rows y to y+height and columns x to x+width at `stride` pixels a
    // row.
    if (picture.width == 0 || picture.height == 0 ||
        picture.pixels.size() < uint64_t(picture.width) * picture.height * 2)
        return;
    const uint8_t* in = reinterpret_cast<const uint8_t*>(picture.pixels.data());
    // Layout 2 is 4 bits a channel with the top nibble counting transparency (0xF000 gives alpha
    // 0), layout 1 is 5-5-5 with the top bit for transparent, and any other value is opaque 5-6-5;
    // times 17 maps 15 to 255.
    uint32_t layout = picture.format & 3;
    for (uint32_t i = 0; i < picture.height; ++i)
    {
        uint8_t* out = rgba + 4 * ((uint64_t(y) + i) * stride + x);
        for (uint32_t j = 0; j < picture.width; ++j, in += 2, out += 4)
        {
            uint32_t v = Le16(in);
            if (layout == 2)
            {
                out[0] = uint8_t((v >> 8 & 15) * 17);
                out[1] = uint8_t((v >> 4 & 15) * 17);
                out[2] = uint8_t((v & 15) * 17);
                out[3] = uint8_t(255 - 17 * (v >> 12));
            }
            else if (layout == 1)
            {
                out[0] = uint8_t((v >> 10 & 31) * 255 / 31);
                out[1] = uint8_t((v >> 5 & 31) * 255 / 31);
                out[2] = uint8_t((v & 31) * 255 / 31);
                out[3] = v & 0x8000 ? 0 : 255;
            }
            else
            {
                out[0] = uint8_t((v >> 11) * 255 / 31);
                out[1] = uint8_t((v >> 5 & 63) * 255 / 63);
                out[2] = uint8_t((v & 31) * 255 / 31);
                out[3] = 255;
            }
        }
    }
}

bool SaveRgbaPng(const uint8_t* rgba, uint32_t width, uint32_t height, const std::filesystem::path& path)
{
    // PngImage takes int sizes, and width*4 must still fit in an int.
    if (!rgba || width == 0 || height == 0 || width > INT_MAX / 4 || height > INT_MAX) return false;
    PngImage image;
    image.width = int(width);
    image.height = int(height);
    image.rgba.assign(rgba, rgba + size_t(width) * height * 4);
    return Png_Save(path.c_str(), image);
}

bool WritePicturePng(const Picture& picture, const std::filesystem::path& path)
{
    if (picture.width == 0 || picture.height == 0) return false;
    // Zero-filled, so a picture that PictureRgba skips comes out transparent black.
    std::vector<uint8_t> rgba(size_t(picture.width) * picture.height * 4, 0);
    PictureRgba(picture, rgba.data(), picture.width, 0, 0);
    return SaveRgbaPng(rgba.data(), picture.width, picture.height, path);
}

uint64_t PictureHash(const Picture& picture)
{
    if (picture.width == 0) return 0;
    // 64-bit FNV-1a over the layout bits, the low 16 bits of width and height, and the pixels; a
    // picture of width 0 hashes to 0.
    uint64_t hash = 0xcbf29ce484222325ull;
    auto add = [&hash](uint8_t byte)
    {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    };
    add(uint8_t(picture.format & 3));
    add(uint8_t(picture.width));
    add(uint8_t(picture.width >> 8));
    add(uint8_t(picture.height));
    add(uint8_t(picture.height >> 8));
    for (char c : picture.pixels) add(uint8_t(c));
    return hash;
}
