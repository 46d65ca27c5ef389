/*
 * Each unit of 28 samples is coded by bestUnit, which runs codeUnit once per predictor filter and
 * keeps the coding with the smallest squared error. The last two decoded values of a unit seed the
 * next: XaEncoder keeps them per channel across sectors, encodeVag across its blocks. appendTone
 * builds test signals for these encoders.
 */
#include "sample/adpcm_encode.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Weights of the previous sample and the one before it, in units of 1/64; the SPU tables add a
// fifth pair.
const int32_t kXaK0[4] = {0, 60, 115, 98};
const int32_t kXaK1[4] = {0, 0, -52, -55};
const int32_t kSpuK0[5] = {0, 60, 115, 98, 122};
const int32_t kSpuK1[5] = {0, 0, -52, -55, -60};

int32_t clamp16(int32_t v)
{
    return v < -32768 ? -32768 : v > 32767 ? 32767 : v;
}

struct UnitCode
{
    int filter = 0;
    int shift = 12;
    uint8_t nibbles[28] = {};
    int32_t prev1 = 0, prev2 = 0;
    // Sum of squared differences between decoded and input samples.
    int64_t error = 0;
};

// Quantises 28 samples with one filter, choosing the shift from the open-loop
// residual and then coding closed-loop against what the decoder will see.
UnitCode codeUnit(const int16_t* x, size_t step, int filter, int32_t k0, int32_t k1, int32_t p1, int32_t p2)
{
    UnitCode code;
    code.filter = filter;
    int32_t maxResidual = 0;
    int32_t q1 = p1, q2 = p2;
    for (int j = 0; j < 28; ++j)
    {
        int32_t s = x[j * step];
        // Open loop: the history here is the input itself, used only to size the residual.
        int32_t r = s - ((q1 * k0 + q2 * k1 + 32) >> 6);
        maxResidual = std::max(maxResidual, std::abs(r));
        q2 = q1;
        q1 = s;
    }
    int range = 0; // nibble step 2^range covers the residual
    while (range < 12 && (7 << range) < maxResidual) ++range;
    code.shift = 12 - range;
    for (int j = 0; j < 28; ++j)
    {
        int32_t s = x[j * step];
        int32_t predicted = (p1 * k0 + p2 * k1 + 32) >> 6;
        int32_t r = s - predicted;
        int32_t n = static_cast<int32_t>(std::lround(static_cast<double>(r) / (1 << range)));
        n = std::clamp(n, -8, 7);
        // Mimics the decoder: the nibble is sign-extended from the top of 16 bits and shifted
        // right by 12 - range; for n = -3, range 4: -12288 >> 8 = -48.
        int32_t raw = static_cast<int16_t>(static_cast<uint16_t>(n << 12));
        int32_t value = clamp16((raw >> code.shift) + predicted);
        code.error += static_cast<int64_t>(value - s) * (value - s);
        code.nibbles[j] = static_cast<uint8_t>(n & 0x0F);
        p2 = p1;
        // Closed loop: the history holds the decoded value, so encoder and decoder predict alike.
        p1 = value;
    }
    code.prev1 = p1;
    code.prev2 = p2;
    return code;
}

UnitCode bestUnit(const int16_t* x, size_t step, const int32_t* k0, const int32_t* k1, int filters,
                  int32_t p1, int32_t p2)
{
    bool silent = true;
    for (int j = 0; j < 28 && silent; ++j) silent = x[j * step] == 0;
    if (silent)
    {
        UnitCode zero; // filter 0, nibbles 0: exact zeros
        return zero;
    }
    UnitCode best = codeUnit(x, step, 0, k0[0], k1[0], p1, p2);
    for (int f = 1; f < filters; ++f)
    {
        UnitCode c = codeUnit(x, step, f, k0[f], k1[f], p1, p2);
        // The strict comparison keeps the lower filter on a tie.
        if (c.error < best.error) best = c;
    }
    return best;
}
} // namespace

