#include "langexport/langexport_psxdav.h"

#include "langexport/langexport.h"
#include "langexport/langexport_pictures.h"
#include "langexport/langexport_psxdav_pack.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>
#include <unordered_set>

using PsxDav::Image;

namespace
{
const char kNotUnderstood[] = "PsxDav: not a PlayStation .DAV this reader understands";

const uint64_t kPageBytes = uint64_t(PsxDav::kPageSide) * PsxDav::kPageSide * 2;
// A converted page in the output: its header and its pixels.
const uint64_t kOutputPageBytes = kPageBytes + 10;
// What each material costs while converting besides its picture: its table
// rows, its slot and its entry in the map of pictures already made.
const uint64_t kMaterialOverhead = 96;

// Read again during one export (wheel, font, textures): the last successful
// conversion is kept for the whole run. The input is known by its size and
// two hashes instead of a copy, and the output is shared with the readers, so
// the converted file is held once.
struct Fingerprint
{
    uint64_t size = 0, fnv = 0;
    uint32_t crc = 0;
    bool operator==(const Fingerprint&) const = default;
};
// The texture export converts page files on two threads at once.
std::mutex s_cacheLock;
Fingerprint s_cacheIn;
std::shared_ptr<const std::string> s_cacheOut;

Fingerprint FingerprintOf(const uint8_t* data, size_t size)
{
    Fingerprint f;
    f.size = size;
    f.fnv = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < size; ++i) f.fnv = (f.fnv ^ data[i]) * 0x100000001b3ull;
    f.crc = Crc32Jam(data, size);
    return f;
}

// Values not wholly inside the file read as 0 and mark it damaged.
struct Reader
{
    const uint8_t* data;
    size_t size;
    bool damaged = false;

    bool Has(uint64_t offset, uint64_t count) const { return offset <= size && count <= size - offset; }
    uint16_t U16(uint64_t offset)
    {
        if (!Has(offset, 2))
        {
            damaged = true;
            return 0;
        }
        return static_cast<uint16_t>(data[offset] | data[offset + 1] << 8);
    }
    uint32_t U32(uint64_t offset)
    {
        uint32_t low = U16(offset);
        return low | uint32_t(U16(offset + 2)) << 16;
    }
};

struct Writer
{
    std::string bytes;

    void U16(uint16_t v)
    {
        bytes.push_back(static_cast<char>(v & 0xFF));
        bytes.push_back(static_cast<char>(v >> 8));
    }
    void U32(uint32_t v)
    {
        U16(static_cast<uint16_t>(v));
        U16(static_cast<uint16_t>(v >> 16));
    }
    void Tag(const char* tag) { bytes.append(tag, 4); }
    // Every part is an even number of bytes long, so two zero bytes at most.
    void Pad4()
    {
        while (bytes.size() % 4 != 0) U16(0);
    }
};

struct Material
{
    uint16_t texture, clut;
};

struct Texture
{
    uint16_t x, width, y, height, page, mode;
};

struct Clut
{
    uint16_t x, y, page;
};

struct Page
{
    uint16_t width, height;
    uint64_t pixels; // file offset of the first pixel
};

struct Record
{
    uint16_t type;
    std::vector<uint16_t> materials;
};

// PlayStation colour (blue high, bit 15 semi-transparency, 0 transparent) to
// 1555 with red high and bit 15 meaning transparent.
uint16_t ConvertColour(uint16_t c)
{
    if (c == 0) return 0x8000;
    return static_cast<uint16_t>((c & 0x1F) << 10 | (c & 0x3E0) | (c >> 10 & 0x1F));
}

uint16_t To4444(uint16_t v)
{
    if (v & 0x8000) return 0xF000;
    return static_cast<uint16_t>((v >> 3 & 0x0F00) | (v >> 2 & 0x00F0) | (v >> 1 & 0x000F));
}

uint64_t Align4(uint64_t n)
{
    return (n + 3) & ~uint64_t(3);
}

