#include "sim_commands.h"

#include "sim_disc.h"
#include "sim_sys.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <linux/cdrom.h>
#include <linux/fs.h>
#include <mutex>
#include <pthread.h>
#include <sys/uio.h>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr int kSgVersion = 30527;
constexpr uint8_t kSenseNone = 0, kSenseNotReady = 2, kSenseMedium = 3, kSenseIllegal = 5,
                  kSenseAttention = 6;
constexpr uint8_t kHostTimedOut = 3;
constexpr uint8_t kDriverSense = 0x08;
constexpr int kCapabilities = CDC_CLOSE_TRAY | CDC_OPEN_TRAY | CDC_LOCK | CDC_SELECT_SPEED |
                              CDC_MULTI_SESSION | CDC_MCN | CDC_MEDIA_CHANGED | CDC_PLAY_AUDIO | CDC_RESET |
                              CDC_DRIVE_STATUS | CDC_GENERIC_PACKET | CDC_CD_R | CDC_CD_RW;

struct Sense
{
    uint8_t key = kSenseNone, asc = 0, ascq = 0;
    bool hasInfo = false;
    uint32_t info = 0;
};

// What the drive answers one command with.
struct Answer
{
    Sense sense;
    std::vector<uint8_t> data; // what it sends, at most what the host takes
    uint32_t sectors = 0;      // sectors it read off the disc: the time it takes
    std::string detail;        // for the log
    bool failed() const { return sense.key != kSenseNone; }
    void fail(uint8_t key, uint8_t asc, uint8_t ascq)
    {
        sense = {key, asc, ascq, false, 0};
        data.clear();
    }
    void failAt(uint8_t key, uint8_t asc, uint8_t ascq, uint32_t lba)
    {
        sense = {key, asc, ascq, true, lba};
        data.clear();
    }
};

char hexDigit(unsigned v)
{
    return "0123456789abcdef"[v & 15];
}

std::string hex2(unsigned v)
{
    return {hexDigit(v >> 4), hexDigit(v)};
}

std::string senseText(const Answer& answer)
{
    if (!answer.failed()) return "ok";
    const Sense& s = answer.sense;
    std::string text = hex2(s.key) + "/" + hex2(s.asc) + "/" + hex2(s.ascq);
    if (s.hasInfo) text += " at=" + std::to_string(s.info);
    return text;
}

enum class Medium : uint8_t
{
    Present,
    Absent,
    BecomingReady,
};

std::mutex s_mutex;
// Made at start and never destroyed: a program may still close or ioctl
// while it exits, after the destructors of static objects ran.
SimConfig* s_config = nullptr;
SimDisc* s_disc = nullptr;
bool s_haveDisc = false;
std::string* s_discError = nullptr;
bool s_discErrorTold = false;
Clock::time_point s_loadTime;
bool s_sawOut = false;         // the disc was seen out since the last command that found it in
bool s_attention = false;      // a unit attention waits for the next command
bool s_ejectedForGood = false; // QUILLMERE_SIM_DRIVE_EJECT_AT was reached
bool s_trayOpen = false;       // opened by a command or ioctl
double s_sectorsPerSecond = 0;
Clock::time_point s_busyUntil;
std::atomic<int> s_timeout{0};

void appendLine(const std::string& line)
{
    if (s_config->logFile.empty()) return;
    int fd = simSysOpen(s_config->logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0) return;
    std::string text = line + "\n";
    simSysWrite(fd, text.data(), text.size());
    simSysClose(fd);
}

bool stateSaysOut()
{
    if (s_config->stateFile.empty()) return false;
    int fd = simSysOpen(s_config->stateFile.c_str(), O_RDONLY);
    if (fd < 0) return false;
    char head[3] = {};
    bool out = simSysPread(fd, head, 3, 0) && std::memcmp(head, "out", 3) == 0;
    simSysClose(fd);
    return out;
}

// Looks at the disc before a command, as the drive's sensors would: a disc
// that was out and is back raises a unit attention.
Medium refreshMedium()
{
    if (!s_haveDisc || s_ejectedForGood || s_trayOpen || stateSaysOut())
    {
        s_sawOut = true;
        return Medium::Absent;
    }
    if (s_sawOut)
    {
        s_sawOut = false;
        s_attention = true;
    }
    if (Clock::now() - s_loadTime < std::chrono::milliseconds(s_config->notReadyMs))
        return Medium::BecomingReady;
    return Medium::Present;
}

