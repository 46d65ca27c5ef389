// The adapter between libchdr and the disc layer. libchdr trusts the numbers
// in a CHD's header, its map and the head of each compressed hunk; every
// number that decides an allocation, a read length or a recursion is checked
// here before libchdr acts on it, and its file reads go through a budget so
// that a looped metadata chain ends.
#include "disc/chd_image.h"

#include "disc/chd_hunks.h"
#include "disc/reason_text.h"

#include <libchdr/chd.h>
extern "C"
{
#include <libchdr/cdrom.h>
}
#include <libdeflate.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unistd.h>

struct ChdSource
{
    core_file core; // first, so that libchdr's pointer is this source's
    int fd = -1;
    uint64_t size = 0;
    uint64_t pos = 0;
    int budget = 0; // reads left for the current libchdr call
};

namespace
{

constexpr uint32_t kFrameBytes = 2448; // 2352 bytes of sector and 96 of subcode
constexpr uint32_t kHeaderBytes = 124;
// chdman stores 8 frames a hunk; anything up to a few hundred is accepted, and
// all of libchdr's buffers are a few times this size.
constexpr uint32_t kMaxHunkBytes = 256 * kFrameBytes;
// More frames than the longest CD holds (99 minutes is 445,500), padding
// between tracks included. This bounds the map libchdr unpacks.
constexpr uint64_t kMaxFrames = 500000;
// Reads one libchdr call may make: a hunk takes one or two, opening a few,
// and a metadata lookup one per entry of the chain.
constexpr int kReadBudget = 4096;
// Hunks taken from the read-ahead at once, when as many are ready: each
// taking holds its lock, which the threads that decompress wait for.
constexpr uint32_t kHunksTaken = 4;

// Kinds of a hunk in a version 5 map, as libchdr stores them unpacked.
constexpr uint8_t kHunkCodecLast = 3; // 0-3: compressed by codec 0-3
constexpr uint8_t kHunkUncompressed = 4;
constexpr uint8_t kHunkSelf = 5; // a copy of an earlier hunk

constexpr const char* kDamaged = RN_("The CHD image is damaged or cut short.");
constexpr const char* kNotCd = RN_("Not a CD image.");
constexpr const char* kNeedsParent = RN_("This CHD needs its parent image, which was not found.");
constexpr const char* kUnknownCodec = RN_("This CHD is compressed with a codec the launcher cannot read.");

uint32_t be32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint64_t be64(const uint8_t* p)
{
    return uint64_t(be32(p)) << 32 | be32(p + 4);
}
uint64_t get48(const uint8_t* p)
{
    return uint64_t(be32(p)) << 16 | uint64_t(p[4]) << 8 | p[5];
}

bool preadAll(int fd, uint64_t offset, void* out, size_t length)
{
    uint8_t* dst = static_cast<uint8_t*>(out);
    while (length > 0)
    {
        if (offset > uint64_t(INT64_MAX)) return false;
        ssize_t got = pread(fd, dst, length, off_t(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        dst += got;
        offset += uint64_t(got);
        length -= size_t(got);
    }
    return true;
}

ChdSource* sourceOf(core_file* f)
{
    return static_cast<ChdSource*>(f->argp);
}

uint64_t sourceSize(core_file* f)
{
    return sourceOf(f)->size;
}

size_t sourceRead(void* out, size_t size, size_t count, core_file* f)
{
    ChdSource* s = sourceOf(f);
    if (size == 0 || count == 0 || s->budget <= 0) return 0;
    --s->budget;
    if (s->pos >= s->size || count > SIZE_MAX / size) return 0;
    // Whole items only, as fread counts them.
    size_t items = size_t(std::min<uint64_t>(count, (s->size - s->pos) / size));
    if (items == 0 || !preadAll(s->fd, s->pos, out, items * size)) return 0;
    s->pos += uint64_t(items) * size;
    return items;
}

int sourceSeek(core_file* f, int64_t offset, int whence)
{
    ChdSource* s = sourceOf(f);
    int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(s->pos) : int64_t(s->size);
    if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0) return -1;
    s->pos = uint64_t(base + offset);
    return 0;
}

int sourceClose(core_file*)
{
    return 0; // the descriptor is the disc's
}

// The code lengths that open a compressed map, as libchdr reads them: 16
// codes of at most 8 bits, 4 bits each, 1 escaping a repeat. libchdr fills
// a table of 256 entries from them without checking that they fit in it
// (that no more codes of a length are given than the shorter ones leave
// room for), so that is checked here.
bool mapCodesFit(int fd, uint64_t at, uint32_t available)
{
    uint8_t bytes[32] = {};
    uint32_t n = std::min<uint32_t>(available, sizeof bytes);
    if (!preadAll(fd, at, bytes, n)) return false;
    uint32_t bit = 0;
    auto read4 = [&]
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i, ++bit)
            v = v << 1 | (bit / 8 < sizeof bytes ? (bytes[bit / 8] >> (7 - bit % 8)) & 1 : 0);
        return v;
    };
    uint32_t lengths[16] = {};
    for (uint32_t code = 0; code < 16;)
    {
        uint32_t length = read4();
        if (length != 1)
            lengths[code++] = length;
        else if ((length = read4()) == 1)
            lengths[code++] = 1;
        else
            for (uint32_t repeat = read4() + 3; repeat > 0 && code < 16; --repeat) lengths[code++] = length;
    }
    uint32_t room = 0;
    for (uint32_t length : lengths)
        if (length > 0) room += length <= 8 ? 1u << (8 - length) : 0;
    return room <= 256;
}

