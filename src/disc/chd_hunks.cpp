#include "disc/chd_hunks.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace
{

// Hunks held at most: with chdman's 8 frames a hunk, 32 are 600 KB, and
// enough to keep a few threads busy while the reader is at work elsewhere.
constexpr uint32_t kSlots = 32;
// Hunks a sleeping side is woken for at once: a wake is a system call, dear
// beside the decompression of one hunk.
constexpr uint32_t kWakeBatch = 4;

// kCrcTables[k][b]: what byte b adds to the checksum when k more bytes
// follow it in the step.
struct CrcTables
{
    uint16_t t[8][256];
    CrcTables()
    {
        for (uint32_t b = 0; b < 256; ++b)
        {
            uint32_t crc = b << 8;
            for (int i = 0; i < 8; ++i) crc = crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1;
            t[0][b] = uint16_t(crc);
        }
        for (int k = 1; k < 8; ++k)
            for (uint32_t b = 0; b < 256; ++b) t[k][b] = uint16_t(t[k - 1][b] << 8 ^ t[0][t[k - 1][b] >> 8]);
    }
};
const CrcTables kCrc;

} // namespace

bool writeAll(int fd, const uint8_t* data, size_t length, uint64_t offset)
{
    while (length > 0)
    {
        ssize_t put = pwrite(fd, data, length, off_t(offset));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0)
        {
            if (put == 0) errno = ENOSPC;
            return false;
        }
        data += put;
        offset += uint64_t(put);
        length -= size_t(put);
    }
    return true;
}

bool readAll(int fd, uint8_t* out, size_t length, uint64_t offset)
{
    while (length > 0)
    {
        ssize_t got = pread(fd, out, length, off_t(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        out += got;
        offset += uint64_t(got);
        length -= size_t(got);
    }
    return true;
}

int namelessFile(const std::filesystem::path& dir)
{
#ifdef O_TMPFILE
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
#endif
    std::string name = (dir / ".quillmere-spool-XXXXXX").string();
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    if (unlink(name.c_str()) != 0)
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

uint16_t chdCrc16(const uint8_t* p, size_t length)
{
    uint32_t crc = 0xFFFF;
    const auto& t = kCrc.t;
    for (; length >= 8; length -= 8, p += 8)
    {
        crc ^= uint32_t(p[0]) << 8 | p[1];
        crc = t[7][crc >> 8] ^ t[6][crc & 0xFF] ^ t[5][p[2]] ^ t[4][p[3]] ^ t[3][p[4]] ^ t[2][p[5]] ^
              t[1][p[6]] ^ t[0][p[7]];
    }
    for (; length > 0; --length, ++p) crc = (crc << 8 & 0xFFFF) ^ t[0][(crc >> 8) ^ *p];
    return uint16_t(crc);
}

std::shared_ptr<ChdSpool> ChdSpool::create(const std::filesystem::path& near, uint32_t hunkBytes,
                                           uint32_t hunkCount, uint64_t needed)
{
    if (hunkBytes == 0 || hunkCount == 0) return nullptr;
    std::error_code ec;
    std::filesystem::path dir = near.empty() ? std::filesystem::path(".") : near;
    while (!std::filesystem::is_directory(dir, ec))
    {
        std::filesystem::path up = dir.parent_path();
        if (up == dir) return nullptr;
        dir = up.empty() ? std::filesystem::path(".") : up;
    }
    struct statvfs fs
    {
    };
    if (statvfs(dir.c_str(), &fs) != 0) return nullptr;
    if (uint64_t(fs.f_bavail) * fs.f_frsize < needed) return nullptr;
    int fd = namelessFile(dir);
    if (fd < 0) return nullptr;
    return std::shared_ptr<ChdSpool>(new ChdSpool(fd, hunkBytes, hunkCount));
}

ChdSpool::ChdSpool(int fd, uint32_t hunkBytes, uint32_t hunkCount)
    : m_fd(fd), m_hunkBytes(hunkBytes), m_hunkCount(hunkCount), m_have(new std::atomic<uint8_t>[hunkCount])
{
    for (uint32_t i = 0; i < hunkCount; ++i) m_have[i].store(0, std::memory_order_relaxed);
}

ChdSpool::~ChdSpool()
{
    ::close(m_fd);
}

bool ChdSpool::get(uint32_t hunk, uint8_t* out) const
{
    return getRun(hunk, out, 1) == 1;
}

uint32_t ChdSpool::getRun(uint32_t hunk, uint8_t* out, uint32_t most) const
{
    if (hunk >= m_hunkCount) return 0;
    uint32_t count = 0;
    while (count < most && count < m_hunkCount - hunk &&
           m_have[hunk + count].load(std::memory_order_acquire) != 0)
        ++count;
    if (count == 0 || !readAll(m_fd, out, size_t(count) * m_hunkBytes, uint64_t(hunk) * m_hunkBytes))
        return 0;
    return count;
}

void ChdSpool::put(uint32_t hunk, const uint8_t* data)
{
    if (hunk >= m_hunkCount || m_failed.load() || m_have[hunk].load(std::memory_order_acquire) != 0) return;
    if (!writeAll(m_fd, data, m_hunkBytes, uint64_t(hunk) * m_hunkBytes))
    {
        m_failed.store(true);
        return;
    }
    if (m_have[hunk].exchange(1, std::memory_order_release) == 0) m_kept.fetch_add(1);
}

ChdReadAhead::ChdReadAhead(std::vector<ChdHunkLoader> workers, uint32_t hunkBytes, uint32_t hunkCount)
    : m_loaders(std::move(workers)), m_hunkBytes(hunkBytes), m_hunkCount(hunkCount), m_slots(kSlots)
{
    for (Slot& slot : m_slots) slot.data.reset(new uint8_t[hunkBytes]);
    for (auto& load : m_loaders) m_threads.emplace_back([this, &load] { work(load); });
}

ChdReadAhead::~ChdReadAhead()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    for (std::thread& t : m_threads) t.join();
}

bool ChdReadAhead::claimable() const
{
    return m_next < m_hunkCount && m_next - m_front < m_window &&
           m_slots[m_next % kSlots].state == State::Free;
}

void ChdReadAhead::work(ChdHunkLoader& load)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;)
    {
        if (!m_quit && !claimable())
        {
            ++m_idle;
            m_wake.wait(lock, [this] { return m_quit || claimable(); });
            --m_idle;
        }
        if (m_quit) return;
        // A few hunks in a row for one taking of the lock: the lock and the
        // wakes cost more than the decompression of a hunk, when shared.
        const uint32_t first = m_next;
        uint32_t count = 0;
        for (; count < kWakeBatch && claimable(); ++count)
        {
            Slot& slot = m_slots[m_next % kSlots];
            slot.hunk = m_next++;
            slot.state = State::Busy;
        }
        m_busy += count;
        lock.unlock();
        bool ok[kWakeBatch];
        for (uint32_t i = 0; i < count; ++i)
            ok[i] = load(first + i, m_slots[(first + i) % kSlots].data.get());
        lock.lock();
        for (uint32_t i = 0; i < count; ++i)
            m_slots[(first + i) % kSlots].state = ok[i] ? State::Ready : State::Failed;
        m_busy -= count;
        // The reader is woken only once what it waits for is there.
        if (m_waitingFor && m_waitingFor()) m_done.notify_one();
    }
}