// False (with the answer failed) when the disc cannot be read now.
bool mediumReady(Answer& answer)
{
    switch (refreshMedium())
    {
        case Medium::Absent:
            answer.fail(kSenseNotReady, 0x3A, 0x00);
            return false;
        case Medium::BecomingReady:
            answer.fail(kSenseNotReady, 0x04, 0x01);
            return false;
        case Medium::Present:
            return true;
    }
    return false;
}

uint32_t be16(const uint8_t* p)
{
    return uint32_t(p[0]) << 8 | p[1];
}
uint32_t be24(const uint8_t* p)
{
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}
uint32_t be32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
void putBe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// Which fields of each sector a read returns.
struct Pick
{
    SimFields fields;
    uint8_t expected = 0; // READ CD's expected sector type; 0: any
    bool cooked = false;  // READ(10): only the 2048 bytes of Mode 1 and Form 1
};

// Reads `count` sectors from `lba` into the answer, at most `limit` bytes of
// them: the first sector that fails ends the command with nothing sent.
void readSectors(uint32_t lba, uint32_t count, const Pick& pick, size_t limit, Answer& answer)
{
    if (!mediumReady(answer)) return;
    if (lba >= s_disc->sectorCount || count > s_disc->sectorCount - lba)
    {
        answer.fail(kSenseIllegal, 0x21, 0x00);
        return;
    }
    if (count == 0) return;
    if (s_config->ejectAt >= 0 && int64_t(lba) + count > s_config->ejectAt)
    {
        s_ejectedForGood = true;
        answer.fail(kSenseNotReady, 0x3A, 0x00);
        return;
    }
    int fd = simSysOpen(s_disc->dataPath.c_str(), O_RDONLY);
    uint8_t raw[kSimRawSector];
    for (uint32_t i = 0; i < count && answer.data.size() < limit; ++i)
    {
        uint32_t at = lba + i;
        answer.sectors = i + 1;
        auto fault = s_config->faults.find(at);
        bool unreadable = fd < 0 || !SimDisc_ReadRaw(*s_disc, fd, at, raw);
        if (!unreadable && fault != s_config->faults.end())
        {
            SimFault& f = fault->second;
            unreadable =
                f.kind == SimFault::Kind::Always || (f.kind == SimFault::Kind::Times && f.remaining > 0);
            if (f.kind == SimFault::Kind::Times && f.remaining > 0) --f.remaining;
        }
        if (unreadable)
        {
            answer.failAt(kSenseMedium, 0x11, 0x00, at);
            break;
        }
        SimSectorKind kind = SimDisc_Kind(s_disc->trackOf(at), raw);
        if (fault != s_config->faults.end() && fault->second.kind == SimFault::Kind::BadEdc)
            raw[SimDisc_UserEnd(kind) - 1] ^= 0x5A;
        bool cookedOk = kind == SimSectorKind::Mode1 || kind == SimSectorKind::Form1;
        if ((pick.cooked && !cookedOk) || !SimDisc_TypeMatches(pick.expected, kind) ||
            (s_config->noForm2 && !pick.cooked && kind == SimSectorKind::Form2))
        {
            answer.failAt(kSenseIllegal, 0x64, 0x00, at);
            break;
        }
        SimDisc_Append(kind, pick.fields, raw, limit - answer.data.size(), answer.data);
    }
    if (fd >= 0) simSysClose(fd);
}

void readCd(const uint8_t* cdb, size_t limit, Answer& answer)
{
    uint32_t lba = be32(cdb + 2), count = be24(cdb + 6);
    uint8_t flags = cdb[9];
    answer.detail = " lba=" + std::to_string(lba) + " count=" + std::to_string(count);
    // The combinations of fields a drive accepts; C2 error bits and
    // subchannels are not simulated.
    static const uint8_t kValid[] = {0x00, 0x10, 0x18, 0x20, 0x30, 0x38, 0x40, 0x50, 0x58,
                                     0x60, 0x70, 0x78, 0xA0, 0xB0, 0xB8, 0xE0, 0xF0, 0xF8};
    uint8_t expected = (cdb[1] >> 2) & 7;
    if (std::find(std::begin(kValid), std::end(kValid), flags) == std::end(kValid) || cdb[10] != 0 ||
        expected > 5)
    {
        answer.fail(kSenseIllegal, 0x24, 0x00);
        return;
    }
    Pick pick;
    pick.fields = {bool(flags & 0x80), bool(flags & 0x20), bool(flags & 0x40), bool(flags & 0x10),
                   bool(flags & 0x08)};
    pick.expected = expected;
    readSectors(lba, count, pick, limit, answer);
}