// Track types by the bytes of each frame they store.
uint32_t sectorBytesOf(const char* type)
{
    if (strcmp(type, "MODE1_RAW") == 0 || strcmp(type, "MODE2_RAW") == 0) return 2352;
    if (strcmp(type, "MODE1") == 0 || strcmp(type, "MODE2_FORM1") == 0) return 2048;
    return 0;
}

} // namespace

bool ChdImage::signature(const uint8_t* head, size_t size)
{
    return size >= 8 && memcmp(head, "MComprHD", 8) == 0;
}

std::unique_ptr<ChdImage> ChdImage::open(int fd, uint64_t size, std::string& error)
{
    uint8_t h[kHeaderBytes];
    if (size < kHeaderBytes || !preadAll(fd, 0, h, kHeaderBytes) || !signature(h, 8))
    {
        error = Text_Translate(kDamaged);
        return nullptr;
    }
    uint32_t version = be32(h + 12);
    if (version != 5)
    {
        error = Text_Format(
            R_("This CHD is of version %u; only version 5 is read (chdman copy converts it)."), version);
        return nullptr;
    }
    const bool compressed = be32(h + 16) != 0;
    const uint64_t logical = be64(h + 32), mapOffset = be64(h + 40);
    const uint32_t hunkBytes = be32(h + 56), unitBytes = be32(h + 60);
    if (unitBytes != kFrameBytes)
    {
        error = Text_Translate(kNotCd);
        return nullptr;
    }
    static const uint8_t noParent[20] = {};
    if (memcmp(h + 104, noParent, 20) != 0)
    {
        error = Text_Translate(kNeedsParent);
        return nullptr;
    }
    if (be32(h + 8) != kHeaderBytes || hunkBytes == 0 || hunkBytes % kFrameBytes != 0 ||
        hunkBytes > kMaxHunkBytes || logical == 0 || logical > kMaxFrames * kFrameBytes)
    {
        error = Text_Translate(kDamaged);
        return nullptr;
    }
    // The codecs chdman writes for CDs. libchdr knows others, but no CD
    // image needs them, and each is more of libchdr that a file can reach.
    // Each at most once: libchdr keeps one state per codec, and would free it
    // once for every time it is named.
    for (int k = 0; k < 4; ++k)
    {
        uint32_t codec = be32(h + 16 + 4 * k);
        if (codec != 0 && codec != CHD_CODEC_CD_LZMA && codec != CHD_CODEC_CD_ZLIB &&
            codec != CHD_CODEC_CD_FLAC && codec != CHD_CODEC_CD_ZSTD)
        {
            error = Text_Translate(kUnknownCodec);
            return nullptr;
        }
        for (int j = 0; j < k; ++j)
            if (codec != 0 && be32(h + 16 + 4 * j) == codec)
            {
                error = Text_Translate(kDamaged);
                return nullptr;
            }
    }
    const uint64_t hunks = (logical + hunkBytes - 1) / hunkBytes;
    // The map must fit in the file: libchdr allocates what its header says.
    uint8_t mapHeader[4];
    if (compressed
            ? mapOffset > size || size - mapOffset < 16 || !preadAll(fd, mapOffset, mapHeader, 4) ||
                  be32(mapHeader) > size - mapOffset - 16 || !mapCodesFit(fd, mapOffset + 16, be32(mapHeader))
            : mapOffset > size || (size - mapOffset) / 4 < hunks)
    {
        error = Text_Translate(kDamaged);
        return nullptr;
    }

    std::unique_ptr<ChdImage> image(new ChdImage());
    image->source_ = std::make_unique<ChdSource>();
    ChdSource& s = *image->source_;
    s.core.argp = &s;
    s.core.fsize = sourceSize;
    s.core.fread = sourceRead;
    s.core.fclose = sourceClose;
    s.core.fseek = sourceSeek;
    s.fd = fd;
    s.size = size;
    s.budget = kReadBudget;
    // libchdr reports some allocations that failed (its LZMA decoder's) as
    // a decompression error; the allocator's errno tells them apart. The
    // sizes it allocates were checked against the file above, so that only
    // memory running out can give ENOMEM here.
    errno = 0;
    chd_error err = chd_open_core_file(&s.core, CHD_OPEN_READ, nullptr, &image->chd_);
    if (err != CHDERR_NONE)
    {
        image->chd_ = nullptr;
        error = err == CHDERR_REQUIRES_PARENT                    ? Text_Translate(kNeedsParent)
                : err == CHDERR_UNSUPPORTED_FORMAT               ? Text_Translate(kUnknownCodec)
                : err == CHDERR_OUT_OF_MEMORY || errno == ENOMEM ? R_("Out of memory")
                                                                 : Text_Translate(kDamaged);
        return nullptr;
    }

    const chd_header* header = chd_get_header(image->chd_);
    if (compressed && !chdMapSound(header->rawmap, hunks, hunkBytes))
    {
        error = Text_Translate(kDamaged);
        return nullptr;
    }

    // The first data track, and where its frames begin: each track is padded
    // to a multiple of four frames.
    uint64_t frameAt = 0;
    bool found = false, anyTrack = false;
    for (uint32_t tag : {uint32_t(CDROM_TRACK_METADATA2_TAG), uint32_t(CDROM_TRACK_METADATA_TAG)})
    {
        for (uint32_t index = 0; index < 99 && !found; ++index)
        {
            char text[256] = {};
            uint32_t length = 0;
            s.budget = kReadBudget;
            if (chd_get_metadata(image->chd_, tag, index, text, sizeof text - 1, &length, nullptr, nullptr) !=
                CHDERR_NONE)
                break;
            anyTrack = true;
            // The numbers are taken as digits and converted with a range
            // check: one past an int must read as damage, not overflow.
            char track[11] = {}, frameDigits[11] = {};
            char type[32] = {}, subtype[32] = {};
            if (sscanf(text, "TRACK:%10[0-9] TYPE:%31s SUBTYPE:%31s FRAMES:%10[0-9]", track, type, subtype,
                       frameDigits) != 4)
            {
                error = Text_Translate(kDamaged);
                return nullptr;
            }
            const uint64_t frames = strtoull(frameDigits, nullptr, 10);
            if (frames == 0 || frames > kMaxFrames)
            {
                error = Text_Translate(kDamaged);
                return nullptr;
            }
            if (strcmp(type, "AUDIO") != 0)
            {
                image->sectorBytes_ = sectorBytesOf(type);
                if (image->sectorBytes_ == 0)
                {
                    error = Text_Format(R_("This CHD stores its data track as %s, without the sector headers "
                                           "the launcher reads."),
                                        type);
                    return nullptr;
                }
                image->firstFrame_ = uint32_t(frameAt);
                image->frames_ = uint32_t(frames);
                found = true;
            }
            frameAt += (uint64_t(frames) + 3) / 4 * 4;
        }
        if (anyTrack) break;
    }
    if (!found)
    {
        error = anyTrack ? R_("This CD image has no data track.") : Text_Translate(kNotCd);
        return nullptr;
    }
    if (uint64_t(image->firstFrame_) + image->frames_ > logical / kFrameBytes)
    {
        error = Text_Translate(kDamaged);
        return nullptr;
    }

    if (compressed)
    {
        image->map_ = header->rawmap;
        for (int k = 0; k < 4; ++k) image->codecs_[k] = header->compression[k];
    }
    image->hunkBytes_ = hunkBytes;
    image->framesPerHunk_ = hunkBytes / kFrameBytes;
    image->hunkCount_ = uint32_t(hunks);
    image->fd_ = fd;
    image->fileSize_ = size;
    return image;
}

