// Getting a CHD's hunks faster than one decompression on one thread: a
// read-ahead that decompresses the hunks after the one being read on helper
// threads, in order, and a spool that keeps decompressed hunks in a file for
// a job that reads the same hunks twice.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The checksum a CHD keeps for each hunk: CRC-16 with the polynomial 0x1021,
// starting from 0xFFFF, most significant bit first; eight bytes a step.
uint16_t chdCrc16(const uint8_t* data, size_t length);

// A file in `dir` that only this process can reach: nameless where the file
// system allows, else named for the moment between its creation (which never
// opens an existing file) and its removal. -1 when it cannot be made.
int namelessFile(const std::filesystem::path& dir);
// Positioned writes and reads of such a file, whole or not at all (errno
// says why).
bool writeAll(int fd, const uint8_t* data, size_t length, uint64_t offset);
bool readAll(int fd, uint8_t* out, size_t length, uint64_t offset);

// Decompressed hunks kept in a file nobody else can open: the second reading
// of a hunk costs a read from the page cache instead of its decompression.
// The file has no name (or has one only for the moment between its creation
// and its removal), so it can never clash with a file of the folder it is in,
// and it goes with its last user whatever way a job ends. Writing to it may
// fail (a full disk): the hunks not kept are then decompressed again.
class ChdSpool
{
public:
    // A spool for up to `hunkCount` hunks of `hunkBytes` in the folder
    // `near`, or in the nearest folder above it that exists (a job may not
    // have made its folder yet). Null when the file system has fewer than
    // `needed` bytes free (what the job will keep there and write besides),
    // or the file cannot be made.
    static std::shared_ptr<ChdSpool> create(const std::filesystem::path& near, uint32_t hunkBytes,
                                            uint32_t hunkCount, uint64_t needed);
    ~ChdSpool();
    ChdSpool(const ChdSpool&) = delete;
    ChdSpool& operator=(const ChdSpool&) = delete;

    // The hunk's bytes when it is kept; false when it is not (or cannot be
    // read back). Safe from any thread.
    bool get(uint32_t hunk, uint8_t* out) const;
    // The hunks kept from `hunk` on, at most `most` of them, read back in one
    // call; returns how many (0 as for get). Safe from any thread.
    uint32_t getRun(uint32_t hunk, uint8_t* out, uint32_t most) const;
    // Keeps the hunk. Safe from any thread; a failed write stops the keeping.
    void put(uint32_t hunk, const uint8_t* data);
    uint64_t kept() const { return m_kept.load(); } // hunks

private:
    ChdSpool(int fd, uint32_t hunkBytes, uint32_t hunkCount);
    int m_fd = -1;
    uint32_t m_hunkBytes = 0;
    uint32_t m_hunkCount = 0;
    std::unique_ptr<std::atomic<uint8_t>[]> m_have;
    std::atomic<bool> m_failed{false};
    std::atomic<uint64_t> m_kept{0};
};

// Decompresses one hunk of an image into `out` (a hunk's bytes); false when
// the hunk is damaged. Each is called from one thread at a time.
using ChdHunkLoader = std::function<bool(uint32_t hunk, uint8_t* out)>;

// Decompresses the hunks that follow the one asked for, on threads of their
// own, each through an opening of the image of its own (a libchdr handle is
// for one thread). At most a window of hunks is held; it grows while the
// reading goes on in order and shrinks to one hunk where it jumps, so that a
// reader that seeks about wastes little.
class ChdReadAhead
{
public:
    // `workers` load through one opening each, which they hold until the
    // read-ahead is gone; `hunkBytes` and `hunkCount` are the image's.
    ChdReadAhead(std::vector<ChdHunkLoader> workers, uint32_t hunkBytes, uint32_t hunkCount);
    ~ChdReadAhead(); // waits for the hunks under way (a few milliseconds)
    ChdReadAhead(const ChdReadAhead&) = delete;
    ChdReadAhead& operator=(const ChdReadAhead&) = delete;

    // The hunk's bytes into `out`, followed by those of the hunks after it
    // that are ready, `most` in all; returns how many. 0 when the hunk
    // cannot be had (damaged).
    uint32_t take(uint32_t hunk, uint8_t* out, uint32_t most);

private:
    enum class State : uint8_t
    {
        Free,
        Busy,
        Ready,
        Failed,
    };
    struct Slot
    {
        uint32_t hunk = 0;
        State state = State::Free;
        std::unique_ptr<uint8_t[]> data;
    };
    void work(ChdHunkLoader& load);
    void restart(std::unique_lock<std::mutex>& lock, uint32_t hunk);
    bool claimable() const;
    void waitFor(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready);

    std::vector<ChdHunkLoader> m_loaders;
    uint32_t m_hunkBytes;
    uint32_t m_hunkCount;
    std::vector<Slot> m_slots;
    std::mutex m_mutex;
    std::condition_variable m_wake; // for the workers
    std::condition_variable m_done; // for the reader
    uint32_t m_front = 0;           // the hunk last taken; the window begins there
    uint32_t m_next = 0;            // the next hunk to hand to a worker
    uint32_t m_window = 1;          // hunks from m_front that may be under way or held
    uint32_t m_busy = 0;
    uint32_t m_idle = 0;                // workers waiting for a hunk to decompress
    std::function<bool()> m_waitingFor; // what the reader waits for, while it waits
    bool m_quit = false;
    std::vector<std::thread> m_threads; // last: they use everything above
};
