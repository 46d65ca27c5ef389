// An XA file decoded and cut run by run: the channels of its sectors, the
// starts a counting pass notes and a writing pass decodes from, and the
// thread that cuts one run while the next is decoded. Errors raised while
// cutting come back through the next call; it never reads the disc.
#include "extract/xa_file.h"

#include "extract/output_files.h"
#include "extract/task_thread.h"

#include <cstdio>
#include <exception>
#include <utility>

static std::string lastComponent(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

XaFileDecoder::XaFileDecoder(Pass& pass, const std::string& path, uint32_t gapMs, XaStarts* starts)
    : m_pass(pass), m_path(path), m_xaName(lastComponent(path)),
      m_folder(pathFromUtf8(xaOutputFolder(m_xaName))), m_gapMs(gapMs), m_starts(starts)
{
}

XaFileDecoder::~XaFileDecoder() = default;

XaFileDecoder::Channel& XaFileDecoder::channelOf(const uint8_t* sector)
{
    int32_t fileNumber = sector[16];
    int32_t channel = sector[17] & 0x1F;
    int32_t key = fileNumber * 256 + channel;
    auto found = m_channels.find(key);
    if (found != m_channels.end()) return found->second;
    std::filesystem::path folder = m_folder;
    for (const ChannelFolder& row : CHANNEL_FOLDERS)
        if (m_xaName == row.xaFile && row.channel == channel) folder /= row.folder;
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "f%d_ch%02d", fileNumber, channel);
    Channel created;
    created.splitter = std::make_unique<TrackSplitter>(m_pass, folder, m_xaName, channel, prefix, m_gapMs);
    created.splitter->holdWrites(); // see cut()
    if (m_pass.silenced)
    {
        auto found = m_pass.silenced->find({m_path, key});
        if (found != m_pass.silenced->end()) created.splitter->silenced = &found->second;
    }
    return m_channels.emplace(key, std::move(created)).first->second;
}

void XaFileDecoder::decode(const uint8_t* sectors, size_t count, Run& run)
{
    // Only this thread touches the channel map and the histories; the
    // cutting thread reaches channels through the pointers of its run, which
    // stay valid while the map grows.
    run.jobs.clear();
    run.sectors.clear();
    const size_t room = count * XA_MAX_SAMPLES * sizeof(int16_t);
    if (run.samples.size() < room) run.samples = ScratchBuffer(room);
    // Pointed at by the jobs: sized before any is taken.
    const bool noting = m_starts && m_pass.dry, replaying = m_starts && !m_pass.dry;
    if (m_starts) run.histories.resize(count);
    // Each channel's samples go to neighbouring places, in file order, so
    // that the sectors of one track in this run lie end to end and are
    // written in one call (see cut()).
    m_sectorChannels.clear();
    std::vector<Channel*>& here = m_runChannels;
    here.clear();
    m_runNumber += 1;
    for (size_t k = 0; k < count; ++k)
        if (xaIsAudioSector(sectors + k * XA_RAW_SECTOR))
        {
            Channel& state = channelOf(sectors + k * XA_RAW_SECTOR);
            if (state.run != m_runNumber)
            {
                state.run = m_runNumber;
                state.place = 0;
                here.push_back(&state);
            }
            state.place += 1; // for now, its count of sectors
            m_sectorChannels.push_back(&state);
        }
    size_t placed = 0;
    for (Channel* state : here)
    {
        const size_t sectorsOfChannel = state->place;
        state->place = placed;
        placed += sectorsOfChannel;
    }
    size_t audio = 0;
    for (size_t k = 0; k < count; ++k)
    {
        const uint8_t* sector = sectors + k * XA_RAW_SECTOR;
        if (!xaIsAudioSector(sector)) continue;
        Channel& state = *m_sectorChannels[audio++];
        XaFormat format = xaCodingFormat(sector[19]);
        XaSectorJob job;
        job.sector = sector;
        job.history = &state.history;
        if (noting) job.start = &run.histories[run.jobs.size()];
        if (replaying)
        {
            // Every sector on its own. Past the end of the notes (an image
            // that changed between the passes) a sector starts from silence:
            // wrong sound, but nothing worse.
            XaStart start;
            if (m_replayed < m_starts->size()) start = (*m_starts)[m_replayed];
            m_replayed += 1;
            XaHistory& own = run.histories[run.jobs.size()];
            own.prev1L = start.prev1L;
            own.prev2L = start.prev2L;
            own.prev1R = start.prev1R;
            own.prev2R = start.prev2R;
            job.history = &own;
        }
        job.out = run.samples.as<int16_t>() + state.place++ * XA_MAX_SAMPLES;
        job.onlyIfZero = m_pass.dry;
        // A sector holds at most 4032 frames (mono); see zeroEndsOnly.
        job.zeroEndsOnly = m_gapMs == 0 || uint64_t(m_gapMs) * format.sampleRate / 1000 > XA_MAX_SAMPLES;
        // A writing pass wants silent sectors' zeros in place: silence inside
        // a track is then written together with what follows (writeFrames).
        job.skipSilent = m_pass.dry;
        Decoded entry;
        entry.channel = &state;
        entry.sampleRate = format.sampleRate;
        entry.channels = format.stereo ? 2 : 1;
        entry.endOfFile = (sector[18] & XA_SUBMODE_EOF) != 0;
        job.restartAfter = entry.endOfFile; // the channel starts afresh after it
        run.jobs.push_back(job);
        run.sectors.push_back(entry);
    }
    // The samples are put back into one stream per sector by the cutting
    // thread only on a writing pass without starts, where the decoding is
    // the heavier side. A counting pass wants little of few sectors (see
    // XaSectorJob::ends), taken here while their rows are still in the
    // cache (kept for the cutting thread, the rows of a run would pass
    // through memory); and on a writing pass from starts the decoding is the
    // lighter side, the cutting thread having the files to write.
    decodeXaSectors(run.jobs.data(), run.jobs.size(), m_pass.dry || replaying ? nullptr : &run.pending);
    if (noting)
        for (size_t k = 0; k < run.jobs.size(); ++k)
        {
            const XaHistory& h = run.histories[k];
            // Histories are decoded samples, so they fit in 16 bits.
            m_starts->push_back(XaStart{static_cast<int16_t>(h.prev1L), static_cast<int16_t>(h.prev2L),
                                        static_cast<int16_t>(h.prev1R), static_cast<int16_t>(h.prev2R)});
        }
}