bool chdMapSound(const uint8_t* map, uint64_t hunks, uint32_t hunkBytes)
{
    for (uint64_t n = 0; n < hunks; ++n)
    {
        const uint8_t* e = map + n * 12;
        uint32_t length = uint32_t(e[1]) << 16 | uint32_t(e[2]) << 8 | e[3];
        uint64_t target = get48(e + 4);
        if (e[0] <= kHunkCodecLast && length > hunkBytes) return false;
        if (e[0] == kHunkSelf && (target >= n || map[target * 12] == kHunkSelf)) return false;
    }
    return true;
}

bool ChdImage::hunkReadable(uint64_t hunk)
{
    if (!map_) return true;
    const uint8_t* e = map_ + hunk * 12;
    if (e[0] == kHunkSelf) e = map_ + get48(e + 4) * 12; // checked at opening: a hunk with data
    if (e[0] > kHunkCodecLast) return true;
    uint32_t codec = codecs_[e[0]];
    if (codec != CHD_CODEC_CD_LZMA && codec != CHD_CODEC_CD_ZLIB && codec != CHD_CODEC_CD_ZSTD) return true;
    // These codecs start with a bitmap of the frames whose codes were left
    // out and the length of the sector data's stream; libchdr takes that
    // length as it is and reads the subcode's stream after it.
    uint32_t length = uint32_t(e[1]) << 16 | uint32_t(e[2]) << 8 | e[3];
    uint32_t ecc = (framesPerHunk_ + 7) / 8, lengthBytes = hunkBytes_ < 65536 ? 2 : 3;
    uint8_t head[3];
    if (length < ecc + lengthBytes || !preadAll(source_->fd, get48(e + 4) + ecc, head, lengthBytes))
        return false;
    uint32_t base = uint32_t(head[0]) << 8 | head[1];
    if (lengthBytes == 3) base = base << 8 | head[2];
    return base <= length - ecc - lengthBytes;
}

