// CD images in the CHD format (version 5), read through libchdr. An image
// shows its first data track as the bytes of the file a CUE sheet would name
// for that track: one 2352-byte raw sector per frame for a raw track, or 2048
// bytes of user data for a track stored without headers. Subcode is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct ChdSource;
class ChdReadAhead;
class ChdSpool;
typedef struct _chd_file chd_file;
struct libdeflate_decompressor;

// Whether the map of a compressed CHD, as libchdr decoded it (12 bytes a
// hunk), can be read from: every compressed hunk fits libchdr's buffer of
// one hunk, and every copy of another hunk refers to an earlier one that
// holds data of its own. Anything else is damage (or made to harm).
bool chdMapSound(const uint8_t* map, uint64_t hunks, uint32_t hunkBytes);

class ChdImage
{
public:
    ~ChdImage();
    ChdImage(const ChdImage&) = delete;
    ChdImage& operator=(const ChdImage&) = delete;

    // Whether the first bytes of a file (`size` of them) mark it as a CHD.
    static bool signature(const uint8_t* head, size_t size);

    // Opens the CHD in the open file `fd` of `size` bytes; the descriptor stays
    // the caller's and must outlive the image. Null with a message for the
    // user in `error` when it cannot be read as a CD.
    static std::unique_ptr<ChdImage> open(int fd, uint64_t size, std::string& error);

    uint64_t size() const { return uint64_t(frames_) * sectorBytes_; } // bytes of the track
    uint32_t sectorBytes() const { return sectorBytes_; }              // 2352 or 2048

    // `length` bytes of the track from `offset`. False past its end, or when
    // a hunk cannot be decompressed or fails its checksum; then `damage` holds
    // the message for the user.
    bool read(uint64_t offset, void* out, size_t length, std::string& damage);

    uint32_t hunkBytes() const { return hunkBytes_; }
    uint32_t hunkCount() const { return hunkCount_; }

    // Decompressed hunks are kept in `spool` and taken from it when kept
    // (null: none); shared by every opening of one image in a job. Stops
    // the read-ahead, whose openings have the old spool.
    void setSpool(std::shared_ptr<ChdSpool> spool);
    const std::shared_ptr<ChdSpool>& spool() const { return spool_; }

    // One hunk's bytes (frames with their subcode) into `out`, from the
    // spool or decompressed on the calling thread; false when it is damaged.
    // For the image's one reader, or for a read-ahead's own opening.
    bool loadHunk(uint32_t hunk, uint8_t* out);

private:
    ChdImage() = default;
    // Whether libchdr may be asked for the hunk (see the adapter).
    bool hunkReadable(uint64_t hunk);
    // Makes `hunk_` hold the hunk, and as many after it as the spool keeps
    // or the read-ahead has ready: read ahead on other threads once the
    // reading goes in order, else here.
    bool fetch(uint64_t hunk);
    void roomFor(uint32_t hunks); // in `hunk_`, whose hunks are then lost
    // A cdzl hunk (its map entry `e`) decompressed into `out`.
    bool inflateCdHunk(const uint8_t* e, uint8_t* out);

    std::unique_ptr<ChdSource> source_;
    chd_file* chd_ = nullptr;
    std::unique_ptr<uint8_t[]> hunk_;
    uint32_t hunkRoom_ = 0;            // hunks `hunk_` has room for
    uint64_t cachedHunk_ = UINT64_MAX; // the first hunk `hunk_` holds
    uint32_t cachedCount_ = 0;         // and how many
    uint32_t hunkBytes_ = 0;
    uint32_t framesPerHunk_ = 0;
    uint32_t hunkCount_ = 0;
    uint32_t firstFrame_ = 0; // of the track, counted over the whole CHD
    uint32_t frames_ = 0;
    uint32_t sectorBytes_ = 0;
    const uint8_t* map_ = nullptr; // libchdr's unpacked map, 12 bytes a hunk
    uint32_t codecs_[4] = {};      // the codec of each compressed kind of hunk
    int fd_ = -1;                  // the caller's, kept for the read-ahead's openings
    uint64_t fileSize_ = 0;
    uint32_t inOrder_ = 0; // hunks read one after the other
    bool noReadAhead_ = false;
    libdeflate_decompressor* inflater_ = nullptr;
    std::unique_ptr<uint8_t[]> packed_; // a hunk as stored, and its streams inflated
    std::shared_ptr<ChdSpool> spool_;
    std::unique_ptr<ChdReadAhead> ahead_; // last: its threads use the fields above
};
