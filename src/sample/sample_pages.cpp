/*
 * Draws small palette pictures (framed signs with blocky lettering, patterned tiles and a font
 * sheet) and packs them into level page files in two layouts. Pictures are Canvas grids of indices
 * into a sixteen-colour palette. The PC writer packs each pixel format's pictures onto shared 256
 * x 256 pages through PsxDav::Pack, then writes header, slot list, picture table, records and
 * pages in that order. The PlayStation writer gives every texture a page of its own and puts all
 * colour tables as rows of one extra page. Each level builder fills its picture list, turns empty
 * entries into tiles, and hands the list with its slots or materials and records to its writer.
 */
#include "sample/sample_pages.h"

#include "extract/extract_bytes.h"
#include "langexport/langexport_psxdav_pack.h"

#include <algorithm>
#include <cstring>

namespace
{
// --- drawing -----------------------------------------------------------------

struct Rgb
{
    uint8_t r, g, b;
};

// Palette index 0 is transparent; the rest are opaque.
const Rgb kPalette[16] = {
    {0, 0, 0},      {0, 0, 0},      {255, 255, 255}, {200, 40, 40},   {40, 160, 60},   {40, 80, 200},
    {240, 210, 40}, {240, 130, 30}, {60, 200, 220},  {190, 60, 190},  {128, 128, 128}, {20, 30, 90},
    {20, 80, 40},   {120, 70, 30},  {250, 160, 190}, {200, 200, 200},
};
// Names for the palette indices in kPalette's order; kClear is 0 and kBlack 1, so both are black
// but only index 0 is the transparent one.
enum : uint8_t
{
    kClear,
    kBlack,
    kWhite,
    kRed,
    kGreen,
    kBlue,
    kYellow,
    kOrange,
    kCyan,
    kMagenta,
    kGrey,
    kNavy,
    kForest,
    kBrown,
    kPink,
    kSilver
};

// Blocky 5 x 7 letters, one row of five bits (high bit left) per byte.
struct Glyph
{
    char c;
    // Bit value 16 is the leftmost of the five columns: 'A' row 0 is 14, binary 01110, lighting
    // columns 1 to 3.
    uint8_t rows[7];
};
const Glyph kGlyphs[] = {
    {'A', {14, 17, 17, 31, 17, 17, 17}}, {'B', {30, 17, 17, 30, 17, 17, 30}},
    {'C', {14, 17, 16, 16, 16, 17, 14}}, {'D', {30, 17, 17, 17, 17, 17, 30}},
    {'E', {31, 16, 16, 30, 16, 16, 31}}, {'F', {31, 16, 16, 30, 16, 16, 16}},
    {'G', {14, 17, 16, 23, 17, 17, 15}}, {'H', {17, 17, 17, 31, 17, 17, 17}},
    {'I', {14, 4, 4, 4, 4, 4, 14}},      {'J', {7, 2, 2, 2, 2, 18, 12}},
    {'K', {17, 18, 20, 24, 20, 18, 17}}, {'L', {16, 16, 16, 16, 16, 16, 31}},
    {'M', {17, 27, 21, 21, 17, 17, 17}}, {'N', {17, 17, 25, 21, 19, 17, 17}},
    {'O', {14, 17, 17, 17, 17, 17, 14}}, {'P', {30, 17, 17, 30, 16, 16, 16}},
    {'Q', {14, 17, 17, 17, 21, 18, 13}}, {'R', {30, 17, 17, 30, 20, 18, 17}},
    {'S', {15, 16, 16, 14, 1, 1, 30}},   {'T', {31, 4, 4, 4, 4, 4, 4}},
    {'U', {17, 17, 17, 17, 17, 17, 14}}, {'V', {17, 17, 17, 17, 17, 10, 4}},
    {'W', {17, 17, 17, 21, 21, 21, 10}}, {'X', {17, 17, 10, 4, 10, 17, 17}},
    {'Y', {17, 17, 10, 4, 4, 4, 4}},     {'Z', {31, 1, 2, 4, 8, 16, 31}},
    {'0', {14, 17, 19, 21, 25, 17, 14}}, {'1', {4, 12, 4, 4, 4, 4, 14}},
    {'2', {14, 17, 1, 2, 4, 8, 31}},     {'3', {31, 2, 4, 2, 1, 17, 14}},
    {'4', {2, 6, 10, 18, 31, 2, 2}},     {'5', {31, 16, 30, 1, 1, 17, 14}},
    {'6', {6, 8, 16, 30, 17, 17, 14}},   {'7', {31, 1, 2, 4, 8, 8, 8}},
    {'8', {14, 17, 17, 14, 17, 17, 14}}, {'9', {14, 17, 17, 15, 1, 2, 12}},
    {'!', {4, 4, 4, 4, 4, 0, 4}},        {'?', {14, 17, 1, 2, 4, 0, 4}},
    {'\'', {4, 4, 8, 0, 0, 0, 0}},       {'(', {2, 4, 8, 8, 8, 4, 2}},
    {')', {8, 4, 2, 2, 2, 4, 8}},        {'+', {0, 4, 4, 31, 4, 4, 0}},
    {',', {0, 0, 0, 0, 12, 4, 8}},       {'-', {0, 0, 0, 31, 0, 0, 0}},
    {'.', {0, 0, 0, 0, 0, 12, 12}},      {'/', {1, 1, 2, 4, 8, 16, 16}},
    {':', {0, 12, 12, 0, 12, 12, 0}},    {'=', {0, 0, 31, 0, 31, 0, 0}},
};

// Linear search; nullptr for any character without a glyph (lower case, space), which letter()
// then leaves blank.
const uint8_t* glyphRows(char c)
{
    for (const Glyph& g : kGlyphs)
        if (g.c == c) return g.rows;
    return nullptr;
}

// A picture as palette indices.
struct Canvas
{
    uint32_t width, height;
    // Row-major: pixel (x, y) is at y * width + x.
    std::vector<uint8_t> px;

