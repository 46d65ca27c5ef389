/*
 * Reuses freed 64-byte-aligned buffers through one process-wide list guarded by a mutex, holding
 * up to kMaxKept of them. A ScratchBuffer takes the smallest kept buffer that fits, or else
 * allocates anew. On destruction it returns its memory to the list. scratchTrim empties the list.
 */
#include "extract/scratch.h"

#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace
{

constexpr std::align_val_t kAlign{64};
// A job uses about a dozen at once; more are freed rather than kept.
constexpr size_t kMaxKept = 32;

struct Keep
{
    std::mutex lock;
    std::vector<std::pair<void*, size_t>> buffers;
};

Keep& keep()
{
    static Keep* s_keep = new Keep; // never destroyed: buffers may come back at exit
    return *s_keep;
}

} // namespace

ScratchBuffer::ScratchBuffer(size_t bytes)
{
    if (bytes == 0) return;
    {
        Keep& k = keep();
        std::lock_guard<std::mutex> lock(k.lock);
        // The smallest that fits, so that a large one stays for a large need.
        size_t best = k.buffers.size();
        for (size_t i = 0; i < k.buffers.size(); ++i)
            if (k.buffers[i].second >= bytes &&
                (best == k.buffers.size() || k.buffers[i].second < k.buffers[best].second))
                best = i;
        if (best < k.buffers.size())
        {
            // The kept buffer's own size is taken, not the request: asking for 2 MB with 1 MB and
            // 4 MB kept gives size() of 4 MB.
            std::tie(m_data, m_size) = k.buffers[best];
            // Order in the list does not matter, so the last entry fills the gap.
            k.buffers[best] = k.buffers.back();
            k.buffers.pop_back();
            return;
        }
    }
    m_data = ::operator new(bytes, kAlign);
    m_size = bytes;
}

ScratchBuffer::~ScratchBuffer()
{
    if (!m_data) return;
    Keep& k = keep();
    {
        std::lock_guard<std::mutex> lock(k.lock);
        if (k.buffers.size() < kMaxKept)
        {
            k.buffers.emplace_back(m_data, m_size);
            return;
        }
    }
    ::operator delete(m_data, kAlign);
}

ScratchBuffer::ScratchBuffer(ScratchBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0))
{
}

ScratchBuffer& ScratchBuffer::operator=(ScratchBuffer&& other) noexcept
{
    if (this != &other)
    {
        // The old buffer moves into a temporary whose destructor returns it to the list at the end
        // of this block.
        ScratchBuffer old(std::move(*this));
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

void scratchTrim()
{
    std::vector<std::pair<void*, size_t>> buffers;
    {
        Keep& k = keep();
        std::lock_guard<std::mutex> lock(k.lock);
        buffers.swap(k.buffers);
    }
    // Freed outside the lock; the aligned delete matches the aligned new.
    for (auto& [data, size] : buffers) ::operator delete(data, kAlign);
}
