#include "extract/xa_audio.h"

#include "extract/extract_bytes.h"
#include "extract/output_files.h"
#include "extract/task_thread.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <condition_variable>
#include <exception>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>

const XaOutputFolder XA_OUTPUT_FOLDERS[2] = {
    {"MUSICS.XA", "Musics"},
    {"VOICES.XA", "Voices"},
};

const ChannelFolder CHANNEL_FOLDERS[7] = {
    {"VOICES.XA", 0, "french"},
    {"VOICES.XA", 1, "english"},
    {"VOICES.XA", 2, "spanish"},
    {"VOICES.XA", 3, "italian"},
    {"VOICES.XA", 4, "ch04_unknown"},
    {"VOICES.XA", 5, "ch05_unknown"},
    {"VOICES.XA", 6, "ch06_english_copy"},
};

constexpr uint32_t REST = 0xFFFFFFFFu;

const KnownTrack KNOWN_TRACKS[KNOWN_TRACK_COUNT] = {
    {"MUSICS.XA", 0, 0, 1518, "DNBASS_v2"},
    {"MUSICS.XA", 0, 1518, REST, "Luney_v2"},
    {"MUSICS.XA", 1, 0, 1462, "FRONZYLAST_v3"},
    {"MUSICS.XA", 1, 1462, REST, "Mix Jami_v2"},
    {"MUSICS.XA", 2, 0, 1631, "JAZZ90_v3"},
    {"MUSICS.XA", 2, 1631, REST, "NEWS1LAST_v2"},
    {"MUSICS.XA", 3, 0, 1256, "JAMI Full"},
    {"MUSICS.XA", 3, 1256, REST, "ROAD MARECAGE_v2"},
    {"MUSICS.XA", 4, 0, 1443, "Jungle_v1"},
    {"MUSICS.XA", 4, 1443, REST, "Trip_v1"},
    {"MUSICS.XA", 5, 0, 1518, "JUNGLERHODES01_v2"},
    {"MUSICS.XA", 5, 1518, 3206, "Zilla_v2"},
    {"MUSICS.XA", 6, 0, REST, "JUNGLETUTORIAL_v2"},
    // Voice lines: one range for every language channel.
    {"VOICES.XA", -1, 0, 1957, "Mars_2sec"},
    {"VOICES.XA", -1, 1957, 2018, "txt_lvl_004"},
    {"VOICES.XA", -1, 2018, 2094, "txt_lvl_006"},
    {"VOICES.XA", -1, 2094, 2197, "txt_lvl_007"},
    {"VOICES.XA", -1, 2197, 2271, "txt_lvl_008"},
    {"VOICES.XA", -1, 2271, 2535, "txt_lvl_0010"},
    {"VOICES.XA", -1, 2535, 2616, "txt_lvl_0012"},
    {"VOICES.XA", -1, 2616, 2956, "txt_lvl_0013"},
    {"VOICES.XA", -1, 2956, 3484, "txt_lvl_0014"},
    {"VOICES.XA", -1, 3484, 3819, "txt_lvl_0015"},
    {"VOICES.XA", -1, 3819, 3997, "txt_lvl_0016"},
    {"VOICES.XA", -1, 3997, 4067, "txt_lvl_005"},
    {"VOICES.XA", -1, 4067, 4161, "txt_lvl_003"},
    {"VOICES.XA", -1, 4161, 4212, "txt_lvl_002"},
    {"VOICES.XA", -1, 4212, 4422, "txt_lvl_009"},
    {"VOICES.XA", -1, 4422, 4476, "txt_lvl_0011"},
    {"VOICES.XA", -1, 4476, 4965, "cin_lvl0601"},
    {"VOICES.XA", -1, 4965, 5130, "txt_lvl0602"},
    {"VOICES.XA", -1, 5130, 5421, "txt_lvl0603"},
    {"VOICES.XA", -1, 5421, 5528, "txt_lvl0604"},
    {"VOICES.XA", -1, 5528, 6124, "cinfl_lvl0401"},
    {"VOICES.XA", -1, 6124, 6237, "cinfl_lvl0402"},
    {"VOICES.XA", -1, 6237, 6335, "ci_lvl_11_lap01b"},
    {"VOICES.XA", -1, 6335, 6477, "ci_lvl_11_lap02"},
    {"VOICES.XA", -1, 6477, 6604, "ci_lvl_13_cro01"},
    {"VOICES.XA", -1, 6604, 6630, "ci_lvl_13_cro02"},
    {"VOICES.XA", -1, 6630, 6842, "ci_lvl13_comb_01"},
    {"VOICES.XA", -1, 6842, 6930, "txt_rob_01"},
    {"VOICES.XA", -1, 6930, 7004, "txt_rob_02"},
    {"VOICES.XA", -1, 7004, 7095, "txt_rob_03"},
    {"VOICES.XA", -1, 7095, 7651, "cin_lvl_0101"},
    {"VOICES.XA", -1, 7651, 7951, "cin_lvl_0102"},
    {"VOICES.XA", -1, 7951, 8120, "cin_lvl_0103"},
    {"VOICES.XA", -1, 8120, 8196, "cin_lvl_0104"},
    {"VOICES.XA", -1, 8196, 8557, "cin_lvl_0105"},
    {"VOICES.XA", -1, 8557, 8906, "cin_lvl_0201"},
    {"VOICES.XA", -1, 8906, 9008, "cin_lvl_0202"},
    {"VOICES.XA", -1, 9008, 9158, "cin_lvl_0203"},
    {"VOICES.XA", -1, 9158, 9300, "cin_lvl_0204"},
    {"VOICES.XA", -1, 9300, 9433, "cin_lvl_0205"},
    {"VOICES.XA", -1, 9433, 9535, "cin_lvl_0206"},
    {"VOICES.XA", -1, 9535, 9685, "cin_lvl_0207"},
    {"VOICES.XA", -1, 9685, 9738, "cin_lvl_0208"},
    {"VOICES.XA", -1, 9738, 9767, "cin_lvl_0209"},
    {"VOICES.XA", -1, 9767, 9849, "cin_lvl_0210"},
    {"VOICES.XA", -1, 9849, 9972, "cin_lvl_0211b"},
    {"VOICES.XA", -1, 9972, 10040, "cin_lvl_0212"},
    {"VOICES.XA", -1, 10040, 10258, "cin_lvl_0301"},
    {"VOICES.XA", -1, 10258, 10425, "cin_lvl_0302"},
    {"VOICES.XA", -1, 10425, 10506, "cin_lvl_0303"},
    {"VOICES.XA", -1, 10506, 10627, "cin_lvl_0304"},
    {"VOICES.XA", -1, 10627, 10702, "cin_lvl_0307"},
    {"VOICES.XA", -1, 10702, 10753, "cin_lvl_0308"},
    {"VOICES.XA", -1, 10753, 10864, "cin_lvl_0309"},
    {"VOICES.XA", -1, 10864, 11048, "cin_lvl_0310"},
    {"VOICES.XA", -1, 11048, 11194, "cin_lvl1401_gb"},
    {"VOICES.XA", -1, 11194, 11238, "cin_lvl1402_ja"},
    {"VOICES.XA", -1, 11238, 11275, "cin_lvl1403_gbb"},
    {"VOICES.XA", -1, 11275, 11341, "cin_lvl1404_ja"},
    {"VOICES.XA", -1, 11341, 11624, "cinfe_lvl_0101"},
    {"VOICES.XA", -1, 11624, 12200, "cinfe_lvl_0102"},
    {"VOICES.XA", -1, 12200, 12313, "cintxt_lvl_0103"},
    {"VOICES.XA", -1, 12313, 12561, "cintxt_lvl_0104"},
    {"VOICES.XA", -1, 12561, 12665, "cintxt_lvl_0105"},
    {"VOICES.XA", -1, 12665, 12698, "cintxtex_lvl_0106"},
    {"VOICES.XA", -1, 12698, 12928, "cingr_lvl0801"},
    {"VOICES.XA", -1, 12928, 13015, "cingr_lvl0802"},
    {"VOICES.XA", -1, 13015, 13078, "txtel_lvl1101"},
    {"VOICES.XA", -1, 13078, 13136, "txtel_lvl1102"},
    {"VOICES.XA", -1, 13136, 13486, "cin_lvl1601"},
    {"VOICES.XA", -1, 13486, 13724, "cin_lvl1602"},
    {"VOICES.XA", -1, 13724, 13839, "cintxt_lvl1603"},
    {"VOICES.XA", -1, 13839, 13947, "cintxt_lvl1604"},
    {"VOICES.XA", -1, 13947, 14096, "cintxt_lvl1605"},
    {"VOICES.XA", -1, 14096, 14292, "cinsa_lvl1501"},
    {"VOICES.XA", -1, 14292, 14427, "cinsa_lvl1502"},
    {"VOICES.XA", -1, 14427, 14488, "cinsa_lvl1503"},
    {"VOICES.XA", -1, 14488, 14541, "cin_lvl_0311"},
    {"VOICES.XA", -1, 14541, 16341, "intro_2sec"},
    {"VOICES.XA", -1, 16341, 16384, "Cin02_sc_reL002"},
    {"VOICES.XA", -1, 16384, 16431, "Cin02_sc_reL003"},
    {"VOICES.XA", -1, 16431, 16494, "Cin02_sc_reL004"},
    {"VOICES.XA", -1, 16494, 16668, "Cin02_sc_reL005"},
    {"VOICES.XA", -1, 16668, 16766, "Cin02_sc_reL006"},
    {"VOICES.XA", -1, 16766, 16845, "ret_lvl_00"},
    {"VOICES.XA", -1, 16845, 16895, "ret_niv_00a"},
    {"VOICES.XA", -1, 16895, 16925, "ret_niv_01"},
    {"VOICES.XA", -1, 16925, 16996, "ret_niv_02ge"},
    {"VOICES.XA", -1, 16996, 17047, "ret_niv_03ge"},
    {"VOICES.XA", -1, 17047, 17072, "re_niv_04ge"},
    {"VOICES.XA", -1, 17072, 17100, "re_niv_05qu"},
    {"VOICES.XA", -1, 17100, 17140, "sc_01"},
    {"VOICES.XA", -1, 17140, 17173, "sc_02"},
    {"VOICES.XA", -1, 17173, 17221, "be_02"},
    {"VOICES.XA", -1, 17221, 17310, "sc_03"},
    {"VOICES.XA", -1, 17310, 17375, "txt_lvl_001"},
    {"VOICES.XA", -1, 17375, 17400, "cin_lvl_17_ob02a"},
    {"VOICES.XA", -1, 17400, 17436, "cin_lvl_17_ob03a"},
    {"VOICES.XA", -1, 17436, 17476, "cin_lvl_17_ob04a"},
    {"VOICES.XA", -1, 17476, 17529, "cin_04_sc_ret_01"},
    {"VOICES.XA", -1, 17529, 18014, "fin1_2sec"},
    {"VOICES.XA", -1, 18014, 18642, "fin2_2sec"},
    {"VOICES.XA", -1, 18642, 18962, "cin_goal_01"},
};

