// Tracks cut from one channel's samples, frame by frame or a run of frames
// at a time: the silence at least as long as the gap ends a track, a known
// track's rows name and bound it. It writes through WavWriter and reports
// kept tracks under the pass's lock; it never decodes.
#include "extract/track_split.h"

#include "extract/output_files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>

// A frame is silent when all its samples are exactly zero. Mono frames are
// compared as 16-bit words, stereo frames as 32-bit ones.
static inline bool silentFrame(const int16_t* samples, size_t width, size_t f)
{
    return samples[f * width] == 0 && (width == 1 || samples[f * width + 1] == 0);
}

template <typename Frame>
static size_t nextFrameOf(const int16_t* samples, size_t frames, size_t f, bool silent)
{
    // Loud and silent stretches are long: look at 32 bytes of frames as four
    // 64-bit words at a time, and walk frame by frame only inside the block
    // where the kind changes. A block holds a silent frame when one of its
    // frame-wide lanes is zero (the classic test: subtracting one from each
    // lane borrows into a top bit that was clear exactly when some lane is
    // zero); it holds a loud frame when any of its bits is set.
    constexpr uint64_t kOnes = sizeof(Frame) == 2 ? 0x0001000100010001ull : 0x0000000100000001ull;
    constexpr uint64_t kTops = kOnes << (8 * sizeof(Frame) - 1);
    constexpr size_t kBlock = 32 / sizeof(Frame);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(samples);
    for (; f + kBlock <= frames; f += kBlock)
    {
        uint64_t w[4];
        std::memcpy(w, bytes + f * sizeof(Frame), sizeof w);
        bool found;
        if (silent)
            found = ((((w[0] - kOnes) & ~w[0]) | ((w[1] - kOnes) & ~w[1]) | ((w[2] - kOnes) & ~w[2]) |
                      ((w[3] - kOnes) & ~w[3])) &
                     kTops) != 0;
        else
            found = (w[0] | w[1] | w[2] | w[3]) != 0;
        if (found) break;
    }
    auto frameAt = [&](size_t i)
    {
        Frame v;
        std::memcpy(&v, bytes + i * sizeof(Frame), sizeof v);
        return v;
    };
    while (f < frames && (frameAt(f) == 0) != silent) ++f;
    return f;
}

// One past the last loud frame before `end` (0 when there is none): back
// through whole blocks of silent frames while there are any.
static size_t loudEndBefore(const int16_t* samples, size_t width, size_t end)
{
    const size_t kBlock = 16 / width; // 32 bytes
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(samples);
    for (; end >= kBlock; end -= kBlock)
    {
        uint64_t w[4];
        std::memcpy(w, bytes + (end - kBlock) * width * 2, sizeof w);
        if (w[0] | w[1] | w[2] | w[3]) break;
    }
    while (end > 0 && silentFrame(samples, width, end - 1)) --end;
    return end;
}

// The first frame at or after `f` that is silent (or loud, when `silent` is
// false); `frames` when there is none.
static size_t nextFrame(const int16_t* samples, size_t width, size_t frames, size_t f, bool silent)
{
    return width == 1 ? nextFrameOf<uint16_t>(samples, frames, f, silent)
                      : nextFrameOf<uint32_t>(samples, frames, f, silent);
}

TrackSplitter::TrackSplitter(Pass& pass, std::filesystem::path folder, std::string xaName, int32_t channel,
                             std::string prefix, uint32_t gapMs)
    : m_pass(pass), m_folder(std::move(folder)), m_xaName(std::move(xaName)), m_channel(channel),
      m_prefix(std::move(prefix)), m_gapMs(gapMs)
{
    for (const KnownTrack& row : KNOWN_TRACKS)
        if (m_xaName == row.xaFile && (row.channel == -1 || row.channel == m_channel)) m_rows.push_back(&row);
}

const KnownTrack* TrackSplitter::findKnownTrack(uint32_t sector) const
{
    // The rows of one channel do not overlap, so the current one, when it
    // still holds, is also the first in table order.
    if (knownTrack && knownTrack->first <= sector && sector < knownTrack->end) return knownTrack;
    for (const KnownTrack* row : m_rows)
        if (row->first <= sector && sector < row->end) return row;
    return nullptr;
}

void TrackSplitter::setFormat(uint32_t rate, uint16_t channelCount)
{
    if (rate != sampleRate || channelCount != channels) endTrack();
    sampleRate = rate;
    channels = channelCount;
}

void TrackSplitter::openTrack(uint32_t sector)
{
    startSector = sector;
    std::string name;
    if (knownTrack)
        name = std::string(knownTrack->name) + ".wav";
    else
    {
        char number[16];
        std::snprintf(number, sizeof number, "_%03u.wav", counter);
        name = m_prefix + number;
        counter += 1;
    }
    m_trackPath = m_folder / pathFromUtf8(name);
    std::filesystem::path full;
    if (!m_pass.dry)
    {
        std::string relative = pathText(m_trackPath);
        full = outputPathFor(m_pass.outputDir, relative);
        std::error_code ec;
        std::filesystem::create_directories(full.parent_path(), ec);
        setCurrentFile(m_pass.settings, relative);
    }
    m_writer.start(full, sampleRate, channels, m_pass.dry);
}