    Canvas(uint32_t w, uint32_t h, uint8_t fill = kClear) : width(w), height(h), px(size_t(w) * h, fill) {}

    // Points outside the canvas are dropped, so rect, frame and letter may run over the edges
    // without harm to the vector.
    void set(int x, int y, uint8_t c)
    {
        if (x >= 0 && y >= 0 && uint32_t(x) < width && uint32_t(y) < height) px[size_t(y) * width + x] = c;
    }
    void rect(int x, int y, int w, int h, uint8_t c)
    {
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i) set(i, j, c);
    }
    // One-pixel border of size w x h; the corner pixels are drawn twice.
    void frame(int x, int y, int w, int h, uint8_t c)
    {
        rect(x, y, w, 1, c);
        rect(x, y + h - 1, w, 1, c);
        rect(x, y, 1, h, c);
        rect(x + w - 1, y, 1, h, c);
    }
    // Each lit bit becomes a scale x scale square, so a glyph covers 5*scale by 7*scale pixels;
    // upsideDown reads the rows bottom first.
    void letter(int x, int y, char c, int scale, uint8_t colour, bool upsideDown = false)
    {
        const uint8_t* rows = glyphRows(c);
        if (!rows) return;
        for (int r = 0; r < 7; ++r)
            for (int b = 0; b < 5; ++b)
                if (rows[upsideDown ? 6 - r : r] & (16 >> b))
                    rect(x + b * scale, y + r * scale, scale, scale, colour);
    }
    // Centred text at the largest scale that fits (at least 1).
    void text(const std::string& s, uint8_t colour)
    {
        int n = int(s.size());
        // A letter takes six columns (five plus a gap) with one column of margin, and nine rows
        // for seven; e.g. five letters on a 128 x 48 sign give min(128/31, 48/9) = 4. An empty
        // string draws nothing.
        int scale = std::max(1, std::min(int(width) / (6 * n + 1), int(height) / 9));
        // The width drops the last gap: continuing the example, w = 29*4 = 116 and h = 28, so the
        // text starts at (6, 10).
        int w = (6 * n - 1) * scale, h = 7 * scale;
        int x = (int(width) - w) / 2, y = (int(height) - h) / 2;
        for (int i = 0; i < n; ++i) letter(x + 6 * scale * i, y, s[size_t(i)], scale, colour);
    }
    // Copies a w x h region from (x, y) without clipping, so the region must lie inside this
    // canvas; the callers cut 64-pixel columns from signs exactly as wide as the cuts.
    Canvas cut(uint32_t x, uint32_t y, uint32_t w, uint32_t h) const
    {
        Canvas out(w, h);
        for (uint32_t j = 0; j < h; ++j)
            for (uint32_t i = 0; i < w; ++i) out.px[size_t(j) * w + i] = px[size_t(y + j) * width + x + i];
        return out;
    }
};