// CD-ROM XA prediction filters, in units of 1/64.
static const int32_t K0[4] = {0, 60, 115, 98};
static const int32_t K1[4] = {0, 0, -52, -55};

XaFormat xaCodingFormat(uint8_t coding)
{
    XaFormat format;
    format.stereo = (coding & 0x03) == 1;
    format.sampleRate = ((coding >> 2) & 0x03) == 1 ? 18900 : 37800;
    format.eightBit = ((coding >> 4) & 0x03) == 1;
    return format;
}

// The bits of sample j of one sound unit, already placed in the top of a
// signed 16-bit value and shifted down by the unit's shift.
template <bool EightBit> static inline int32_t unitSample(const uint8_t* group, int unit, int j, int shift)
{
    int32_t raw;
    if constexpr (EightBit)
        raw = static_cast<int16_t>(static_cast<uint16_t>(group[16 + 4 * j + unit] << 8));
    else
    {
        uint8_t byte = group[16 + 4 * j + unit / 2];
        uint8_t nibble = (unit & 1) ? (byte >> 4) : (byte & 0x0F);
        raw = static_cast<int16_t>(static_cast<uint16_t>(nibble << 12));
    }
    return raw >> shift;
}

// One sound unit of 28 samples; `step` is the distance between output samples.
//
// The prediction makes every sample wait for the one before it, so decoding
// speed is the length of that chain: a multiply, an add, a shift and an add.
// Everything else is kept off it: the shifted sample bits are worked out
// first, the older sample's product and the rounding are added beside the
// chain, and clamping (rare in real audio) is a predictable branch that
// leaves the in-range value as it is. Filter 0 predicts nothing: its samples
// are the shifted bits alone, with no chain at all.
template <bool EightBit>
static inline void decodeUnit(const uint8_t* group, int unit, int32_t& prev1, int32_t& prev2, int16_t* out,
                              size_t step, int& zeros)
{
    uint8_t header = group[4 + unit];
    int shift = header & 0x0F;
    if (shift >= 13) shift = 9;
    int filter = (header >> 4) & 3;
    int32_t bits[28];
    for (int j = 0; j < 28; ++j) bits[j] = unitSample<EightBit>(group, unit, j, shift);
    if (filter == 0)
    {
        // (0 + 0 + 32) >> 6 is 0, and the shifted bits always fit 16 bits.
        for (int j = 0; j < 28; ++j)
        {
            out[j * step] = static_cast<int16_t>(bits[j]);
            zeros |= bits[j] == 0;
        }
        prev2 = bits[26];
        prev1 = bits[27];
        return;
    }
    const int32_t k0 = K0[filter], k1 = K1[filter];
    int32_t p1 = prev1, p2 = prev2;
    for (int j = 0; j < 28; ++j)
    {
        int32_t value = bits[j] + ((p1 * k0 + (p2 * k1 + 32)) >> 6);
        if (static_cast<uint32_t>(value + 32768) > 65535u) [[unlikely]]
            value = value < 0 ? -32768 : 32767;
        p2 = p1;
        p1 = value;
        out[j * step] = static_cast<int16_t>(value);
        zeros |= value == 0; // beside the chain: costs no time
    }
    prev1 = p1;
    prev2 = p2;
}