void XaFileDecoder::cut(Run& run)
{
    run.pending.store();
    for (size_t k = 0; k < run.sectors.size(); ++k)
    {
        if (m_pass.settings.cancel.load()) break; // the rest is dropped anyway
        const Decoded& entry = run.sectors[k];
        const XaSectorJob& job = run.jobs[k];
        TrackSplitter& splitter = *entry.channel->splitter;
        splitter.setFormat(entry.sampleRate, entry.channels);
        splitter.addSector(job.out, job.count, job.anyZero, job.silent, job.zeroEndsOnly,
                           job.endsFound ? &job.ends : nullptr);
        if (entry.endOfFile) splitter.endTrack();
    }
    // The splitters hold on to this run's samples (holdWrites): they are
    // written before the run is decoded into again.
    for (const Decoded& entry : run.sectors) entry.channel->splitter->releaseWrites();
}

void XaFileDecoder::wait()
{
    if (!m_worker) return;
    if (std::exception_ptr error = m_worker->wait()) std::rethrow_exception(error);
}

void XaFileDecoder::feedSector(const uint8_t* sector)
{
    feedSectors(sector, 1);
    wait();
}

void XaFileDecoder::feedSectors(const uint8_t* sectors, size_t count)
{
    Run& run = m_runs[m_nextRun];
    decode(sectors, count, run);
    wait(); // the run before, cut from the other buffer
    if (run.sectors.empty()) return;
    // A counting pass writes nothing, and cutting a run then costs less
    // than handing it to another thread.
    if (m_pass.dry) return cut(run);
    if (!m_worker) m_worker = std::make_unique<TaskThread>();
    m_worker->start([this, &run] { cut(run); });
    m_nextRun ^= 1;
}

void XaFileDecoder::finish()
{
    wait();
    for (auto& [key, state] : m_channels) state.splitter->endTrack();
    m_channels.clear();
}

void XaFileDecoder::cancel()
{
    if (m_worker) m_worker->wait(); // what the cutting raised no longer matters
    for (auto& [key, state] : m_channels) state.splitter->abandonTrack();
    m_channels.clear();
}
