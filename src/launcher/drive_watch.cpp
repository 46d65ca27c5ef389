#include "launcher/drive_watch.h"

#include <SDL3/SDL.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>

// A disc that goes in shows within this, plus the listing's own time.
static const std::chrono::milliseconds kPollInterval(300);

static std::mutex s_mutex;
static std::condition_variable s_wake;
static std::thread s_thread;
// Guarded by s_mutex.
static bool s_stop = false;
static bool s_ended = false;
static bool s_haveListing = false;
static std::vector<CdDriveListing> s_listing;
static uint64_t s_round = 0;        // listings begun
static uint64_t s_listingRound = 0; // the round of s_listing
static uint64_t s_firstRound = 0;   // the first round not outdated
// The frame loop's own.
static bool s_wanted = false;
static std::atomic<DriveLister> s_lister{nullptr};

static void watch()
{
    std::unique_lock<std::mutex> lock(s_mutex);
    while (!s_stop)
    {
        const uint64_t round = ++s_round;
        lock.unlock();
        const DriveLister lister = s_lister.load();
        std::vector<CdDriveListing> found = lister ? lister() : CdDrive_List();
        lock.lock();
        s_listing = std::move(found);
        s_listingRound = round;
        s_haveListing = true;
        s_wake.wait_for(lock, kPollInterval, [] { return s_stop; });
    }
    s_ended = true;
}

void DriveWatch_Want()
{
    s_wanted = true;
    std::unique_lock<std::mutex> lock(s_mutex);
    if (s_thread.joinable() && !s_ended)
    {
        // Told to stop but still listing: it goes on.
        s_stop = false;
        return;
    }
    lock.unlock();
    if (s_thread.joinable()) s_thread.join(); // it has ended: at once
    lock.lock();
    s_stop = s_ended = s_haveListing = false;
    s_listing.clear();
    lock.unlock();
    try
    {
        s_thread = std::thread(watch);
    }
    catch (const std::system_error& e)
    {
        // The list then says it is still looking; nothing else depends on it.
        SDL_Log("TansyLauncher: drive listing: %s", e.what());
    }
}

void DriveWatch_EndFrame()
{
    const bool wanted = s_wanted;
    s_wanted = false;
    if (wanted || !s_thread.joinable()) return;
    bool ended;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_stop = true;
        ended = s_ended;
    }
    s_wake.notify_all();
    if (ended) s_thread.join();
}

bool DriveWatch_Listing(std::vector<CdDriveListing>& out)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    const bool current = s_haveListing && s_listingRound >= s_firstRound;
    out = current ? s_listing : std::vector<CdDriveListing>();
    return current;
}

void DriveWatch_Outdate()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_firstRound = s_round + 1;
}

bool DriveWatch_Active()
{
    return s_thread.joinable();
}

void DriveWatch_Shutdown()
{
    s_wanted = false;
    if (!s_thread.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_stop = true;
    }
    s_wake.notify_all();
    s_thread.join();
}

void DriveWatch_SetLister(DriveLister lister)
{
    s_lister.store(lister);
}