void readToc(const uint8_t* cdb, Answer& answer)
{
    bool msf = cdb[1] & 0x02;
    uint8_t format = cdb[2] & 0x0F;
    if (format == 0) format = cdb[9] >> 6; // where older hosts put it
    if (format > 1)
    {
        answer.fail(kSenseIllegal, 0x24, 0x00);
        return;
    }
    if (!mediumReady(answer)) return;
    if (!SimDisc_Toc(*s_disc, format, msf, cdb[6], answer.data))
    {
        answer.fail(kSenseIllegal, 0x24, 0x00);
        return;
    }
    answer.data.resize(std::min<size_t>(answer.data.size(), be16(cdb + 7)));
}

void inquiry(const uint8_t* cdb, Answer& answer)
{
    if ((cdb[1] & 0x03) || cdb[2] != 0)
    {
        answer.fail(kSenseIllegal, 0x24, 0x00); // vital product data pages are not simulated
        return;
    }
    std::vector<uint8_t>& d = answer.data;
    d = {0x05, 0x80, 0x05, 0x02, 31, 0, 0, 0};
    const char* ids = "QUILLSIMVirtual CD-RW   1.00";
    d.insert(d.end(), ids, ids + 28);
    d.resize(std::min<size_t>(d.size(), be16(cdb + 3)));
}

void requestSense(const uint8_t* cdb, Answer& answer)
{
    // It reports what stops the drive now, and a waiting unit attention,
    // which it clears; the sense of a failed command was already sent with
    // that command.
    Answer now;
    Medium medium = refreshMedium();
    if (s_attention && medium != Medium::Absent)
    {
        s_attention = false;
        now.fail(kSenseAttention, 0x28, 0x00);
    }
    else if (medium != Medium::Present)
        mediumReady(now);
    answer.data.assign(18, 0);
    answer.data[0] = 0x70;
    answer.data[2] = now.sense.key;
    answer.data[7] = 10;
    answer.data[12] = now.sense.asc;
    answer.data[13] = now.sense.ascq;
    answer.data.resize(std::min<size_t>(18, cdb[4]));
    answer.detail = " reports " + senseText(now);
}

void setSpeed(const uint8_t* cdb, Answer& answer)
{
    uint32_t kb = be16(cdb + 2);
    answer.detail = " speed=" + std::to_string(kb);
    double envRate = s_config->speed * 75;
    if (kb == 0xFFFF)
        s_sectorsPerSecond = envRate;
    else
    {
        double rate = std::max<uint32_t>(kb, 176) / 176.0 * 75; // none slower than 1x
        s_sectorsPerSecond = envRate > 0 ? std::min(rate, envRate) : rate;
    }
}

// The drive sees its own tray move: a disc loaded after an eject raises a
// unit attention even when no command came in between.
void moveTray(bool open)
{
    s_trayOpen = open;
    if (open)
        s_sawOut = true;
    else
        refreshMedium();
}

void startStop(const uint8_t* cdb, Answer& answer)
{
    if (!(cdb[4] & 0x02)) return; // only spinning up or down
    moveTray(!(cdb[4] & 0x01));
    answer.detail = s_trayOpen ? " eject" : " load";
}

// Commands the system lets through only on a device opened for writing.
bool needsWriting(uint8_t opcode)
{
    return opcode == 0xBB || opcode == 0x1E || opcode == 0xB6 || opcode == 0x15 || opcode == 0x55;
}