// A framed sign with its text; transparent corners.
Canvas sign(uint32_t w, uint32_t h, const std::string& text, uint8_t background, uint8_t ink)
{
    Canvas c(w, h, background);
    c.frame(0, 0, int(w), int(h), ink);
    c.text(text, ink);
    // The four corner pixels take kClear, rounding the frame.
    c.set(0, 0, kClear);
    c.set(int(w) - 1, 0, kClear);
    c.set(0, int(h) - 1, kClear);
    c.set(int(w) - 1, int(h) - 1, kClear);
    return c;
}

// Small tiles that differ from each other: checks, stripes, a dot.
Canvas tile(uint32_t side, uint32_t n)
{
    // a and b are colour indices from 3 to 15. The pattern follows n % 3: 0 gives 4-pixel checks,
    // 1 diagonal stripes two pixels in six, 2 a disc of radius about side/3. E.g. n = 14 gives a =
    // 4 (green), b = 9 (magenta) and a disc.
    uint8_t a = uint8_t(3 + n % 13), b = uint8_t(3 + (n / 13 + n * 5) % 13);
    Canvas c(side, side, a);
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x)
            if ((n % 3 == 0 && ((x / 4 + y / 4) % 2)) || (n % 3 == 1 && ((x + y + n) % 6 < 2)) ||
                (n % 3 == 2 &&
                 (x - side / 2) * (x - side / 2) + (y - side / 2) * (y - side / 2) < side * side / 9))
                c.px[size_t(y) * side + x] = b;
    return c;
}

// The font grid: sixteen 16 x 16 cells a row, fourteen rows.
const char* const kFontRows[14] = {
    " !ÓÃÓÒÔ'()Õ+,-./", "0123456789:ÖÍ=Ì?", "ÚABCDEFGHIJKLMNO", "PQRSTUVWXYZÉ    ", "ÙABCDEFGHIJKLMNO",
    "PQRSTUVWXYZÈ    ", "ÛABCDEFGHIJKLMNO", "PQRSTUVWXYZÊ    ", "Ü¡0123456789    ", "ÇÑ0123456789ÀÁÂ¿",
    "ÀÁÂÃÄ  ÇÈÉÊ ÌÍ  ", " ÑÒÓÔÕÖ  ÙÚÛÜ Î ", "ÀÁÂÃÄ  ÇÈÉÊ ÌÍ  ", " ÑÒÓÔÕÖ  ÙÚÛÜ  Ä",
};

// A Latin-1 letter as its base letter and the mark drawn over (or under) it.
void splitLetter(uint32_t code, char& base, char& mark)
{
    // Thirty entries, one per code from U+00C0 to U+00DD: 0xC9 gives base 'E' with mark '\'', 0xD1
    // gives 'N' with '~'.
    static const char* const kBase = "AAAAAAACEEEEIIIIDNOOOOOxOUUUUY"; // from U+00C0
    static const char* const kMark = "`'^~:o ,`'^:`'^: ~`'^~:  `'^:'";
    mark = ' ';
    if (code < 128)
        base = char(code);
    else if (code == 0xA1 || code == 0xBF)
    {
        base = code == 0xA1 ? '!' : '?';
        mark = 'v'; // drawn upside down
    }
    else if (code >= 0xC0 && code < 0xC0 + 30)
    {
        base = kBase[code - 0xC0];
        mark = kMark[code - 0xC0];
    }
    else
        base = '?';
}