// Without `store` only the image's size and whether it is cut-out are found
// (the pages' cost is known before any pixel is held); the file is read the
// same way both times, so it is found damaged the same way.
void DecodeTexture(Reader& r, const Texture& t, uint32_t widthPx, const std::vector<Page>& pages,
                   const uint16_t* table, Image& image, bool store)
{
    image.width = widthPx;
    image.height = t.height;
    if (store) image.pixels.resize(size_t(widthPx) * t.height);
    const Page* page = t.page < pages.size() ? &pages[t.page] : nullptr;
    uint16_t* out = store ? image.pixels.data() : nullptr;
    for (uint32_t i = 0; i < t.height; ++i)
    {
        uint64_t row = page ? page->pixels + 2 * ((uint64_t(t.y) + i) * page->width + t.x) : 0;
        for (uint32_t j = 0; j < widthPx; ++j)
        {
            uint16_t v;
            if (t.mode == 1 || t.mode == 2)
            {
                uint64_t at = t.mode == 2 ? row + j / 2 : row + j;
                uint32_t index = 0;
                if (page && at < r.size)
                {
                    index = r.data[at];
                    if (t.mode == 2) index = j % 2 ? index >> 4 : index & 0x0F;
                }
                v = ConvertColour(table[index]);
            }
            else if (page && r.Has(row + 2 * uint64_t(j), 2))
                v = ConvertColour(r.U16(row + 2 * uint64_t(j)));
            else
            {
                if (page) r.damaged = true;
                v = 0x8000;
            }
            if (v == 0x8000) image.cutOut = true;
            if (out) *out++ = v;
        }
    }
}
} // namespace

bool ExportPsxDav_Is(const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    return p && size >= 68 && memcmp(p + 4, "V2.6", 4) == 0 &&
           memcmp(p + 48, "----Section material", 20) == 0;
}

std::unique_ptr<uint8_t[]> ExportPsxDav_ToVdx7(const void* data, size_t size, size_t& outSize)
{
    outSize = 0;
    std::shared_ptr<const std::string> converted;
    try
    {
        converted = ExportPsxDav_Convert(data, size);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
    if (!converted) return nullptr;
    std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[converted->size()]);
    if (!out) return nullptr;
    memcpy(out.get(), converted->data(), converted->size());
    outSize = converted->size();
    return out;
}