void TrackSplitter::writeFrames(const int16_t* samples, size_t frames)
{
    if (m_pendingFrames)
    {
        // Silence inside a run lies decoded right before these samples, so
        // the write held so far goes on through it, in one piece; else (it
        // began in an earlier run, or the sectors leave room between them)
        // it is written from zeros of its own.
        const size_t zeros = m_pendingFrames * channels;
        if (m_writer.endsBefore(samples, zeros))
            m_writer.writeSamples(samples - zeros, zeros);
        else
            m_writer.writeSilence(zeros);
        m_pendingFrames = 0;
    }
    m_writer.writeSamples(samples, frames * channels);
}

void TrackSplitter::addSector(const int16_t* samples, size_t count, bool anyZero, bool silent, bool endsOnly,
                              const XaSectorEnds* ends)
{
    uint32_t index = sectorIndex++;
    const KnownTrack* row = findKnownTrack(index);
    if (row != knownTrack)
    {
        endTrack();
        knownTrack = row;
    }
    uint64_t gapFrames = UINT64_MAX;
    if (!knownTrack && m_gapMs != 0) gapFrames = static_cast<uint64_t>(m_gapMs) * sampleRate / 1000;

    // Walk the sector run by run: a run of loud frames goes to the track in
    // one write, a run of silent frames either stays pending or reaches the
    // gap and ends the track, after which the rest of it is dropped.
    const size_t width = channels;
    const size_t frames = count / width;
    if (!anyZero && frames > 0)
    {
        // No zero sample, so no silent frame: the whole sector is one loud run.
        if (!m_writer.open) openTrack(index);
        writeFrames(samples, frames);
        endSector = index + 1;
        return;
    }
    auto loud = [&](size_t from, size_t end)
    {
        if (!m_writer.open) openTrack(index);
        writeFrames(samples ? samples + from * width : nullptr, end - from);
    };
    auto quiet = [&](size_t from, size_t end)
    {
        // While a track is open, fewer than gapFrames are pending.
        if (!m_writer.open) return;
        if (end - from >= gapFrames - m_pendingFrames)
            endTrack();
        else
            m_pendingFrames += end - from;
    };
    if (ends && m_pass.dry)
    {
        // The same stretches as the walk below takes with endsOnly.
        const size_t loudEnd = std::min<size_t>(ends->loudEnd, frames);
        const size_t lead = std::min<size_t>(ends->lead, loudEnd);
        if (loudEnd == 0)
            quiet(0, frames);
        else
        {
            if (lead > 0) quiet(0, lead);
            loud(lead, loudEnd);
            if (loudEnd < frames) quiet(loudEnd, frames);
        }
        endSector = index + 1;
        return;
    }
    size_t f = 0;
    while (f < frames)
    {
        size_t end;
        if (!silent && !silentFrame(samples, width, f))
        {
            // With endsOnly, the loud stretch ends after the last loud frame.
            end = endsOnly ? loudEndBefore(samples, width, frames)
                           : nextFrame(samples, width, frames, f + 1, true);
            loud(f, end);
        }
        else
        {
            end = silent ? frames : nextFrame(samples, width, frames, f + 1, false);
            quiet(f, end);
        }
        f = end;
    }
    endSector = index + 1;
}

void TrackSplitter::endTrack()
{
    m_pendingFrames = 0; // trailing silence is never written
    if (!m_writer.open) return;
    double seconds = m_writer.dataBytes / (m_writer.sampleRate * m_writer.channels * 2.0);
    m_writer.close();
    if (seconds < 0.25)
    {
        m_writer.discard();
        if (!knownTrack) counter -= 1; // the next unnamed track takes the number
        return;
    }
    std::unique_lock<std::mutex> lock(m_pass.lock);
    if (!m_pass.dry && m_pass.settings.cancel.load())
    {
        // Once cancelled, no more tracks are kept: the files of a pass are
        // decoded side by side and stop at slightly different moments, and
        // what stays of a cancelled install must not depend on that.
        lock.unlock();
        m_writer.discard();
        return;
    }
    m_writer.keep();
    m_pass.tracks += 1;
    if (m_pass.dry) return;
    ExtractionSettings& settings = m_pass.settings;
    if (silenced)
    {
        auto at = std::lower_bound(silenced->begin(), silenced->end(), startSector);
        if (at != silenced->end() && *at < endSector)
        {
            std::lock_guard<std::mutex> texts(settings.mutex);
            settings.silencedTracks.push_back(pathText(m_trackPath));
        }
    }
    settings.written.exchange(m_pass.tracks);
    settings.left.exchange(std::max(0, settings.total.load() - m_pass.tracks));
    if (settings.log)
    {
        char head[64];
        std::snprintf(head, sizeof head, "ch%02d sectors %6u-%-6u %7.2fs  ", m_channel, startSector,
                      endSector, seconds);
        settings.log(head + pathText(m_trackPath));
    }
}

void TrackSplitter::abandonTrack()
{
    m_pendingFrames = 0;
    if (!m_writer.open) return;
    m_writer.close();
    m_writer.discard();
}