// A 256 x 224 sheet of fourteen rows of sixteen 16 x 16 cells; each letter is drawn at scale 2 (10
// x 14 pixels) at (3, 2) in its cell, its mark just above, or just below for the cedilla.
Canvas fontPicture()
{
    Canvas c(256, 224);
    for (int row = 0; row < 14; ++row)
    {
        const unsigned char* s = reinterpret_cast<const unsigned char*>(kFontRows[row]);
        // Ink by pair of rows: white, yellow, cyan and pink for rows 0 to 7, white from row 8 on.
        uint8_t ink = row < 2 ? kWhite : row < 4 ? kYellow : row < 6 ? kCyan : row < 8 ? kPink : kWhite;
        // Stops at the end of a shorter row; spaces leave their cell blank.
        for (int col = 0; col < 16 && *s; ++col)
        {
            uint32_t code = *s++;
            // The row strings are UTF-8: a lead byte from 0xC0 joins its five low bits with the
            // next byte's six, so C3 89 gives 0xC9.
            if (code >= 0xC0 && *s) code = (code & 0x1F) << 6 | (*s++ & 0x3F);
            char base, mark;
            splitLetter(code, base, mark);
            int x = col * 16 + 3, y = row * 16 + 2;
            c.letter(x, y, base, 2, ink, mark == 'v');
            switch (mark)
            {
                case '\'':
                    c.rect(x + 5, y - 2, 3, 1, ink);
                    break;
                case '`':
                    c.rect(x + 2, y - 2, 3, 1, ink);
                    break;
                case '^':
                    // Circumflex as three two-pixel steps, rising then falling.
                    c.rect(x + 2, y - 1, 2, 1, ink), c.rect(x + 4, y - 2, 2, 1, ink),
                        c.rect(x + 6, y - 1, 2, 1, ink);
                    break;
                case '~':
                    c.rect(x + 1, y - 1, 3, 1, ink), c.rect(x + 4, y - 2, 4, 1, ink);
                    break;
                case ':':
                    c.rect(x + 2, y - 2, 2, 1, ink), c.rect(x + 6, y - 2, 2, 1, ink);
                    break;
                case 'o':
                    c.rect(x + 4, y - 2, 2, 1, ink);
                    break;
                case ',':
                    c.rect(x + 4, y + 14, 2, 2, ink);
                    break;
                default:
                    break;
            }
        }
    }
    return c;
}

// --- PC layout ---------------------------------------------------------------

uint16_t encodePc(uint8_t index, uint16_t format)
{
    const Rgb& c = kPalette[index];
    // format & 3 picks the packing: 1 is 5-5-5 plus a top bit, 2 is 4-4-4 plus a top nibble, 0
    // (and 3) is 5-6-5. In 1 and 2 kClear sets only the top bit or nibble and opaque colours leave
    // it zero; 5-6-5 encodes kClear as black, 0. E.g. kRed in 5-6-5 is 25 << 11 | 10 << 5 | 5 =
    // 0xC945.
    switch (format & 3)
    {
        case 1:
            return index == kClear ? 0x8000 : uint16_t((c.r >> 3) << 10 | (c.g >> 3) << 5 | c.b >> 3);
        case 2:
            return index == kClear ? 0xF000 : uint16_t((c.r >> 4) << 8 | (c.g >> 4) << 4 | c.b >> 4);
        default:
            return uint16_t((c.r >> 3) << 11 | (c.g >> 2) << 5 | c.b >> 3);
    }
}

struct PcPicture
{
    Canvas canvas;
    uint16_t format; // 0 565, 1 1555, 2 4444
};

struct PcRecord
{
    uint16_t type;
    std::vector<uint32_t> pictures; // words pointing at picture table entries
    std::vector<uint32_t> slots;    // then words pointing at slots
};

// Appends zero bytes up to the next multiple of four.
void pad4(ByteList& out)
{
    while (out.size() % 4) out.push_back(0);
}