size_t decodeXaSector(const uint8_t* sector, XaHistory& history, int16_t* out)
{
    bool anyZero = false;
    return decodeXaSector(sector, history, out, anyZero);
}

size_t decodeXaSector(const uint8_t* sector, XaHistory& history, int16_t* out, bool& anyZero)
{
    int zeros = 0;
    XaFormat format = xaCodingFormat(sector[19]);
    const int units = format.eightBit ? 4 : 8;
    const size_t perGroup = static_cast<size_t>(units) * 28;
    for (int g = 0; g < 18; ++g)
    {
        const uint8_t* group = sector + 24 + 128 * g;
        int16_t* base = out + g * perGroup;
        if (format.stereo)
        {
            // Unit pairs give left and right of the same 28 frames; the two
            // sides' chains are independent and overlap in the processor.
            for (int u = 0; u < units; u += 2)
            {
                int16_t* dest = base + (u / 2) * 56;
                if (format.eightBit)
                {
                    decodeUnit<true>(group, u, history.prev1L, history.prev2L, dest, 2, zeros);
                    decodeUnit<true>(group, u + 1, history.prev1R, history.prev2R, dest + 1, 2, zeros);
                }
                else
                {
                    decodeUnit<false>(group, u, history.prev1L, history.prev2L, dest, 2, zeros);
                    decodeUnit<false>(group, u + 1, history.prev1R, history.prev2R, dest + 1, 2, zeros);
                }
            }
        }
        else
            for (int u = 0; u < units; ++u)
            {
                if (format.eightBit)
                    decodeUnit<true>(group, u, history.prev1L, history.prev2L, base + u * 28, 1, zeros);
                else
                    decodeUnit<false>(group, u, history.prev1L, history.prev2L, base + u * 28, 1, zeros);
            }
    }
    anyZero = zeros != 0;
    return 18 * perGroup;
}

// --- WavWriter -------------------------------------------------------------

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
    if (m_stream && std::ferror(m_stream)) throw ExtractError("Write error (disk full?)");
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
    ok = m_file.close() && ok;
    m_stream = nullptr;
    if (!ok)
    {
        m_file.discard();
        throw ExtractError("Write error (disk full?)");
    }
}

// --- TrackSplitter ---------------------------------------------------------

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

// --- XaFileDecoder ---------------------------------------------------------

std::string xaOutputFolder(const std::string& xaName)
{
    for (const XaOutputFolder& row : XA_OUTPUT_FOLDERS)
        if (xaName == row.xaFile) return row.folder;
    return pathText(pathFromUtf8(xaName).stem());
}

static std::string lastComponent(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

XaFileDecoder::XaFileDecoder(Pass& pass, const std::string& path, uint32_t gapMs, XaStarts* starts)
    : m_pass(pass), m_xaName(lastComponent(path)), m_folder(pathFromUtf8(xaOutputFolder(m_xaName))),
      m_gapMs(gapMs), m_starts(starts)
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