bool ChdImage::read(uint64_t offset, void* out, size_t length, std::string& damage)
{
    uint8_t* dst = static_cast<uint8_t*>(out);
    if (offset > size() || length > size() - offset) return false;
    while (length > 0)
    {
        uint64_t frame = offset / sectorBytes_;
        uint32_t within = uint32_t(offset % sectorBytes_);
        size_t n = std::min<size_t>(length, sectorBytes_ - within);
        uint64_t absolute = firstFrame_ + frame;
        uint64_t hunk = absolute / framesPerHunk_;
        if (hunk < cachedHunk_ || hunk - cachedHunk_ >= cachedCount_)
        {
            errno = 0;
            if (!fetch(hunk))
            {
                cachedHunk_ = UINT64_MAX;
                cachedCount_ = 0;
                // A read the system refused is no damage: errno tells the caller.
                if (errno == EIO) return false;
                // The first sector of the track the failed hunk holds.
                uint64_t first = std::max<uint64_t>(hunk * framesPerHunk_, firstFrame_) - firstFrame_;
                damage =
                    Text_Format(R_("The disc image is damaged at sector %s."), std::to_string(first).c_str());
                return false;
            }
        }
        memcpy(dst,
               hunk_.get() + (hunk - cachedHunk_) * hunkBytes_ + (absolute % framesPerHunk_) * kFrameBytes +
                   within,
               n);
        dst += n;
        offset += n;
        length -= n;
    }
    return true;
}