ByteList writePc(const std::vector<PcPicture>& pictures, const std::vector<uint16_t>& slots,
                 const std::vector<PcRecord>& records)
{
    // Pictures of one format share pages; each format packs on its own.
    std::vector<PsxDav::Image> places(pictures.size());
    std::vector<uint16_t> pageFormats;
    // Order 1, 2, 0 puts the 1555 pages first, then 4444, then 565.
    for (uint16_t format : {uint16_t(1), uint16_t(2), uint16_t(0)})
    {
        std::vector<PsxDav::Image*> group;
        for (size_t i = 0; i < pictures.size(); ++i)
            if (pictures[i].format == format)
            {
                places[i].width = pictures[i].canvas.width;
                places[i].height = pictures[i].canvas.height;
                group.push_back(&places[i]);
            }
        // Pack returns the pages its group used; adding first to each page number makes pages
        // count across all groups, and pageFormats gets one format entry per page.
        uint32_t first = uint32_t(pageFormats.size()), used = PsxDav::Pack(group);
        for (PsxDav::Image* image : group) image->page += int32_t(first);
        pageFormats.insert(pageFormats.end(), used, format);
    }

    // Equal to the header length, 20 + 4 + 3*2 + 4*4 + 2 = 48, so the slot list follows it
    // directly.
    const uint32_t slotList = 48;
    // Each section starts on a 4-byte boundary: with 3 slots and 12 pictures, the table is at 56,
    // the records at 176.
    uint32_t table = (slotList + 2 * uint32_t(slots.size()) + 3) & ~3u;
    uint32_t recordList = (table + 10 * uint32_t(pictures.size()) + 3) & ~3u;
    uint32_t recordBytes = 4;
    // Four bytes for the record count, then per record a header word and one word per entry; one
    // record with a picture and a slot takes 16, putting pcLevel's first page at 192.
    for (const PcRecord& r : records) recordBytes += 4 + 4 * uint32_t(r.pictures.size() + r.slots.size());
    uint32_t firstPage = recordList + recordBytes;

    ByteList out;
    putBytes(out, "VDX7QMPC\0\0\0\0\0\0\0\0\0\0\0\0", 20);
    putLe32(out, 24);
    putLe16(out, uint16_t(slots.size()));
    putLe16(out, uint16_t(pictures.size()));
    putLe16(out, uint16_t(pageFormats.size()));
    putLe32(out, slotList);
    putLe32(out, table);
    putLe32(out, firstPage);
    putLe32(out, recordList);
    // Brings the header to 48 bytes, where the slot list starts.
    putLe16(out, 0);
    for (uint16_t s : slots) putLe16(out, s);
    pad4(out);
    for (const PsxDav::Image& p : places)
    {
        // Picture table entry, 10 bytes: x, width, y, height, page.
        putLe16(out, uint16_t(p.x));
        putLe16(out, uint16_t(p.width));
        putLe16(out, uint16_t(p.y));
        putLe16(out, uint16_t(p.height));
        putLe16(out, uint16_t(p.page));
    }
    pad4(out);
    putLe32(out, uint32_t(records.size()));
    for (const PcRecord& r : records)
    {
        // Type in the low half, entry count in the high half.
        putLe32(out, r.type | uint32_t(r.pictures.size() + r.slots.size()) << 16);
        // Entries are absolute file offsets of a picture table entry or of a slot.
        for (uint32_t p : r.pictures) putLe32(out, table + 10 * p);
        for (uint32_t s : r.slots) putLe32(out, slotList + 2 * s);
    }
    for (size_t page = 0; page < pageFormats.size(); ++page)
    {
        // Each page is 256 x 256 halfwords, prefilled with the format's encoding of kClear so
        // areas no picture covers stay clear.
        std::vector<uint16_t> pixels(256 * 256, encodePc(kClear, pageFormats[page]));
        for (size_t i = 0; i < pictures.size(); ++i)
        {
            if (size_t(places[i].page) != page) continue;
            const Canvas& c = pictures[i].canvas;
            for (uint32_t y = 0; y < c.height; ++y)
                for (uint32_t x = 0; x < c.width; ++x)
                    pixels[size_t(places[i].y + y) * 256 + places[i].x + x] =
                        encodePc(c.px[size_t(y) * c.width + x], pageFormats[page]);
        }
        // Page header: 0, 256, 0, 256, then the page's format.
        putLe16(out, 0);
        putLe16(out, 256);
        putLe16(out, 0);
        putLe16(out, 256);
        putLe16(out, pageFormats[page]);
        for (uint16_t v : pixels) putLe16(out, v);
    }
    pad4(out);
    putBytes(out, "END ", 4);
    return out;
}

// Small tiles up to `count` pictures, keeping the pictures already placed.
void fillWithTiles(std::vector<PcPicture>& pictures, size_t count)
{
    // count must not exceed pictures.size(); entries that already have a canvas (non-zero width)
    // stay. Tile i is 8, 16 or 24 pixels by i % 3, in 1555 for even i and 565 for odd.
    for (size_t i = 0; i < count; ++i)
        if (pictures[i].canvas.width == 0)
            pictures[i] = {tile(8 + 8 * (i % 3), uint32_t(i)), uint16_t(i % 2 ? 0 : 1)};
}

