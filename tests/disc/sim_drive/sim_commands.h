// The simulated drive itself: its disc, its state (disc in or out, becoming
// ready, a pending unit attention, the speed) and its answers to the
// commands and ioctls a program sends to the device it claims. Thread-safe:
// every answer is made under one lock, and the waits that set the reading
// speed happen outside it.
#pragma once

#include <cstdint>
#include <map>
#include <scsi/sg.h>
#include <string>

struct SimFault
{
    enum class Kind : uint8_t
    {
        Always, // every read of the sector fails
        Times,  // the next `remaining` reads fail, then it reads
        BadEdc, // reads without an error, with one user byte changed
    };
    Kind kind = Kind::Always;
    uint32_t remaining = 0;
};

struct SimConfig
{
    std::string image;     // absolute; empty: no disc
    std::string stateFile; // absolute; empty: none
    std::string logFile;   // absolute; empty: no log
    std::map<uint32_t, SimFault> faults;
    int64_t ejectAt = -1;
    uint32_t notReadyMs = 0;
    bool noReadCd = false;
    bool noForm2 = false;
    double speed = 0; // in multiples of 75 sectors a second; 0: no limit
    uint32_t maxTransfer = 1u << 20;
};

// Loads the disc and starts the drive's clock. Called once, at load time.
void SimDrive_Start(SimConfig config);

// Appends one line to the log (a newline is added).
void SimDrive_Log(const std::string& line);

// Whether the device may be opened with these flags: 0, or the error the
// system gives (a real drive opened without O_NONBLOCK insists on a readable
// disc, and refuses writing to a pressed one). Logs the open.
int SimDrive_OpenError(int flags);

// ioctl on an opened device: SG_IO and the other requests a drive answers.
// `writable`: the device was opened for writing (some commands need it).
// Returns what ioctl returns, with errno set on -1.
int SimDrive_Ioctl(unsigned long request, void* arg, bool writable);