namespace
{
std::shared_ptr<const std::string> Convert(const uint8_t* in, size_t size)
{

    Reader r{in, size};
    uint16_t materialCount = r.U16(20), textureCount = r.U16(22), clutCount = r.U16(24),
             pageCount = r.U16(26);
    uint32_t materialTable = r.U32(28), textureTable = r.U32(32), clutList = r.U32(36), pageList = r.U32(40),
             recordList = r.U32(44);

    std::vector<Material> materials(materialCount);
    for (uint32_t m = 0; m < materialCount && !r.damaged; ++m)
        materials[m] = {r.U16(materialTable + 6 * uint64_t(m)), r.U16(materialTable + 6 * uint64_t(m) + 2)};
    std::vector<Texture> textures(textureCount);
    for (uint32_t t = 0; t < textureCount && !r.damaged; ++t)
    {
        uint64_t at = textureTable + 12 * uint64_t(t);
        textures[t] = {r.U16(at), r.U16(at + 2), r.U16(at + 4), r.U16(at + 6), r.U16(at + 8), r.U16(at + 10)};
    }
    std::vector<Clut> cluts(clutCount);
    for (uint32_t c = 0; c < clutCount && !r.damaged; ++c)
    {
        uint64_t at = clutList + 12 * uint64_t(c);
        cluts[c] = {r.U16(at), r.U16(at + 4), r.U16(at + 8)};
    }
    if (r.damaged || pageCount == 0)
    {
        Export_Logf("%s", kNotUnderstood);
        return {};
    }

    std::vector<Page> pages;
    pages.reserve(pageCount);
    uint64_t at = uint64_t(pageList) + 4;
    for (uint32_t p = 0; p < pageCount; ++p)
    {
        Page page = {r.U16(at + 2), r.U16(at + 6), at + 8};
        uint64_t bytes = uint64_t(page.width) * page.height * 2;
        if (r.damaged || !r.Has(page.pixels, bytes))
        {
            Export_Logf("%s", kNotUnderstood);
            return {};
        }
        pages.push_back(page);
        at = page.pixels + bytes;
    }
    if (materialCount == 0 || r.damaged)
    {
        Export_Logf("%s", kNotUnderstood);
        return {};
    }

    // The cost of the pictures is worked out before any is made: a hostile
    // file can name thousands of large textures in a few bytes each.
    auto decodedSize = [&](const Material& material, uint32_t& widthPx, uint32_t& entries, Texture& t)
    {
        widthPx = entries = 0;
        if (material.texture >= textureCount) return false;
        t = textures[material.texture];
        if (t.mode > 2) t.mode = 0;
        widthPx = t.width * (t.mode == 2 ? 4u : t.mode == 1 ? 2u : 1u);
        entries = t.mode == 2 ? 16 : t.mode == 1 ? 256 : 0;
        return t.width != 0 && t.height != 0 && widthPx <= PsxDav::kPageSide &&
               t.height <= PsxDav::kPageSide && (entries == 0 || material.clut < clutCount);
    };
    uint64_t pictureBytes = 0, largest = 2, pictureCount = 0;
    {
        std::unordered_set<uint32_t> keys;
        for (const Material& material : materials)
        {
            if (!keys.insert(uint32_t(material.texture) << 16 | material.clut).second) continue;
            uint32_t widthPx, entries;
            Texture t;
            uint64_t bytes =
                decodedSize(material, widthPx, entries, t) ? uint64_t(widthPx) * t.height * 2 : 2;
            pictureBytes += bytes;
            largest = std::max(largest, bytes);
            ++pictureCount;
        }
    }
    const uint64_t decoding = uint64_t(size) + kMaterialOverhead * materialCount;
    uint64_t cost = PageWorkBytes(decoding, pictureBytes, pictureCount, largest);
    if (cost > kPageWorkMaxBytes)
    {
        Export_Logf(
            "PsxDav: its %llu pictures would take %llu MB, more than the %llu MB a page file may: refused",
            (unsigned long long)pictureCount, (unsigned long long)(cost >> 20),
            (unsigned long long)(kPageWorkMaxBytes >> 20));
        return {};
    }

    // Materials to images; a (texture, colour table) pair is decoded once.
    // This pass finds sizes and transparency only; the pixels come once the
    // pages they fill are known to fit.
    auto decode = [&](uint32_t m, Image& image, bool store)
    {
        const Material& material = materials[m];
        Texture t = {};
        uint32_t widthPx = 0, entries = 0;
        if (!decodedSize(material, widthPx, entries, t)) return false;
        uint16_t table[256] = {};
        if (entries != 0 && cluts[material.clut].page < pageCount)
        {
            const Clut& c = cluts[material.clut];
            const Page& page = pages[c.page];
            uint64_t first = page.pixels + 2 * (uint64_t(c.y) * page.width + c.x);
            for (uint32_t e = 0; e < entries; ++e) table[e] = r.U16(first + 2 * uint64_t(e));
        }
        DecodeTexture(r, t, widthPx, pages, table, image, store);
        return true;
    };
    std::vector<Image> images;
    images.reserve(size_t(pictureCount));
    std::vector<uint32_t> firstMaterial; // the material each image is decoded from
    firstMaterial.reserve(size_t(pictureCount));
    std::vector<uint16_t> slots(materialCount);
    std::unordered_map<uint32_t, uint16_t> seen;
    for (uint32_t m = 0; m < materialCount; ++m)
    {
        const Material& material = materials[m];
        uint32_t key = uint32_t(material.texture) << 16 | material.clut;
        auto found = seen.find(key);
        if (found != seen.end())
        {
            slots[m] = found->second;
            continue;
        }
        Image image;
        if (!decode(m, image, false))
        {
            image.width = image.height = 1;
            image.pixels.assign(1, 0x8000);
            Export_Logf("PsxDav: material %u (texture %u) could not be decoded", m,
                        unsigned(material.texture));
        }
        seen.emplace(key, static_cast<uint16_t>(images.size()));
        slots[m] = static_cast<uint16_t>(images.size());
        images.push_back(std::move(image));
        firstMaterial.push_back(m);
    }

    std::vector<Image*> opaque, cutOut;
    for (Image& image : images) (image.cutOut ? cutOut : opaque).push_back(&image);
    uint32_t opaquePages = PsxDav::Pack(opaque);
    uint32_t cutOutPacked = PsxDav::Pack(cutOut);
    uint32_t cutOutPages = std::max<uint32_t>(1, cutOutPacked);
    for (Image* image : cutOut) image->page += static_cast<int32_t>(opaquePages);
    uint32_t pageTotal = opaquePages + cutOutPages;
    if (pageTotal > 0xFFFF)
    {
        // The page count and the pictures' page numbers are 16-bit fields.
        Export_Logf("PsxDav: its pictures would take %u pages, more than a page file can number", pageTotal);
        return {};
    }

    std::vector<Record> records;
    if (!r.damaged)
    {
        uint32_t count = r.Has(recordList, 4) ? r.U32(recordList) : 0;
        uint64_t pos = uint64_t(recordList) + 4;
        for (uint32_t k = 0; k < count; ++k)
        {
            Record record = {0, {}};
            if (!r.Has(pos, 4))
            {
                if (r.Has(pos, 2)) record.type = r.U16(pos);
                records.push_back(std::move(record));
                break;
            }
            record.type = r.U16(pos);
            uint16_t words = r.U16(pos + 2);
            pos += 4;
            bool cut = false;
            for (uint32_t w = 0; w < words; ++w, pos += 4)
            {
                if (!r.Has(pos, 4))
                {
                    cut = true;
                    break;
                }
                uint32_t word = r.U32(pos);
                if (word < materialTable || (word - materialTable) % 6 != 0) continue;
                uint32_t material = (word - materialTable) / 6;
                if (material < materialCount) record.materials.push_back(static_cast<uint16_t>(material));
            }
            records.push_back(std::move(record));
            if (cut) break;
        }
    }

    const uint32_t slotList = 48;
    uint64_t pictureTable = Align4(slotList + 2 * uint64_t(materialCount));
    uint64_t recordOffset = Align4(pictureTable + 10 * uint64_t(images.size()));
    uint64_t recordBytes = 4;
    for (const Record& record : records) recordBytes += 4 + 4 * uint64_t(record.materials.size());
    uint64_t firstPage = Align4(recordOffset + recordBytes);
    if (firstPage > 0xFFFFFFFFu)
    {
        Export_Logf("%s", kNotUnderstood);
        return {};
    }
    // The packing can leave most of a page empty (a picture just over half a
    // page wide and high takes a page of its own): the output's size is only
    // known now, before it is made.
    const uint64_t outputBytes = Align4(firstPage + pageTotal * kOutputPageBytes) + 4;
    cost = PageWorkBytes(decoding + outputBytes + kPageBytes, pictureBytes, pictureCount, largest);
    if (cost > kPageWorkMaxBytes)
    {
        Export_Logf("PsxDav: its pictures would fill %u pages and take %llu MB, more than the %llu MB a page "
                    "file may: refused",
                    pageTotal, (unsigned long long)(cost >> 20),
                    (unsigned long long)(kPageWorkMaxBytes >> 20));
        return {};
    }

    for (size_t k = 0; k < images.size(); ++k)
        if (images[k].pixels.empty()) decode(firstMaterial[k], images[k], true);

    Writer w;
    w.bytes.reserve(size_t(outputBytes));
    w.Tag("VDX7");
    w.Tag("PSXC");
    for (int i = 0; i < 3; ++i) w.Tag("CHEK");
    w.U32(24);
    w.U16(materialCount);
    w.U16(static_cast<uint16_t>(images.size()));
    w.U16(static_cast<uint16_t>(pageTotal));
    w.U32(slotList);
    w.U32(static_cast<uint32_t>(pictureTable));
    w.U32(static_cast<uint32_t>(firstPage));
    w.U32(static_cast<uint32_t>(recordOffset));
    w.U16(0);
    for (uint16_t slot : slots) w.U16(slot);
    w.Pad4();
    for (const Image& image : images)
    {
        w.U16(static_cast<uint16_t>(image.x));
        w.U16(static_cast<uint16_t>(image.width));
        w.U16(static_cast<uint16_t>(image.y));
        w.U16(static_cast<uint16_t>(image.height));
        w.U16(static_cast<uint16_t>(image.page));
    }
    w.Pad4();
    w.U32(static_cast<uint32_t>(records.size()));
    for (const Record& record : records)
    {
        w.U16(record.type);
        w.U16(static_cast<uint16_t>(record.materials.size()));
        for (uint16_t material : record.materials) w.U32(slotList + 2 * uint32_t(material));
    }
    w.Pad4();

    std::vector<std::vector<const Image*>> onPage(pageTotal);
    for (const Image& image : images) onPage[size_t(image.page)].push_back(&image);
    std::vector<uint16_t> pixels(size_t(PsxDav::kPageSide) * PsxDav::kPageSide);
    for (uint32_t p = 0; p < pageTotal; ++p)
    {
        std::fill(pixels.begin(), pixels.end(), uint16_t(0x8000));
        for (const Image* image : onPage[p])
        {
            // Pack keeps every image inside its page; the clip only guards
            // against an image larger than a page.
            uint32_t x = uint32_t(image->x), y = uint32_t(image->y);
            uint32_t width = std::min(image->width, PsxDav::kPageSide - std::min(x, PsxDav::kPageSide));
            for (uint32_t i = 0; i < image->height && y + i < PsxDav::kPageSide; ++i)
                std::copy_n(image->pixels.begin() + ptrdiff_t(i) * image->width, width,
                            pixels.begin() + ptrdiff_t(y + i) * PsxDav::kPageSide + x);
        }
        bool cutOutPage = p >= opaquePages;
        w.U16(0);
        w.U16(static_cast<uint16_t>(PsxDav::kPageSide));
        w.U16(0);
        w.U16(static_cast<uint16_t>(PsxDav::kPageSide));
        w.U16(cutOutPage ? 10 : 5);
        for (uint16_t v : pixels) w.U16(cutOutPage ? To4444(v) : v);
    }
    w.Pad4();
    w.Tag("END ");

    Export_Logf("PsxDav: %u materials as %u images, on %u opaque and %u cut-out pages",
                unsigned(materialCount), unsigned(images.size()), opaquePages, cutOutPacked);
    return std::make_shared<const std::string>(std::move(w.bytes));
}
} // namespace

std::shared_ptr<const std::string> ExportPsxDav_Convert(const void* data, size_t size)
{
    if (!ExportPsxDav_Is(data, size)) return {};
    const uint8_t* in = static_cast<const uint8_t*>(data);
    Fingerprint print = FingerprintOf(in, size);
    {
        std::lock_guard<std::mutex> hold(s_cacheLock);
        if (s_cacheOut && print == s_cacheIn) return s_cacheOut;
        // The last file's conversion goes first, so that two are not held at once.
        s_cacheOut.reset();
    }
    try
    {
        std::shared_ptr<const std::string> out = Convert(in, size);
        if (out)
        {
            std::lock_guard<std::mutex> hold(s_cacheLock);
            s_cacheIn = print;
            s_cacheOut = out;
        }
        return out;
    }
    catch (const std::bad_alloc&)
    {
        // Told as what it is: a null here reads as a file that is not a
        // page file, and the export would blame the game's files.
        Export_Logf("PsxDav: not enough memory to convert a page file of %zu bytes", size);
        throw;
    }
}
