// MMC commands to an optical drive and the parsers of its answers: the
// commands are built here and handed to a sender (SG_IO for a real drive,
// anything for a test), and what comes back (sense data, the table of
// contents, the identity) is read here. Nothing here opens a device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class MmcDirection : uint8_t
{
    None,       // no data phase
    FromDevice, // the drive sends data
    ToDevice,   // we send data
};

// One command descriptor block and its data phase.
struct MmcCommand
{
    uint8_t cdb[16] = {};
    uint8_t cdbLength = 0;
    MmcDirection direction = MmcDirection::None;
    uint8_t* data = nullptr;
    uint32_t dataLength = 0;
    uint32_t timeoutMs = 10000;
};

// What a command came back with. `error` is set when it could not be sent at
// all (the system's errno); otherwise the statuses tell how it went.
struct MmcResult
{
    int error = 0;
    uint8_t status = 0;        // SCSI status: 0 good, 2 check condition
    uint16_t hostStatus = 0;   // the adapter's: 0 when it delivered the command
    uint16_t driverStatus = 0; // the driver's, with its sense bit (0x08) masked off
    int32_t residual = 0;      // bytes of the data phase that did not come
    uint8_t sense[32] = {};
    uint8_t senseLength = 0;
};

// Sends one command to an opened drive. `context` is the sender's own.
using MmcSend = bool (*)(void* context, const MmcCommand& command, MmcResult& result);

// Key, additional code and qualifier of sense data, fixed (0x70, 0x71) or
// descriptor (0x72, 0x73) format; `information` is the fixed format's
// information field (the failing block of a read) when `hasInformation`.
struct MmcSense
{
    uint8_t key = 0;
    uint8_t asc = 0;
    uint8_t ascq = 0;
    bool hasInformation = false;
    uint32_t information = 0;
};
constexpr uint8_t kSenseNotReady = 0x02;
constexpr uint8_t kSenseMediumError = 0x03;
constexpr uint8_t kSenseHardwareError = 0x04;
constexpr uint8_t kSenseIllegalRequest = 0x05;
constexpr uint8_t kSenseUnitAttention = 0x06;

// False when the bytes are no sense data (too short, an unknown response code).
bool Mmc_ParseSense(const uint8_t* data, size_t length, MmcSense& out);

// How a command ended, from its result: the class a caller acts on.
enum class MmcOutcome : uint8_t
{
    Good,
    NoDisc,        // 02/3A: no medium
    NotReady,      // 02/04 and other not-ready sense: may become ready
    MediumError,   // 03: the disc could not be read there
    Illegal,       // 05: the drive refuses this command or these arguments
    UnitAttention, // 06: the medium may have changed; the command may be repeated
    Failed,        // anything else: the command or the drive failed
};
MmcOutcome Mmc_Outcome(const MmcResult& result, MmcSense* sense = nullptr);

// The table of contents (READ TOC format 0, addresses as block numbers).
struct CdTocTrack
{
    uint8_t number = 0;  // 1..99, or 0xAA for the lead-out
    uint8_t control = 0; // bit 2: a data track
    uint32_t lba = 0;
};
struct CdToc
{
    uint8_t firstTrack = 0;
    uint8_t lastTrack = 0;
    std::vector<CdTocTrack> tracks; // in the drive's order, without the lead-out
    uint32_t leadOut = 0;
};
// False when the answer is cut short, lists no track or no lead-out, or its
// tracks do not rise in order below the lead-out.
bool Mmc_ParseToc(const uint8_t* data, size_t length, CdToc& out);

// The first data track and the sectors it has: from its start to the next
// track or the lead-out. False when the disc has no data track.
bool Mmc_DataTrack(const CdToc& toc, uint32_t& first, uint32_t& count);

// The identity a drive gives in its standard INQUIRY answer.
struct MmcInquiry
{
    uint8_t peripheralType = 0x1F; // 5: CD/DVD
    std::string vendor;            // trailing spaces dropped, printable ASCII only
    std::string model;
    std::string revision;
};
constexpr uint8_t kPeripheralOptical = 5;
bool Mmc_ParseInquiry(const uint8_t* data, size_t length, MmcInquiry& out);

// Command builders.
MmcCommand Mmc_TestUnitReady();
MmcCommand Mmc_Inquiry(uint8_t* out, uint8_t length);
MmcCommand Mmc_ReadToc(uint8_t* out, uint16_t length);
// READ CD of `count` raw 2352-byte sectors (sync, headers, user data,
// EDC/ECC) from `lba`.
MmcCommand Mmc_ReadCdRaw(uint32_t lba, uint32_t count, uint8_t* out);
// SET CD SPEED: reading speed in kB/s (0xFFFF: the drive's fastest).
MmcCommand Mmc_SetCdSpeed(uint16_t kbPerSecond);
