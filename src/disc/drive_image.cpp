// A drive's disc as a raw image.
#include "disc/drive_image.h"
#include "disc/reason_text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

// Read only when a drive is opened, so a change applies to drives opened afterwards, not to any
// image already open.
static std::atomic<uint32_t> s_speed{0};

void DriveImage_SetSpeed(uint32_t times)
{
    s_speed.store(times);
}

std::string DriveImage_OutcomeText(MmcOutcome outcome, const std::string& device)
{
    switch (outcome)
    {
        case MmcOutcome::NoDisc:
            return Text_Format(R_("The disc was taken out of %s"), device.c_str());
        case MmcOutcome::NotReady:
            return Text_Format(R_("The disc in %s is not ready"), device.c_str());
        case MmcOutcome::Illegal:
            return Text_Format(
                R_("%s refuses to read the disc's raw sectors, which the PlayStation release's "
                   "music and voices need: try another drive, or install from a disc image"),
                device.c_str());
        default:
            return Text_Format(R_("The drive %s stopped answering"), device.c_str());
    }
}

std::unique_ptr<DriveImage> DriveImage::open(const std::string& device, std::string& error,
                                             const std::atomic<bool>* cancel)
{
    std::unique_ptr<DriveImage> image(new DriveImage);
    if (!CdDrive_Open(image->m_drive, device, error)) return nullptr;
    image->cancel = cancel;
    // The order matters: the table of contents is read only once a disc is ready, and the data
    // track is found from that table. The 10000 passed here is the 10-second wait the NotReady
    // message names.
    switch (CdDrive_WaitReady(image->m_drive, 10000, cancel))
    {
        case CdDiscState::Ready:
            break;
        case CdDiscState::NoDisc:
            error = Text_Format(R_("No disc in %s"), device.c_str());
            return nullptr;
        case CdDiscState::NotReady:
            error = Text_Format(R_("The disc in %s did not become ready within 10 seconds"), device.c_str());
            return nullptr;
        case CdDiscState::Failed:
            error = Text_Format(R_("%s does not answer as a CD drive does"), device.c_str());
            return nullptr;
    }
    CdToc toc;
    MmcOutcome outcome = MmcOutcome::Good;
    if (!CdDrive_ReadToc(image->m_drive, toc, &outcome))
    {
        // A Good or Failed outcome gets the general table-of-contents message; the other outcomes
        // get the specific words from DriveImage_OutcomeText.
        error = outcome == MmcOutcome::Good || outcome == MmcOutcome::Failed
                    ? Text_Format(R_("Cannot read the table of contents of the disc in %s"), device.c_str())
                    : DriveImage_OutcomeText(outcome, device);
        return nullptr;
    }
    if (!Mmc_DataTrack(toc, image->m_first, image->m_count))
    {
        error = Text_Format(R_("The disc in %s has no data track: not a game disc"), device.c_str());
        return nullptr;
    }
    if (uint32_t times = s_speed.load(); times && CdDrive_SetSpeed(image->m_drive, times))
        image->stats.speedKb.store(times * 177);
    return image;
}

DriveImage::~DriveImage()
{
    CdDrive_Close(m_drive);
}

bool DriveImage::fill(uint32_t first, std::string& damage)
{
    // This clips the run at the track's end. With m_count 100 and first 90, only 10 sectors are
    // asked for; read keeps first below m_count.
    const uint32_t count = std::min(kRunSectors, m_count - first);
    m_run.resize(size_t(kRunSectors) * 2352);
    // This is cleared before reading, so a failed fill leaves no stale run for read to serve from.
    m_runCount = 0;
    // This stands in when no cancel flag was given, so that a reference can always be passed.
    static const std::atomic<bool> s_never{false};
    MmcOutcome outcome = CdDrive_ReadCareful(m_drive, m_first + first, count, m_run.data(), m_bad,
                                             m_first + m_count, retries, stats, cancel ? *cancel : s_never);
    if (outcome != MmcOutcome::Good)
    {
        // A cancelled read is reported as such rather than as a drive fault.
        damage = cancel && cancel->load() ? std::string("Cancelled")
                                          : DriveImage_OutcomeText(outcome, m_drive.device);
        errno = outcome == MmcOutcome::NoDisc ? ENOMEDIUM : EIO;
        return false;
    }
    m_runFirst = first;
    m_runCount = count;
    return true;
}

bool DriveImage::read(uint64_t offset, void* out, size_t length, std::string& damage)
{
    uint8_t* dst = static_cast<uint8_t*>(out);
    while (length > 0)
    {
        // For example, offset 5000 is sector 2, at 296 bytes into it.
        const uint64_t sector = offset / 2352;
        if (sector >= m_count)
        {
            // errno 0 tells the end of the image apart from EIO or ENOMEDIUM.
            errno = 0; // past the end, as a file ends
            return false;
        }
        const uint32_t index = uint32_t(sector);
        // The drive is read only when the sector lies outside the cached run, so in-order reads
        // mostly hit m_run.
        if (index < m_runFirst || index >= m_runFirst + m_runCount)
            if (!fill(index, damage)) return false;
        const uint32_t inRun = index - m_runFirst;
        if (m_bad[inRun])
        {
            damage = Text_Format(R_("Sector %s could not be read from the disc in %s"),
                                 std::to_string(m_first + index).c_str(), m_drive.device.c_str());
            errno = EIO;
            return false;
        }
        const size_t within = size_t(offset % 2352);
        // The copy is bounded by the run's end. With inRun 22 of 24 and within 100, at most
        // 2*2352-100 = 4604 bytes are taken.
        const size_t take = std::min<uint64_t>(length, uint64_t(m_runCount - inRun) * 2352 - within);
        std::memcpy(dst, m_run.data() + size_t(inRun) * 2352 + within, take);
        // Stop at a bad sector inside the run: the loop comes back to it.
        size_t whole = take;
        // This checks each later sector that the copy reached. If one is bad, the advance stops at
        // its start, so the next pass of the loop reports that sector.
        for (uint32_t k = inRun + 1; k < m_runCount && size_t(k - inRun) * 2352 - within < take; ++k)
            if (m_bad[k])
            {
                whole = size_t(k - inRun) * 2352 - within;
                break;
            }
        dst += whole;
        offset += whole;
        length -= whole;
    }
    return true;
}