ByteList pcWheel()
{
    // The empty canvases mark the entries fillWithTiles replaces.
    std::vector<PcPicture> pictures(149, PcPicture{Canvas(0, 0), 0});
    // Where the known release keeps the wheel's lettering.
    pictures[3] = {sign(128, 112, "WHEEL", kNavy, kYellow), 1};
    pictures[76] = {sign(64, 64, "GO", kForest, kWhite), 1};
    pictures[129] = {sign(128, 40, "CHOOSE", kBrown, kWhite), 1};
    // The language names: English, Spanish, Italian, Portuguese.
    pictures[10] = {sign(180, 124, "ENGLISH", kBlue, kWhite), 1};
    pictures[11] = {sign(180, 124, "ESPANOL", kRed, kYellow), 1};
    pictures[12] = {sign(180, 124, "ITALIANO", kForest, kWhite), 1};
    pictures[13] = {sign(180, 124, "PORTUGUES", kOrange, kNavy), 1};
    fillWithTiles(pictures, pictures.size());
    std::vector<uint16_t> slots(50);
    // Slots 0 to 45 hold 20 to 65; slots 46 to 49 hold 10 to 13, the numbers of the four language
    // pictures.
    for (uint16_t s = 0; s < 46; ++s) slots[s] = uint16_t(20 + s);
    slots[46] = 10;
    slots[47] = 11;
    slots[48] = 12;
    slots[49] = 13;
    // A single record, type 3, naming slots 0 and 1 and no pictures.
    return writePc(pictures, slots, {{3, {}, {0, 1}}});
}

ByteList pcLvl00()
{
    std::vector<PcPicture> pictures(250, PcPicture{Canvas(0, 0), 0});
    // The font sheet is the only 4444 picture here.
    pictures[0] = {fontPicture(), 2};
    // The known release's lettered places, with lettering of our own.
    pictures[18] = {sign(32, 16, "EXIT", kRed, kWhite), 1};
    pictures[57] = {sign(128, 72, "TRAINING", kNavy, kCyan), 1};
    pictures[68] = {sign(128, 112, "WHEEL", kNavy, kYellow), 1};
    pictures[123] = {sign(256, 240, "WELCOME", kForest, kYellow), 0};
    Canvas zone = sign(256, 64, "TRAINING ZONE", kOrange, kBlack);
    // Four 64 x 64 pieces of one sign, left to right, at 224 to 227.
    for (uint32_t k = 0; k < 4; ++k) pictures[224 + k] = {zone.cut(64 * k, 0, 64, 64), 1};
    Canvas studio = sign(128, 63, "STUDIO", kMagenta, kWhite);
    // Two 64 x 63 pieces of one sign at 233 and 234.
    for (uint32_t k = 0; k < 2; ++k) pictures[233 + k] = {studio.cut(64 * k, 0, 64, 63), 1};
    fillWithTiles(pictures, pictures.size());
    std::vector<uint16_t> slots = {1, 2, 3, 4};
    // A record of another type first: the font is named by the first of type 36.
    return writePc(pictures, slots, {{7, {5, 6}, {}}, {36, {0}, {}}, {36, {18}, {}}});
}

ByteList pcLevel(const std::string& level)
{
    std::vector<PcPicture> pictures(12, PcPicture{Canvas(0, 0), 0});
    // A 1555 sign with the level name, a 4444 sign and ten tiles; the one record, type 1, names
    // picture 0 and slot 1.
    pictures[0] = {sign(128, 48, level, kNavy, kWhite), 1};
    pictures[1] = {sign(64, 32, "QM", kRed, kYellow), 2};
    fillWithTiles(pictures, pictures.size());
    return writePc(pictures, {0, 1, 2}, {{1, {0}, {1}}});
}

// --- PlayStation layout --------------------------------------------------------

uint16_t psxColour(uint8_t index)
{
    // kClear gives 0; other colours pack 5 bits each, red lowest and blue highest, e.g. kBlue
    // gives 5 | 10 << 5 | 25 << 10 = 0x6545.
    if (index == kClear) return 0;
    const Rgb& c = kPalette[index];
    uint16_t v = uint16_t(c.r >> 3 | (c.g >> 3) << 5 | (c.b >> 3) << 10);
    return v ? v : 0x8000; // 0 would be transparent: black keeps the flag bit
}

struct PsxTexture
{
    Canvas canvas;
    uint16_t mode; // 0 direct, 1 8-bit, 2 4-bit
};

struct PsxMaterial
{
    // Indices into the texture list and the colour-table list.
    uint16_t texture, clut;
};