ChdImage::~ChdImage()
{
    ahead_.reset();
    if (chd_) chd_close(chd_);
    if (inflater_) libdeflate_free_decompressor(inflater_);
}

// A hunk of the codec chdman calls cdzl: the frames whose sync pattern and
// error correction chdman left out (a bit each), the length of the sector
// data's stream, then the sector data and the subcode, each deflated alone.
// libchdr inflates them through zlib, which takes twice as long as
// libdeflate; this gives the same bytes, and refuses what zlib would only
// have half decoded (the checksum refuses it anyway).
bool ChdImage::inflateCdHunk(const uint8_t* e, uint8_t* out)
{
    const uint32_t length = uint32_t(e[1]) << 16 | uint32_t(e[2]) << 8 | e[3];
    const uint32_t frames = framesPerHunk_, ecc = (frames + 7) / 8;
    const uint32_t lengthBytes = hunkBytes_ < 65536 ? 2 : 3;
    if (!inflater_ && !(inflater_ = libdeflate_alloc_decompressor())) return false;
    if (!packed_) packed_.reset(new uint8_t[size_t(hunkBytes_) * 2]);
    uint8_t* packed = packed_.get();
    uint8_t* sectors = packed + hunkBytes_; // then the subcode
    // hunkReadable has checked the lengths; the map, that the hunk fits.
    if (length > hunkBytes_ || !preadAll(fd_, get48(e + 4), packed, length)) return false;
    uint32_t base = uint32_t(packed[ecc]) << 8 | packed[ecc + 1];
    if (lengthBytes == 3) base = base << 8 | packed[ecc + 2];
    const uint32_t head = ecc + lengthBytes;
    if (libdeflate_deflate_decompress(inflater_, packed + head, base, sectors,
                                      size_t(frames) * CD_MAX_SECTOR_DATA, nullptr) != LIBDEFLATE_SUCCESS ||
        libdeflate_deflate_decompress(inflater_, packed + head + base, length - head - base,
                                      sectors + size_t(frames) * CD_MAX_SECTOR_DATA,
                                      size_t(frames) * CD_MAX_SUBCODE_DATA, nullptr) != LIBDEFLATE_SUCCESS)
        return false;
    static const uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    for (uint32_t f = 0; f < frames; ++f)
    {
        uint8_t* frame = out + size_t(f) * kFrameBytes;
        memcpy(frame, sectors + size_t(f) * CD_MAX_SECTOR_DATA, CD_MAX_SECTOR_DATA);
        memcpy(frame + CD_MAX_SECTOR_DATA,
               sectors + size_t(frames) * CD_MAX_SECTOR_DATA + size_t(f) * CD_MAX_SUBCODE_DATA,
               CD_MAX_SUBCODE_DATA);
        if (packed[f / 8] & (1 << (f % 8)))
        {
            memcpy(frame, sync, sizeof sync);
            ecc_generate(frame);
        }
    }
    return true;
}

