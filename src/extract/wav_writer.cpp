// A WAV file of 16-bit PCM written as its samples come, the header rewritten
// with the final size at close. Write errors are raised at once as an
// ExtractError; it never decides what goes into a track.
#include "extract/wav_writer.h"

#include "extract/extract_bytes.h"
#include "extract/output_files.h"

#include <algorithm>
#include <cerrno>
#include <bit>
#include <iterator>

void WavWriter::start(const std::filesystem::path& full, uint32_t rate, uint16_t channelCount, bool dryRun)
{
    sampleRate = rate;
    channels = channelCount;
    dataBytes = 0;
    dry = dryRun;
    open = true;
    if (dry) return;
    m_stream = m_file.open(full);
    // Held samples go out in large writes straight from the decoder's
    // memory, where a stream buffer would only copy them once more (and
    // split each write in three). Otherwise, several tracks are open at once
    // (one per interleaved channel), so each needs a buffer of its own: a
    // shared one would mix their pending bytes.
    if (holding)
        std::setvbuf(m_stream, nullptr, _IONBF, 0);
    else
    {
        if (!m_buffer) m_buffer = std::make_unique<char[]>(kBufferSize);
        std::setvbuf(m_stream, m_buffer.get(), _IOFBF, kBufferSize);
    }
    writeHeader();
    checkStream(); // unbuffered, the header is the first write that can fail
}

void WavWriter::checkStream()
{
    // A failed write (a full disk) is reported at once, not after decoding
    // the rest of a long track into a file that no longer grows.
    if (!m_stream || !std::ferror(m_stream)) return;
    int error = errno;
    m_stream = nullptr; // closed by the failure below
    m_file.fail(error);
}

void WavWriter::release()
{
    if (m_heldCount == 0) return;
    std::fwrite(m_held, 2, m_heldCount, m_stream);
    m_held = nullptr;
    m_heldCount = 0;
    checkStream();
}

void WavWriter::writeSamples(const int16_t* samples, size_t count)
{
    dataBytes += static_cast<uint32_t>(count * 2);
    if (dry || !m_stream) return;
    if constexpr (std::endian::native == std::endian::little)
    {
        if (holding)
        {
            if (m_heldCount == 0 || m_held + m_heldCount != samples)
            {
                release();
                m_held = samples;
            }
            m_heldCount += count;
            return;
        }
        std::fwrite(samples, 2, count, m_stream);
    }
    else
        for (size_t i = 0; i < count; ++i)
        {
            uint8_t le[2] = {static_cast<uint8_t>(samples[i]), static_cast<uint8_t>(samples[i] >> 8)};
            std::fwrite(le, 1, 2, m_stream);
        }
    checkStream();
}

bool WavWriter::endsBefore(const int16_t* samples, size_t count) const
{
    if (!holding || m_heldCount == 0) return false;
    const auto end = reinterpret_cast<std::uintptr_t>(m_held + m_heldCount);
    const auto next = reinterpret_cast<std::uintptr_t>(samples);
    return next >= end && next - end == count * sizeof(int16_t);
}

void WavWriter::writeSilence(uint64_t count)
{
    release();
    static const int16_t zeros[32768] = {}; // 64 KB: one write each, unbuffered
    while (count > 0)
    {
        size_t chunk = static_cast<size_t>(std::min<uint64_t>(count, std::size(zeros)));
        writeSamples(zeros, chunk);
        count -= chunk;
    }
}

void WavWriter::writeHeader()
{
    ByteList header;
    header.reserve(44);
    putBytes(header, "RIFF", 4);
    putLe32(header, dataBytes + 36);
    putBytes(header, "WAVE", 4);
    putBytes(header, "fmt ", 4);
    putLe32(header, 16);
    putLe16(header, 1);
    putLe16(header, channels);
    putLe32(header, sampleRate);
    putLe32(header, static_cast<uint32_t>(channels) * sampleRate * 2);
    putLe16(header, static_cast<uint16_t>(channels * 2));
    putLe16(header, 16);
    putBytes(header, "data", 4);
    putLe32(header, dataBytes);
    if (m_stream) std::fwrite(header.data(), 1, header.size(), m_stream);
}

void WavWriter::close()
{
    if (!open) return;
    open = false;
    if (dry || !m_stream) return;
    release();
    bool ok = !std::ferror(m_stream) && std::fseek(m_stream, 0, SEEK_SET) == 0;
    if (ok) writeHeader();
    ok = ok && !std::ferror(m_stream);
    if (!ok) m_file.noteError(errno);
    ok = m_file.close() && ok;
    m_stream = nullptr;
    if (!ok) m_file.fail(0);
}
