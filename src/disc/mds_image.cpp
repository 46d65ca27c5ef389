// The Alcohol descriptor, a little-endian binary file: a header, one block per
// session, and for each session one 80-byte block per line of its table of
// contents (the three of points 0xA0 to 0xA2, then one per track). A track's
// block points to an extra block (its pregap and length in sectors) and to the
// block that names its image file. Every offset and count is checked against
// the descriptor's size before it is followed.
#include "disc/mds_image.h"

#include "disc/reason_text.h"

#include <cstring>

namespace
{

constexpr char kSignature[16] = {'M', 'E', 'D', 'I', 'A', ' ', 'D', 'E',
                                 'S', 'C', 'R', 'I', 'P', 'T', 'O', 'R'};

// The header.
constexpr size_t kHeaderBytes = 0x58;
constexpr size_t kVersion = 0x10; // major, minor
constexpr size_t kMedium = 0x12;
constexpr size_t kSessionCount = 0x14;
constexpr size_t kSessionsAt = 0x50;
// A session's block.
constexpr size_t kSessionBytes = 24;
constexpr size_t kBlockCount = 0x0A;
constexpr size_t kTracksAt = 0x14;
// A track's block.
constexpr size_t kTrackBytes = 80;
constexpr size_t kMode = 0x00;
constexpr size_t kPoint = 0x04;
constexpr size_t kExtraAt = 0x0C;
constexpr size_t kSectorSize = 0x10;
constexpr size_t kStartOffset = 0x28;
constexpr size_t kFileCount = 0x30;
constexpr size_t kFileBlockAt = 0x34;
// The extra block: pregap, then length.
constexpr size_t kExtraBytes = 8;
constexpr size_t kLength = 4;
// The block that names a file: where its name is, and whether in UTF-16.
constexpr size_t kFileBlockBytes = 16;
constexpr size_t kWide = 4;
// A longer name than this is no file name.
constexpr size_t kNameMax = 1024;

// Media, by the header's type.
constexpr uint16_t kCdRom = 0x00, kCdR = 0x01, kCdRw = 0x02, kDvdRom = 0x10, kDvdR = 0x12;

constexpr const char* kNotMds = RN_("This is not an Alcohol descriptor (.mds).");
constexpr const char* kDamaged = RN_("The Alcohol descriptor is damaged: it points past its own end.");

uint16_t le16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}
uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t le64(const uint8_t* p)
{
    return uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32;
}

// Whether `count` blocks of `bytes` each from `at` lie inside `size`.
bool inside(uint64_t at, uint64_t count, uint64_t bytes, uint64_t size)
{
    return at <= size && count <= (size - at) / bytes;
}

// The kinds of track a mode byte names; its low bits say which, its high bits
// are one of two patterns.
enum class TrackKind
{
    Unknown,
    Audio,
    Data,
};
TrackKind kindOf(uint8_t mode)
{
    if ((mode & 0xF8) != 0xA8 && (mode & 0xF8) != 0xE8) return TrackKind::Unknown;
    switch (mode & 0x07)
    {
        case 1:
            return TrackKind::Audio;
        case 2: // Mode 1
        case 3: // Mode 2
        case 4: // Mode 2 Form 1
        case 5: // Mode 2 Form 2
            return TrackKind::Data;
        default:
            return TrackKind::Unknown;
    }
}