// Answers one command. Returns false (with errno) when the system itself
// refuses to send it.
bool answerCommand(const uint8_t* cdb, bool writable, size_t limit, Answer& answer)
{
    uint8_t op = cdb[0];
    if (needsWriting(op) && !writable)
    {
        errno = EPERM;
        return false;
    }
    if (op == 0x12) return inquiry(cdb, answer), true;
    if (op == 0x03) return requestSense(cdb, answer), true;
    Medium medium = refreshMedium();
    if (s_attention && medium != Medium::Absent)
    {
        s_attention = false;
        answer.fail(kSenseAttention, 0x28, 0x00);
        return true;
    }
    switch (op)
    {
        case 0x00:
            mediumReady(answer);
            break;
        case 0x1B:
            startStop(cdb, answer);
            break;
        case 0x1E:
            break;
        case 0x25:
            if (mediumReady(answer))
            {
                answer.data.assign(8, 0);
                putBe32(answer.data.data(), s_disc->sectorCount - 1);
                putBe32(answer.data.data() + 4, kSimCookedSector);
            }
            break;
        case 0x28:
        {
            Pick pick;
            pick.fields.user = pick.cooked = true;
            uint32_t lba = be32(cdb + 2), count = be16(cdb + 7);
            answer.detail = " lba=" + std::to_string(lba) + " count=" + std::to_string(count);
            readSectors(lba, count, pick, limit, answer);
            break;
        }
        case 0x43:
            readToc(cdb, answer);
            break;
        case 0xBB:
            setSpeed(cdb, answer);
            break;
        case 0xBE:
            if (!s_config->noReadCd)
            {
                readCd(cdb, limit, answer);
                break;
            }
            [[fallthrough]];
        default:
            answer.fail(kSenseIllegal, 0x20, 0x00);
            break;
    }
    return true;
}

// The moment a read of `sectors` sectors that arrived at `arrival` is done,
// at the current speed: the drive reads one sector after the other, so a
// read starts when the previous one ended (or when it arrives, if later).
Clock::time_point readDone(Clock::time_point arrival, uint32_t sectors)
{
    if (s_sectorsPerSecond <= 0 || sectors == 0) return arrival;
    Clock::time_point start = std::max(arrival, s_busyUntil);
    s_busyUntil = start + std::chrono::duration_cast<Clock::duration>(
                              std::chrono::duration<double>(sectors / s_sectorsPerSecond));
    return s_busyUntil;
}

