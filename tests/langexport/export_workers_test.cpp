// The export's work spread over the cores: every item once, and what an item
// throws comes back to the caller.
#include "langexport/export_workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <new>
#include <vector>

TEST(ExportWorkers, EveryItemRunsOnce)
{
    for (size_t count : {0u, 1u, 2u, 7u, 1000u})
    {
        std::unique_ptr<std::atomic<int>[]> runs(new std::atomic<int>[count + 1]());
        RunOnCores(count, [&](size_t i) { ++runs[i]; });
        for (size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i], 1) << count << " items, item " << i;
    }
}

TEST(ExportWorkers, WhatAnItemThrowsIsThrownToTheCaller)
{
    // Thrown on whichever thread ran the item, caught on the caller's once
    // the helpers are joined.
    for (size_t thrower : {0u, 3u, 999u})
    {
        std::atomic<size_t> ran{0};
        EXPECT_THROW(RunOnCores(1000,
                                [&](size_t i)
                                {
                                    ++ran;
                                    if (i == thrower) throw std::bad_alloc();
                                }),
                     std::bad_alloc)
            << thrower;
        EXPECT_GE(ran.load(), 1u);
    }
}

TEST(ExportWorkers, AShareAloneNeverWaits)
{
    // More than the ceiling, while nothing else is held: taken at once, as a
    // file that the ceiling allows alone must be read at all.
    MemoryShare share(100);
    share.take(150);
    share.give(150);
    share.take(60);
    share.take(40);
    share.give(100);
    share.take(100);
    share.give(100);
}