// Each texture on a video-memory piece of its own; the colour tables are the
// rows of one more piece, 256 entries wide.
ByteList writePsx(const std::vector<PsxTexture>& textures, const std::vector<std::vector<uint16_t>>& cluts,
                  const std::vector<PsxMaterial>& materials,
                  const std::vector<std::pair<uint16_t, std::vector<uint16_t>>>& records)
{
    // The header is 48 bytes plus a 20-byte section label, so materials start at 68; the tables
    // follow back to back at 6, 12 and 12 bytes an entry. Two materials, two textures and one
    // colour table put textures at 80, tables at 104 and pages at 116.
    const uint32_t materialTable = 68;
    uint32_t textureTable = materialTable + 6 * uint32_t(materials.size());
    uint32_t clutList = textureTable + 12 * uint32_t(textures.size());
    uint32_t pageList = clutList + 12 * uint32_t(cluts.size());

    ByteList pages;
    // Page count first: one per texture plus the colour-table page.
    putLe32(pages, uint32_t(textures.size() + 1));
    ByteList textureRecords;
    for (size_t t = 0; t < textures.size(); ++t)
    {
        const Canvas& c = textures[t].canvas;
        uint16_t mode = textures[t].mode;
        // Pixels per 16-bit unit: 4 in 4-bit mode, 2 in 8-bit, 1 direct. units rounds the width
        // up, so a 10-pixel 4-bit row takes 3 units and its last two pixels are index 0.
        uint32_t perUnit = mode == 2 ? 4 : mode == 1 ? 2 : 1;
        uint16_t units = uint16_t((c.width + perUnit - 1) / perUnit);
        // Texture record: 0, width in units, 0, height, its page (the texture's own index), mode.
        for (uint16_t v : {uint16_t(0), units, uint16_t(0), uint16_t(c.height), uint16_t(t), mode})
            putLe16(textureRecords, v);
        putLe16(pages, 0);
        putLe16(pages, units);
        putLe16(pages, 0);
        putLe16(pages, uint16_t(c.height));
        for (uint32_t y = 0; y < c.height; ++y)
            for (uint32_t u = 0; u < units; ++u)
            {
                uint16_t v = 0;
                for (uint32_t k = 0; k < perUnit; ++k)
                {
                    uint32_t x = u * perUnit + k;
                    uint8_t index = x < c.width ? c.px[size_t(y) * c.width + x] : 0;
                    // The lowest bits hold the leftmost pixel in both indexed modes.
                    if (mode == 0)
                        v = psxColour(index);
                    else if (mode == 1)
                        v = uint16_t(v | index << (8 * k));
                    else
                        v = uint16_t(v | (index & 15) << (4 * k));
                }
                putLe16(pages, v);
            }
    }
    ByteList clutRecords;
    // The colour tables use the page after the textures: 256 entries wide, one row per table.
    uint16_t clutPage = uint16_t(textures.size());
    putLe16(pages, 0);
    putLe16(pages, 256);
    putLe16(pages, 0);
    putLe16(pages, uint16_t(cluts.size()));
    for (size_t k = 0; k < cluts.size(); ++k)
    {
        // Table k is row k of that page, 16 entries wide.
        for (uint16_t v : {uint16_t(0), uint16_t(16), uint16_t(k), uint16_t(1), clutPage, uint16_t(0)})
            putLe16(clutRecords, v);
        // Rows are padded to 256 entries with zeros.
        for (uint32_t e = 0; e < 256; ++e) putLe16(pages, e < cluts[k].size() ? cluts[k][e] : 0);
    }
    // Records follow the last page.
    uint32_t recordList = pageList + uint32_t(pages.size());

    ByteList out;
    putBytes(out, "QMPS", 4);
    putBytes(out, "V2.6", 4);
    // Zero-fills to offset 20, where the counts begin.
    out.resize(20, 0);
    putLe16(out, uint16_t(materials.size()));
    putLe16(out, uint16_t(textures.size()));
    putLe16(out, uint16_t(cluts.size()));
    putLe16(out, uint16_t(textures.size() + 1));
    // Low half first, the same bytes as a little-endian 32-bit word.
    putLe16(out, uint16_t(materialTable));
    putLe16(out, uint16_t(materialTable >> 16));
    putLe32(out, textureTable);
    putLe32(out, clutList);
    putLe16(out, uint16_t(pageList));
    putLe16(out, uint16_t(pageList >> 16));
    putLe32(out, recordList);
    putBytes(out, "----Section material", 20);
    for (const PsxMaterial& m : materials)
    {
        putLe16(out, m.texture);
        putLe16(out, m.clut);
        putLe16(out, 0);
    }
    out.insert(out.end(), textureRecords.begin(), textureRecords.end());
    out.insert(out.end(), clutRecords.begin(), clutRecords.end());
    out.insert(out.end(), pages.begin(), pages.end());
    putLe32(out, uint32_t(records.size()));
    for (const auto& [type, words] : records)
    {
        putLe16(out, type);
        putLe16(out, uint16_t(words.size()));
        // Records name materials by absolute offset, 6 bytes apart from the material table.
        for (uint16_t m : words) putLe32(out, materialTable + 6 * uint32_t(m));
    }
    return out;
}