void appendUtf8(std::string& out, uint32_t c)
{
    if (c < 0x80)
        out += char(c);
    else if (c < 0x800)
    {
        out += char(0xC0 | c >> 6);
        out += char(0x80 | (c & 0x3F));
    }
    else if (c < 0x10000)
    {
        out += char(0xE0 | c >> 12);
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
    else
    {
        out += char(0xF0 | c >> 18);
        out += char(0x80 | (c >> 12 & 0x3F));
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// The name that starts at `at`, ended by a zero byte (or a zero UTF-16 unit);
// false when it runs past the descriptor's end, is too long to be a name, or
// holds a control character (no file's name does, and a message shows it).
bool readName(const uint8_t* data, size_t size, uint64_t at, bool wide, std::string& name)
{
    name.clear();
    if (at >= size) return false;
    if (!wide)
    {
        const uint8_t* p = data + at;
        const void* zero = memchr(p, 0, size_t(size - at));
        if (!zero) return false;
        size_t length = size_t(static_cast<const uint8_t*>(zero) - p);
        if (length > kNameMax) return false;
        name.assign(reinterpret_cast<const char*>(p), length);
        for (char c : name)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
        return true;
    }
    for (uint64_t i = at, units = 0; i + 1 < size; i += 2, ++units)
    {
        if (units > kNameMax) return false;
        uint32_t c = le16(data + i);
        if (c == 0) return true;
        if (c < 0x20 || c == 0x7F) return false;
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < size && le16(data + i + 2) >= 0xDC00 &&
            le16(data + i + 2) < 0xE000)
        {
            c = 0x10000 + ((c - 0xD800) << 10) + (le16(data + i + 2) - 0xDC00);
            i += 2;
        }
        else if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD;
        appendUtf8(name, c);
    }
    return false;
}

} // namespace

bool MdsImage_Parse(const uint8_t* data, size_t size, MdsDescriptor& out, std::string& error)
{
    out = MdsDescriptor();
    if (size < kHeaderBytes || size > kMdsMaxBytes || memcmp(data, kSignature, sizeof kSignature) != 0)
    {
        error = Text_Translate(kNotMds);
        return false;
    }
    if (data[kVersion] != 1)
    {
        error =
            Text_Format(R_("This Alcohol descriptor is of version %u.%u, which the launcher cannot read."),
                        data[kVersion], data[kVersion + 1]);
        return false;
    }
    const uint16_t medium = le16(data + kMedium);
    if (medium == kDvdRom || medium == kDvdR)
    {
        error = R_("DVD images are not supported.");
        return false;
    }
    if (medium != kCdRom && medium != kCdR && medium != kCdRw)
    {
        error = Text_Format(R_("This Alcohol image is of an unknown medium (type 0x%02X)."), medium);
        return false;
    }
    const uint16_t sessions = le16(data + kSessionCount);
    if (sessions > 1)
    {
        error = R_("This Alcohol image holds several sessions; only a disc of one session can be read.");
        return false;
    }
    const uint64_t sessionAt = le32(data + kSessionsAt);
    if (sessions == 0 || !inside(sessionAt, 1, kSessionBytes, size))
    {
        error = Text_Translate(kDamaged);
        return false;
    }
    const uint8_t* session = data + sessionAt;
    const uint64_t blocks = session[kBlockCount], tracksAt = le32(session + kTracksAt);
    if (!inside(tracksAt, blocks, kTrackBytes, size))
    {
        error = Text_Translate(kDamaged);
        return false;
    }

    // The first data track; the lines of points 0xA0 and up are no tracks.
    const uint8_t* found = nullptr;
    bool anyTrack = false;
    for (uint64_t b = 0; b < blocks && !found; ++b)
    {
        const uint8_t* t = data + tracksAt + b * kTrackBytes;
        const uint8_t point = t[kPoint];
        if (point < 1 || point > 99) continue;
        anyTrack = true;
        switch (kindOf(t[kMode]))
        {
            case TrackKind::Audio:
                break;
            case TrackKind::Data:
                found = t;
                break;
            case TrackKind::Unknown:
                error = Text_Format(R_("Track %u of this Alcohol image is of an unknown mode (0x%02X)."),
                                    point, t[kMode]);
                return false;
        }
    }
    if (!found)
    {
        error =
            anyTrack ? R_("This CD image has no data track.") : R_("The Alcohol descriptor lists no tracks.");
        return false;
    }

    const uint16_t sectorSize = le16(found + kSectorSize);
    if (sectorSize != 2048 && sectorSize != kSectorRaw && sectorSize != 2448)
    {
        error = Text_Format(R_("This Alcohol image stores its data track in sectors of %u bytes, which the "
                               "launcher cannot read."),
                            sectorSize);
        return false;
    }
    const uint64_t extraAt = le32(found + kExtraAt);
    const uint32_t files = le32(found + kFileCount);
    const uint64_t fileBlockAt = le32(found + kFileBlockAt);
    if (extraAt == 0 || !inside(extraAt, 1, kExtraBytes, size))
    {
        error = Text_Translate(kDamaged);
        return false;
    }
    if (files == 0)
    {
        error = R_("The Alcohol descriptor names no image file.");
        return false;
    }
    if (files > 1)
    {
        error =
            Text_Format(R_("This Alcohol image is split into %u files; only an image in one .mdf file can be "
                           "read."),
                        files);
        return false;
    }
    if (!inside(fileBlockAt, 1, kFileBlockBytes, size) ||
        !readName(data, size, le32(data + fileBlockAt), data[fileBlockAt + kWide] != 0, out.fileName))
    {
        error = Text_Translate(kDamaged);
        return false;
    }
    out.start = le64(found + kStartOffset);
    out.sectorSize = sectorSize;
    out.sectors = le32(data + extraAt + kLength);
    if (out.sectors == 0)
    {
        error = R_("The data track of this Alcohol image is empty.");
        return false;
    }
    return true;
}

bool MdsImage_Place(const MdsDescriptor& mds, uint64_t fileSize, DiscTrackMap& track, std::string& error)
{
    // Whole sectors only: a last one cut short is a file cut short.
    if (mds.sectorSize == 0 || mds.start > fileSize || mds.sectors > (fileSize - mds.start) / mds.sectorSize)
    {
        error =
            Text_Format(R_("The Alcohol image file is too short for the %u sectors its descriptor places in "
                           "the data track: it is cut short."),
                        mds.sectors);
        return false;
    }
    track.start = mds.start;
    track.sectors = mds.sectors;
    track.stride = mds.sectorSize;
    track.bytes = mds.sectorSize == 2048 ? 2048 : kSectorRaw;
    return true;
}