void waitUntil(Clock::time_point when)
{
    auto left = when - Clock::now();
    if (left <= Clock::duration::zero()) return;
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    struct timespec t = {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    while (nanosleep(&t, &t) != 0 && errno == EINTR)
    {
    }
}

// Copies the answer into the host's buffer (or its list of buffers), never
// past dxfer_len. Returns the bytes copied.
size_t deliver(const sg_io_hdr_t* hdr, const std::vector<uint8_t>& data)
{
    size_t total = std::min<size_t>(data.size(), hdr->dxfer_len);
    if (!hdr->dxferp || total == 0) return 0;
    if (hdr->iovec_count == 0)
    {
        std::memcpy(hdr->dxferp, data.data(), total);
        return total;
    }
    const auto* list = static_cast<const sg_iovec_t*>(hdr->dxferp);
    size_t done = 0;
    for (unsigned i = 0; i < hdr->iovec_count && done < total; ++i)
    {
        size_t n = std::min(list[i].iov_len, total - done);
        if (n > 0 && list[i].iov_base) std::memcpy(list[i].iov_base, data.data() + done, n);
        done += n;
    }
    return done;
}

int sgIo(sg_io_hdr_t* hdr, bool writable)
{
    auto arrival = Clock::now();
    if (!hdr || !hdr->cmdp)
    {
        errno = EFAULT;
        return -1;
    }
    if (hdr->interface_id != 'S' || hdr->cmd_len < 6 || hdr->cmd_len > 16)
    {
        errno = EINVAL;
        return -1;
    }
    uint8_t cdb[16] = {};
    std::memcpy(cdb, hdr->cmdp, hdr->cmd_len);
    if (hdr->dxfer_len > s_config->maxTransfer)
    {
        appendLine(hex2(cdb[0]) + " EIO transfer of " + std::to_string(hdr->dxfer_len) +
                   " bytes is too long");
        errno = EIO;
        return -1;
    }
    bool toHost = hdr->dxfer_direction == SG_DXFER_FROM_DEV || hdr->dxfer_direction == SG_DXFER_TO_FROM_DEV;
    Answer answer;
    Clock::time_point done;
    bool late = false;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        if (!answerCommand(cdb, writable, toHost ? hdr->dxfer_len : 0, answer))
        {
            int error = errno;
            appendLine(hex2(cdb[0]) + " " + strerrorname_np(error));
            errno = error;
            return -1;
        }
        done = readDone(arrival, answer.sectors);
        late = hdr->timeout > 0 && done - arrival > std::chrono::milliseconds(hdr->timeout);
        appendLine(hex2(cdb[0]) + answer.detail + " " + (late ? "timeout" : senseText(answer)));
    }
    if (late)
    {
        // The host gives up on the command: nothing comes, and no status.
        waitUntil(arrival + std::chrono::milliseconds(hdr->timeout));
        hdr->status = hdr->masked_status = hdr->msg_status = 0;
        hdr->host_status = kHostTimedOut;
        hdr->driver_status = 0;
        hdr->sb_len_wr = 0;
        hdr->resid = static_cast<int>(hdr->dxfer_len);
        hdr->info = SG_INFO_CHECK;
        hdr->duration = hdr->timeout;
        return 0;
    }
    waitUntil(done);
    size_t copied = toHost ? deliver(hdr, answer.data) : 0;
    hdr->resid = static_cast<int>(hdr->dxfer_direction == SG_DXFER_NONE ? 0 : hdr->dxfer_len - copied);
    hdr->host_status = 0;
    hdr->msg_status = 0;
    hdr->sb_len_wr = 0;
    if (answer.failed())
    {
        uint8_t sense[18] = {};
        const Sense& s = answer.sense;
        sense[0] = s.hasInfo ? 0xF0 : 0x70; // current error, VALID when the information names the sector
        sense[2] = s.key;
        putBe32(sense + 3, s.info);
        sense[7] = 10;
        sense[12] = s.asc;
        sense[13] = s.ascq;
        size_t n = hdr->sbp ? std::min<size_t>(sizeof sense, hdr->mx_sb_len) : 0;
        if (n > 0) std::memcpy(hdr->sbp, sense, n);
        hdr->sb_len_wr = static_cast<uint8_t>(n);
        hdr->status = 0x02;
        hdr->masked_status = 0x01;
        hdr->driver_status = n > 0 ? kDriverSense : 0;
    }
    else
    {
        hdr->status = hdr->masked_status = 0;
        hdr->driver_status = 0;
    }
    hdr->info = answer.failed() ? SG_INFO_CHECK : SG_INFO_OK;
    hdr->duration = static_cast<unsigned>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - arrival).count());
    return 0;
}

// CDROMREADRAW: the raw sector at the address in the caller's buffer.
int readRaw(void* arg)
{
    if (!arg)
    {
        errno = EFAULT;
        return -1;
    }
    cdrom_msf msf;
    std::memcpy(&msf, arg, sizeof msf);
    int64_t lba = (int64_t(msf.cdmsf_min0) * 60 + msf.cdmsf_sec0) * 75 + msf.cdmsf_frame0 - 150;
    if (lba < 0)
    {
        errno = EINVAL;
        return -1;
    }
    auto arrival = Clock::now();
    Answer answer;
    Clock::time_point done;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        Medium medium = refreshMedium();
        if (s_attention && medium != Medium::Absent)
        {
            s_attention = false;
            answer.fail(kSenseAttention, 0x28, 0x00);
        }
        else
        {
            Pick pick;
            pick.fields = {true, true, true, true, true};
            uint32_t at = lba > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(lba);
            readSectors(at, 1, pick, kSimRawSector, answer);
        }
        appendLine("readraw lba=" + std::to_string(lba) + " " + senseText(answer));
        done = readDone(arrival, answer.sectors);
    }
    waitUntil(done);
    if (answer.failed())
    {
        errno = EIO;
        return -1;
    }
    std::memcpy(arg, answer.data.data(), answer.data.size());
    return 0;
}

int putInt(void* arg, int value)
{
    if (!arg)
    {
        errno = EFAULT;
        return -1;
    }
    std::memcpy(arg, &value, sizeof value);
    return 0;
}

void lockForFork()
{
    s_mutex.lock();
}
void unlockAfterFork()
{
    s_mutex.unlock();
}
} // namespace