void XaEncoder::encodeSector(const int16_t* samples, bool stereo, uint8_t* out)
{
    std::memset(out, 0, 18 * 128);
    for (int g = 0; g < 18; ++g)
    {
        uint8_t* group = out + g * 128;
        const int16_t* base = samples + g * 224;
        for (int u = 0; u < 8; ++u)
        {
            int side = (stereo && (u & 1)) ? 1 : 0;
            // Stereo units alternate left and right: unit 3 starts at base + 57 and steps by 2,
            // which is the right channel of the group's frames 28 to 55.
            const int16_t* x = stereo ? base + (u / 2) * 56 + (u & 1) : base + u * 28;
            size_t step = stereo ? 2 : 1;
            UnitCode c = bestUnit(x, step, kXaK0, kXaK1, 4, m_prev[side][0], m_prev[side][1]);
            m_prev[side][0] = c.prev1;
            m_prev[side][1] = c.prev2;
            uint8_t headerByte = static_cast<uint8_t>(c.filter << 4 | c.shift);
            group[4 + u] = headerByte;
            // Bytes 0-3 and 12-15 repeat the unit headers, as recorded discs do.
            if (u < 4) group[u] = headerByte;
            if (u >= 4) group[8 + u] = headerByte;
            for (int j = 0; j < 28; ++j)
                group[16 + 4 * j + u / 2] |= static_cast<uint8_t>((u & 1) ? c.nibbles[j] << 4 : c.nibbles[j]);
        }
    }
}

std::vector<uint8_t> encodeVag(const std::vector<int16_t>& samples, uint32_t sampleRate, bool loops,
                               const char* name)
{
    size_t blocks = (samples.size() + 27) / 28;
    // The 48-byte header plus the leading empty block, the sound blocks and the closing block; 29
    // samples round up to 2 sound blocks.
    std::vector<uint8_t> out(48 + 16 * (blocks + 2), 0);
    std::memcpy(out.data(), "VAGp", 4);
    auto be32 = [&](size_t at, uint32_t v)
    {
        out[at] = static_cast<uint8_t>(v >> 24);
        out[at + 1] = static_cast<uint8_t>(v >> 16);
        out[at + 2] = static_cast<uint8_t>(v >> 8);
        out[at + 3] = static_cast<uint8_t>(v);
    };
    be32(4, 0x20);                                    // format version
    be32(12, static_cast<uint32_t>(out.size() - 48)); // data size
    be32(16, sampleRate);
    std::strncpy(reinterpret_cast<char*>(out.data() + 32), name, 16);

    std::vector<int16_t> padded(samples);
    padded.resize(blocks * 28, 0);
    int32_t p1 = 0, p2 = 0;
    for (size_t b = 0; b < blocks; ++b)
    {
        uint8_t* block = out.data() + 48 + 16 * (b + 1);
        UnitCode c = bestUnit(padded.data() + b * 28, 1, kSpuK0, kSpuK1, 5, p1, p2);
        p1 = c.prev1;
        p2 = c.prev2;
        block[0] = static_cast<uint8_t>(c.filter << 4 | c.shift);
        uint8_t flags = 0;
        // The last-block test comes second, so a one-block looping sound ends with 3, not 6.
        if (loops && b == 0) flags = 6; // loop start
        if (b + 1 == blocks) flags = loops ? 3 : 1;
        block[1] = flags;
        for (int j = 0; j < 28; ++j)
            block[2 + j / 2] |= static_cast<uint8_t>((j & 1) ? c.nibbles[j] << 4 : c.nibbles[j]);
    }
    // With no samples, blocks is 0 and this closing block follows the leading one directly.
    uint8_t* last = out.data() + out.size() - 16;
    last[1] = 7;
    return out;
}

void appendTone(std::vector<int16_t>& out, uint32_t frames, uint32_t sampleRate, double hertz,
                double amplitude, int channels)
{
    // Fade length in frames: 220.5 at 44100 Hz.
    const double fade = sampleRate * 0.005;
    for (uint32_t i = 0; i < frames; ++i)
    {
        double envelope = std::min({1.0, (i + 1) / fade, (frames - i) / fade});
        double phase = 2.0 * M_PI * hertz * i / sampleRate;
        for (int c = 0; c < channels; ++c)
        {
            double v = amplitude * envelope * std::sin(phase * (c == 0 ? 1.0 : 1.5));
            int16_t s = static_cast<int16_t>(std::lround(v));
            out.push_back(s == 0 ? static_cast<int16_t>(1) : s); // a tone never holds exact silence
        }
    }
}