// A colour table giving palette index i the colour of `map[i]` (identity
// when empty).
std::vector<uint16_t> clut(std::initializer_list<uint8_t> map = {})
{
    // Sixteen entries: index i takes the colour of map[i] for the indices map covers and its own
    // otherwise, so clut({0, 1, 2, 5}) shows index 3 (red) as blue.
    std::vector<uint16_t> table(16);
    std::vector<uint8_t> m(map);
    for (uint8_t i = 0; i < 16; ++i) table[i] = psxColour(i < m.size() ? m[i] : i);
    return table;
}

ByteList psxWheel()
{
    std::vector<PsxTexture> textures = {
        {tile(16, 1), 2},
        {tile(32, 2), 1},
        {sign(128, 128, "ENGLISH", kBlue, kWhite), 2},
        {sign(128, 128, "FRANCAIS", kNavy, kYellow), 1},
        {sign(128, 128, "PORTUGUES", kOrange, kNavy), 0},
        {sign(128, 128, "ESPANOL", kRed, kYellow), 2},
    };
    // The second table shows indices 3, 4 and 5 as magenta, red and green.
    std::vector<std::vector<uint16_t>> cluts = {clut(), clut({0, 1, 2, 9, 3, 4})};
    std::vector<PsxMaterial> materials(63);
    // Materials 0 to 58 alternate textures 0 and 1 and switch colour table every two; 59 to 62 are
    // the four language signs with the identity table.
    for (uint16_t m = 0; m < 59; ++m) materials[m] = {uint16_t(m % 2), uint16_t(m % 4 < 2 ? 0 : 1)};
    materials[59] = {2, 0};
    materials[60] = {3, 0};
    materials[61] = {4, 0};
    materials[62] = {5, 0};
    // One record, type 3, naming materials 59 and 60.
    return writePsx(textures, cluts, materials, {{3, {59, 60}}});
}

ByteList psxLev00()
{
    std::vector<PsxTexture> textures = {
        {fontPicture(), 2},
        {sign(64, 32, "EXIT", kRed, kWhite), 2},
        {sign(96, 48, "LEVEL 00", kForest, kWhite), 1},
        {tile(16, 4), 0},
    };
    // The second table recolours the sign (red to blue): a second picture.
    std::vector<std::vector<uint16_t>> cluts = {clut(), clut({0, 1, 2, 5})};
    // Material 2 is the EXIT sign through the second table; the type-36 record names material 0,
    // the font.
    std::vector<PsxMaterial> materials = {{0, 0}, {1, 0}, {1, 1}, {2, 0}, {3, 0}, {1, 0}};
    return writePsx(textures, cluts, materials, {{7, {3, 4}}, {36, {0}}});
}

ByteList psxLevel(const std::string& level)
{
    // A 4-bit sign with the level name and a direct-colour tile, both through the identity table.
    std::vector<PsxTexture> textures = {{sign(128, 48, level, kNavy, kWhite), 2}, {tile(16, 7), 0}};
    return writePsx(textures, {clut()}, {{0, 0}, {1, 0}}, {{1, {0, 1}}});
}
} // namespace

std::vector<uint8_t> samplePagesPc(const std::string& level)
{
    // Names must match exactly, case included; any other name gives a generic level showing that
    // name.
    if (level == "Wheel") return pcWheel();
    if (level == "Lvl-00") return pcLvl00();
    return pcLevel(level);
}

std::vector<uint8_t> samplePagesPsx(const std::string& level)
{
    // Exact, case-sensitive match, as for the PC names.
    if (level == "WHEEL") return psxWheel();
    if (level == "LEV00") return psxLev00();
    return psxLevel(level);
}
