/*
 * Spreads numbered items over the calling thread and up to three helpers, which all take indices
 * from one shared atomic counter, and rethrows the lowest-indexed item's exception after the
 * helpers are joined. MemoryShare keeps a running total under a mutex, and its condition variable
 * wakes waiting takers on each give.
 */
#include "langexport/export_workers.h"
#include "langexport/langexport.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace
{
constexpr unsigned kMostThreads = 4;
}

void RunOnCores(size_t count, const std::function<void(size_t)>& work)
{
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex failedLock;
    size_t failedAt = count;
    std::exception_ptr failure;

    auto run = [&]
    {
        // A cancelled export takes no further item; the one in hand ends.
        for (size_t i = next++; i < count && !stop && !Export_Cancelled(); i = next++)
        {
            try
            {
                work(i);
            }
            catch (...)
            {
                std::lock_guard<std::mutex> hold(failedLock);
                // The lowest index wins whatever order threads fail in: if items 5 and 3 both
                // throw, item 3's exception is rethrown.
                if (i < failedAt)
                {
                    failedAt = i;
                    failure = std::current_exception();
                }
                stop = true;
            }
        }
    };

    unsigned cores = std::clamp(std::thread::hardware_concurrency(), 1u, kMostThreads);
    // With 8 cores (clamped to 4) and 2 items, one helper starts; with 1 item, none.
    size_t helpers = std::min<size_t>(cores - 1, count > 0 ? count - 1 : 0);
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    for (size_t h = 0; h < helpers; ++h)
    {
        try
        {
            threads.emplace_back(run);
        }
        catch (const std::system_error&)
        {
            break; // fewer helpers: the calling thread does the rest
        }
    }
    run();
    for (std::thread& thread : threads) thread.join();
    if (failure) std::rethrow_exception(failure);
}

void MemoryShare::take(uint64_t bytes)
{
    std::unique_lock<std::mutex> hold(m_lock);
    // A lone item may already hold more than the ceiling, so the min keeps the subtraction from
    // wrapping; a taker then waits until the holdings drain to zero.
    m_freed.wait(hold, [&] { return m_held == 0 || bytes <= m_ceiling - std::min(m_held, m_ceiling); });
    m_held += bytes;
}

void MemoryShare::give(uint64_t bytes)
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // The min keeps m_held from wrapping below zero when more is given than is held.
        m_held -= std::min(bytes, m_held);
    }
    m_freed.notify_all();
}