void SimDrive_Start(SimConfig config)
{
    s_config = new SimConfig(std::move(config));
    s_disc = new SimDisc;
    s_discError = new std::string;
    s_loadTime = Clock::now();
    s_sectorsPerSecond = s_config->speed * 75;
    if (!s_config->image.empty())
    {
        s_haveDisc = SimDisc_Load(s_config->image, *s_disc, *s_discError);
        if (!s_haveDisc) *s_discError = "quillmere_sim_drive: no disc: " + *s_discError;
    }
    // A fork while another thread answers must not leave the child's lock held.
    pthread_atfork(lockForFork, unlockAfterFork, unlockAfterFork);
}

void SimDrive_Log(const std::string& line)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    appendLine(line);
}

int SimDrive_OpenError(int flags)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    if (!s_discError->empty() && !s_discErrorTold)
    {
        // Said when the drive is first used, not at load: every program of a
        // test's shell loads the library, few of them open the drive.
        s_discErrorTold = true;
        std::fprintf(stderr, "%s\n", s_discError->c_str());
        appendLine(*s_discError);
    }
    int mode = flags & O_ACCMODE;
    std::string line = std::string("open ") +
                       (mode == O_RDONLY   ? "rdonly"
                        : mode == O_WRONLY ? "wronly"
                                           : "rdwr") +
                       ((flags & O_NONBLOCK) ? " nonblock" : "") + ((flags & O_EXCL) ? " excl" : "");
    int error = 0;
    if (flags & O_DIRECTORY)
        error = ENOTDIR;
    else if ((flags & O_CREAT) && (flags & O_EXCL))
        error = EEXIST;
    else if (!(flags & O_NONBLOCK))
    {
        // Opening for data: the system checks for a disc first, and a
        // pressed disc cannot be written.
        if (refreshMedium() != Medium::Present)
            error = ENOMEDIUM;
        else if (mode != O_RDONLY)
            error = EROFS;
    }
    appendLine(line + " " + (error ? strerrorname_np(error) : "ok"));
    return error;
}

int SimDrive_Ioctl(unsigned long request, void* arg, bool writable)
{
    switch (request)
    {
        case SG_IO:
            return sgIo(static_cast<sg_io_hdr_t*>(arg), writable);
        case SG_GET_VERSION_NUM:
            return putInt(arg, kSgVersion);
        case SG_EMULATED_HOST:
            return putInt(arg, 0);
        case SG_GET_RESERVED_SIZE:
            return putInt(arg, static_cast<int>(s_config->maxTransfer));
        case SG_SET_RESERVED_SIZE:
            return 0;
        case SG_GET_TIMEOUT:
            return s_timeout;
        case SG_SET_TIMEOUT:
        {
            int value = 0;
            if (!arg) return errno = EFAULT, -1;
            std::memcpy(&value, arg, sizeof value);
            if (value < 0) return errno = EIO, -1;
            s_timeout = value;
            return 0;
        }
        case CDROM_GET_CAPABILITY:
            return kCapabilities;
        case CDROM_DRIVE_STATUS:
        {
            std::lock_guard<std::mutex> lock(s_mutex);
            Medium medium = refreshMedium();
            int status = medium == Medium::Present         ? CDS_DISC_OK
                         : medium == Medium::BecomingReady ? CDS_DRIVE_NOT_READY
                         : s_trayOpen                      ? CDS_TRAY_OPEN
                                                           : CDS_NO_DISC;
            appendLine("drivestatus " + std::to_string(status));
            return status;
        }
        case CDROMREADRAW:
            return readRaw(arg);
        case CDROMEJECT:
        case CDROMCLOSETRAY:
        {
            std::lock_guard<std::mutex> lock(s_mutex);
            moveTray(request == CDROMEJECT);
            appendLine(s_trayOpen ? "eject" : "closetray");
            return 0;
        }
        case CDROM_LOCKDOOR:
            return 0;
        case BLKSSZGET:
            return putInt(arg, static_cast<int>(kSimCookedSector));
        case BLKGETSIZE64:
        {
            if (!arg) return errno = EFAULT, -1;
            std::lock_guard<std::mutex> lock(s_mutex);
            uint64_t bytes =
                refreshMedium() == Medium::Absent ? 0 : uint64_t(s_disc->sectorCount) * kSimCookedSector;
            std::memcpy(arg, &bytes, sizeof bytes);
            return 0;
        }
        default:
            errno = ENOTTY;
            return -1;
    }
}