bool ChdImage::loadHunk(uint32_t hunk, uint8_t* out)
{
    if (hunk >= hunkCount_) return false;
    if (spool_ && spool_->get(hunk, out)) return true;
    source_->budget = kReadBudget;
    if (!hunkReadable(hunk)) return false;
    const uint8_t* own = map_ ? map_ + uint64_t(hunk) * 12 : nullptr;
    if (own && own[0] == kHunkSelf) own = map_ + get48(own + 4) * 12;
    if (own && own[0] <= kHunkCodecLast && codecs_[own[0]] == CHD_CODEC_CD_ZLIB)
    {
        if (!inflateCdHunk(own, out)) return false;
    }
    else if (chd_read(chd_, hunk, out) != CHDERR_NONE)
        return false;
    // libchdr is built without its own check of the checksum (see
    // cmake/libchdr); a copy of another hunk has that hunk's checksum.
    if (map_)
    {
        const uint8_t* e = map_ + uint64_t(hunk) * 12;
        if (e[0] == kHunkSelf) e = map_ + get48(e + 4) * 12;
        if (e[0] <= kHunkUncompressed && chdCrc16(out, hunkBytes_) != (uint32_t(e[10]) << 8 | e[11]))
            return false;
    }
    if (spool_) spool_->put(hunk, out);
    return true;
}

void ChdImage::setSpool(std::shared_ptr<ChdSpool> spool)
{
    ahead_.reset(); // its openings were made with the old spool
    inOrder_ = 0;
    spool_ = std::move(spool);
}

void ChdImage::roomFor(uint32_t hunks)
{
    if (hunkRoom_ >= hunks) return;
    hunk_.reset(new uint8_t[size_t(hunkBytes_) * hunks]);
    hunkRoom_ = hunks;
}

bool ChdImage::fetch(uint64_t hunk)
{
    // Decompression is nearly all the work of reading a CHD, and hunks are
    // independent: once a reader goes through the image in order, the hunks
    // ahead of it are decompressed on every processor. A reader that jumps
    // about (a directory here, a small file there) never starts it.
    inOrder_ = hunk == cachedHunk_ + cachedCount_ ? inOrder_ + 1 : 0;
    cachedHunk_ = hunk;
    cachedCount_ = 0;
    // Hunks the spool kept in an earlier reading are read back here, several
    // in one call: a read from the page cache wants no helpers, and handing
    // each hunk over to this thread leaves the processors waiting on each
    // other. Not once a read-ahead runs: its helpers keep the hunks they
    // decompress, and this thread takes them from the helpers.
    if (spool_ && !ahead_ && hunk < hunkCount_)
    {
        roomFor(kHunksTaken);
        if ((cachedCount_ = spool_->getRun(uint32_t(hunk), hunk_.get(), kHunksTaken)) > 0) return true;
    }
    if (!ahead_ && !noReadAhead_ && inOrder_ >= 2)
    {
        unsigned threads = std::min(4u, std::thread::hardware_concurrency());
        std::vector<ChdHunkLoader> openings;
        std::string error;
        for (unsigned i = 0; threads >= 2 && i < threads; ++i)
        {
            std::shared_ptr<ChdImage> opening = open(fd_, fileSize_, error);
            if (!opening) break;
            opening->noReadAhead_ = true;
            opening->spool_ = spool_;
            openings.push_back([opening](uint32_t h, uint8_t* out) { return opening->loadHunk(h, out); });
        }
        if (openings.size() >= 2)
            ahead_ = std::make_unique<ChdReadAhead>(std::move(openings), hunkBytes_, hunkCount_);
        else
            noReadAhead_ = true; // one thread: nothing to gain
    }
    roomFor(ahead_ ? kHunksTaken : 1);
    cachedCount_ = ahead_ ? ahead_->take(uint32_t(hunk), hunk_.get(), kHunksTaken)
                          : uint32_t(loadHunk(uint32_t(hunk), hunk_.get()));
    // A hunk that failed ahead is read once more here, where a failure can
    // be told for what it is (damage, or a read the system refused).
    if (cachedCount_ == 0 && ahead_) cachedCount_ = uint32_t(loadHunk(uint32_t(hunk), hunk_.get()));
    return cachedCount_ > 0;
}
