// Work of the export spread over the processor's cores: reading, converting
// and decoding page files, and encoding pictures as PNG files, one item per
// thread at a time.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

// Calls work(i) for every i below `count`, on the calling thread and on
// helper threads (one per further core, at most three), each taking the next
// i in turn; returns when every call has returned. An exception that work
// throws stops the taking of further items and is thrown again on the calling
// thread once the helpers are joined (of several, the one of the lowest i).
// Without a helper thread (none can be made) all runs on the calling thread.
void RunOnCores(size_t count, const std::function<void(size_t)>& work);

// A ceiling on the memory that items running side by side hold together: each
// takes its share before it builds anything big and gives it back after. An
// item waits while the others hold too much for its share to fit, but never
// while it would be the only one holding anything, so one item alone may take
// up to what it could take before the work was spread.
class MemoryShare
{
public:
    explicit MemoryShare(uint64_t ceiling) : m_ceiling(ceiling) {}
    void take(uint64_t bytes);
    void give(uint64_t bytes);

private:
    std::mutex m_lock;
    std::condition_variable m_freed;
    uint64_t m_ceiling;
    uint64_t m_held = 0;
};