void ChdReadAhead::waitFor(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready)
{
    if (ready()) return;
    // Nothing may be under way that the reader needs.
    if (m_idle > 0 && claimable()) m_wake.notify_all();
    m_waitingFor = ready;
    m_done.wait(lock, ready);
    m_waitingFor = nullptr;
}

void ChdReadAhead::restart(std::unique_lock<std::mutex>& lock, uint32_t hunk)
{
    // The hunks under way are for a place no longer read: wait for them, as
    // their slots are being written.
    m_next = m_hunkCount; // hand out no more meanwhile
    waitFor(lock, [this] { return m_busy == 0; });
    for (Slot& slot : m_slots) slot.state = State::Free;
    m_front = m_next = hunk;
    m_window = 1;
}

uint32_t ChdReadAhead::take(uint32_t hunk, uint8_t* out, uint32_t most)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (hunk >= m_hunkCount) return 0;
    if (hunk < m_front || hunk - m_front > m_window) // the hunk after the window is in order too
        restart(lock, hunk);
    else if (hunk > m_front)
    {
        // Reading goes on in order: the hunks passed over are let go, and
        // the window grows.
        for (uint32_t h = m_front; h < hunk; ++h)
        {
            Slot& slot = m_slots[h % kSlots];
            waitFor(lock, [&] { return slot.state != State::Busy; });
            if (slot.hunk == h) slot.state = State::Free;
        }
        m_front = hunk;
        m_next = std::max(m_next, hunk);
        m_window = std::min<uint32_t>(kSlots, m_window * 2);
    }
    // Idle workers are woken for several hunks at once, not for each.
    const uint32_t room = std::min(m_front + m_window, m_hunkCount) - std::min(m_next, m_hunkCount);
    // One worker for each batch of hunks there is room for: a second one
    // woken for the same batch would find nothing to do.
    if (m_idle > 0 && room >= std::min<uint32_t>(kWakeBatch, m_window))
    {
        if (room >= 2 * kWakeBatch)
            m_wake.notify_all();
        else
            m_wake.notify_one();
    }
    // A reader that is ahead of the workers waits for a few hunks at once.
    const uint32_t last = std::min({hunk + kWakeBatch - 1, m_hunkCount - 1, m_front + m_window - 1});
    auto done = [this](uint32_t h)
    {
        const Slot& s = m_slots[h % kSlots];
        return s.hunk == h && (s.state == State::Ready || s.state == State::Failed);
    };
    waitFor(lock,
            [&]
            {
                if (!done(hunk)) return false;
                for (uint32_t h = hunk + 1; h <= last; ++h)
                    if (!done(h) && m_slots[h % kSlots].state != State::Free) return false;
                return true;
            });
    uint32_t taken = 0;
    for (uint32_t h = hunk; taken < most && h < m_hunkCount && h - m_front < m_window; ++h, ++taken)
    {
        const Slot& slot = m_slots[h % kSlots];
        if (slot.hunk != h || slot.state != State::Ready) break;
        memcpy(out + size_t(taken) * m_hunkBytes, slot.data.get(), m_hunkBytes);
    }
    return taken;
}
