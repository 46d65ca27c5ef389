#include "sample/sample_sound.h"

#include "sample/adpcm_encode.h"
#include "sample/cd_sector.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
// --- XA streams ------------------------------------------------------------

// A sine by rotation: two multiplies a sample, no sine computed.
struct Oscillator
{
    double re = 1, im = 0, c = 1, s = 0;
    void tune(double hertz, double rate)
    {
        double w = 2.0 * M_PI * hertz / rate;
        c = std::cos(w);
        s = std::sin(w);
        re = 1;
        im = 0;
    }
    double next()
    {
        double v = im, r = re * c - im * s;
        im = re * s + im * c;
        re = r;
        return v;
    }
};

// How a channel sounds. Tones: short tones with long silences between them,
// most of the stream silence (the small disc the tests use). Music and voice:
// loud throughout like a game's, which is what a grown disc is measured on.
enum class XaSound
{
    Tones,
    Music, // pieces of one to four minutes, a second of silence between them
    Voice, // spoken clips of a few seconds, words apart by short pauses
};

// One channel of an XA file: sounds with silences between them, longer than
// the gap that splits unnamed tracks.
struct XaChannel
{
    uint8_t channel = 0;
    bool stereo = false;
    uint32_t rate = 37800;
    double hertz = 440.0;
    double silence = 1.5; // seconds
    uint32_t sectors = 0;
    XaSound sound = XaSound::Tones;

    // Running state.
    XaEncoder encoder;
    uint64_t frame = 0;
    size_t segment = 0; // even: silence, odd: tone
    uint64_t segmentLeft = 0;
    uint64_t toneFrames = 0;
    uint64_t toneAt = 0;
    double cosStep = 1, sinStep = 0, cosStepR = 1, sinStepR = 0;
    double re = 1, im = 0, reR = 1, imR = 0;

    // Music and voice (see loudSamples).
    uint64_t random = 0;   // xorshift state, seeded by the channel
    uint64_t noteLeft = 0; // frames left of the current note or syllable
    uint64_t noteFrames = 0;
    uint64_t noteAt = 0;
    bool pause = false; // voice: a pause between words
    uint32_t beat = 0;  // music: notes played in the piece
    Oscillator melody[3], bass, melodyR;
    double gains[3] = {};
    double level = 0;
};

const double kToneSeconds[] = {1.2, 2.0, 0.15, 3.0, 0.8};

// A uniform number in [0, 1) from the channel's own sequence, so that every
// image of one size is the same.
double uniform(XaChannel& c)
{
    c.random ^= c.random << 13;
    c.random ^= c.random >> 7;
    c.random ^= c.random << 17;
    return static_cast<double>(c.random >> 11) * (1.0 / 9007199254740992.0);
}

double between(XaChannel& c, double low, double high)
{
    return low + (high - low) * uniform(c);
}

uint64_t framesOf(const XaChannel& c, double seconds)
{
    return static_cast<uint64_t>(seconds * c.rate);
}

void startLoudSegment(XaChannel& c)
{
    c.noteLeft = 0;
    c.beat = 0;
    c.pause = false;
    if (c.segment % 2 == 0)
    {
        // A little over a second between pieces, so that the quantised
        // silence still reaches the one-second gap; pauses between spoken
        // clips reach the shorter gap of voices.
        double seconds = c.segment == 0 ? 0.3 : c.sound == XaSound::Music ? 1.05 : between(c, 0.5, 0.9);
        c.segmentLeft = framesOf(c, seconds);
        return;
    }
    double seconds = c.sound == XaSound::Music ? between(c, 60.0, 240.0) : between(c, 1.5, 8.0);
    c.toneFrames = c.segmentLeft = framesOf(c, seconds);
    c.toneAt = 0;
}

// The next note of a piece, or the next word or pause of a clip.
void startNote(XaChannel& c)
{
    c.noteAt = 0;
    c.level = 1.0;
    if (c.sound == XaSound::Music)
    {
        static const int kScale[] = {0, 2, 4, 7, 9, 12, 14, 16};
        const double beat = 60.0 / (92.0 + 7.0 * c.channel); // seconds
        c.noteFrames = c.noteLeft = framesOf(c, beat / 2.0);
        double hertz = c.hertz * std::pow(2.0, kScale[c.random % 8] / 12.0);
        uniform(c);
        for (int h = 0; h < 3; ++h)
        {
            c.melody[h].tune(hertz * (h + 1), c.rate);
            c.gains[h] = between(c, 0.2, 1.0) / (h + 1);
        }
        c.melodyR.tune(hertz * 1.5, c.rate);
        if (c.beat % 4 == 0)
        {
            static const double kBass[] = {1.0, 4.0 / 3.0, 1.5, 1.0};
            c.bass.tune(c.hertz / 2.0 * kBass[(c.beat / 4) % 4], c.rate);
        }
        ++c.beat;
        return;
    }
    // Voice: words of a syllable or two, now and then a short pause.
    c.pause = !c.pause && c.noteFrames > 0 && uniform(c) < 0.35;
    c.noteFrames = c.noteLeft = framesOf(c, c.pause ? between(c, 0.04, 0.15) : between(c, 0.12, 0.35));
    if (c.pause) return;
    double hertz = c.hertz * between(c, 0.9, 1.15);
    for (int h = 0; h < 3; ++h)
    {
        c.melody[h].tune(hertz * (h + 1), c.rate);
        c.gains[h] = between(c, 0.3, 1.0);
    }
}

// One frame of a loud channel (interleaved when stereo); silence between
// pieces or clips is exact zeros, as are the pauses inside a clip.
void loudFrame(XaChannel& c, int16_t* out)
{
    const int width = c.stereo ? 2 : 1;
    if (c.segment % 2 == 0)
    {
        for (int s = 0; s < width; ++s) out[s] = 0;
        return;
    }
    if (c.noteLeft == 0) startNote(c);
    --c.noteLeft;
    ++c.noteAt;
    const double fade = static_cast<double>(c.rate) * 0.005;
    double envelope = std::min({1.0, (c.toneAt + 1) / fade, (c.toneFrames - c.toneAt) / fade});
    ++c.toneAt;
    auto noise = [&] { return uniform(c) * 2.0 - 1.0; };
    double left, right = 0;
    if (c.sound == XaSound::Music)
    {
        c.level *= 0.99995;
        // A struck note, a bass under it, a brush of noise at its start, and
        // the hiss of a recording under everything.
        double note = 0;
        for (int h = 0; h < 3; ++h) note += c.gains[h] * c.melody[h].next();
        double strike = c.noteAt < framesOf(c, 0.03) ? 2500.0 * noise() : 0.0;
        double bass = 4000.0 * c.bass.next();
        left = 7000.0 * c.level * note + bass + strike + 800.0 * noise();
        if (c.stereo) right = 5000.0 * c.level * c.melodyR.next() + bass + strike + 800.0 * noise();
    }
    else
    {
        if (c.pause)
        {
            out[0] = 0;
            return;
        }
        double edge = std::min({1.0, (c.noteAt + 1) / fade, (c.noteFrames - c.noteAt + 1) / fade});
        double voiced = 0;
        for (int h = 0; h < 3; ++h) voiced += c.gains[h] * c.melody[h].next();
        double breath = c.noteAt < framesOf(c, 0.03) ? 3000.0 : 600.0;
        left = edge * (6000.0 * voiced + breath * noise());
    }
    auto sample = [&](double v)
    {
        long s = std::lround(std::clamp(v * envelope, -30000.0, 30000.0));
        return static_cast<int16_t>(s == 0 ? 1 : s); // sound holds no exact silence
    };
    out[0] = sample(left);
    if (width == 2) out[1] = sample(right);
}

void startSegment(XaChannel& c)
{
    if (c.sound != XaSound::Tones)
    {
        startLoudSegment(c);
        return;
    }
    if (c.segment % 2 == 0)
    {
        double seconds = c.segment == 0 ? 0.3 : c.silence;
        c.segmentLeft = static_cast<uint64_t>(seconds * c.rate);
    }
    else
    {
        size_t k = (c.segment / 2) % (sizeof kToneSeconds / sizeof kToneSeconds[0]);
        c.toneFrames = c.segmentLeft = static_cast<uint64_t>(kToneSeconds[k] * c.rate);
        c.toneAt = 0;
        double hertz = c.hertz * (1.0 + 0.25 * static_cast<double>(k));
        double w = 2.0 * M_PI * hertz / c.rate;
        c.cosStep = std::cos(w);
        c.sinStep = std::sin(w);
        c.cosStepR = std::cos(w * 1.5);
        c.sinStepR = std::sin(w * 1.5);
        c.re = c.reR = 1;
        c.im = c.imR = 0;
    }
}

void channelSamples(XaChannel& c, int16_t* out, size_t frames)
{
    const int width = c.stereo ? 2 : 1;
    if (c.sound != XaSound::Tones)
    {
        for (size_t f = 0; f < frames; ++f)
        {
            while (c.segmentLeft == 0)
            {
                ++c.segment;
                startSegment(c);
            }
            --c.segmentLeft;
            loudFrame(c, out + f * width);
        }
        return;
    }
    const double fade = c.rate * 0.005;
    for (size_t f = 0; f < frames; ++f)
    {
        while (c.segmentLeft == 0)
        {
            ++c.segment;
            startSegment(c);
        }
        --c.segmentLeft;
        if (c.segment % 2 == 0)
        {
            for (int s = 0; s < width; ++s) out[f * width + s] = 0;
            continue;
        }
        double envelope = std::min({1.0, (c.toneAt + 1) / fade, (c.toneFrames - c.toneAt) / fade});
        ++c.toneAt;
        auto sample = [&](double v)
        {
            long s = std::lround(v * 9000.0 * envelope);
            return static_cast<int16_t>(s == 0 ? 1 : s); // a tone holds no exact silence
        };
        out[f * width] = sample(c.im);
        if (width == 2) out[f * width + 1] = sample(c.imR);
        double re = c.re * c.cosStep - c.im * c.sinStep;
        c.im = c.re * c.sinStep + c.im * c.cosStep;
        c.re = re;
        double reR = c.reR * c.cosStepR - c.imR * c.sinStepR;
        c.imR = c.reR * c.sinStepR + c.imR * c.cosStepR;
        c.reR = reR;
    }
}

// The sectors of an XA file: its channels' sectors in turn, each channel's
// last sector marked as the end of its file.
struct XaFile
{
    std::vector<std::unique_ptr<XaChannel>> channels;

    uint32_t sectors() const
    {
        uint32_t n = 0;
        for (const auto& c : channels) n += c->sectors;
        return n;
    }

    void write(SectorSink& sink)
    {
        std::vector<int16_t> samples(4032);
        uint8_t payload[CD_FORM2_DATA];
        uint32_t longest = 0;
        for (const auto& c : channels) longest = std::max(longest, c->sectors);
        for (uint32_t s = 0; s < longest; ++s)
            for (const auto& c : channels)
            {
                if (s >= c->sectors) continue;
                channelSamples(*c, samples.data(), c->stereo ? 2016 : 4032);
                std::memset(payload, 0, sizeof payload);
                c->encoder.encodeSector(samples.data(), c->stereo, payload);
                CdSubheader sub;
                sub.file = 1;
                sub.channel = c->channel;
                sub.submode = 0x64; // real time, Form 2, audio
                if (s + 1 == c->sectors) sub.submode |= 0x80;
                sub.coding = static_cast<uint8_t>((c->stereo ? 1 : 0) | (c->rate == 18900 ? 4 : 0));
                sink.form2(sub, payload);
            }
    }
};

std::shared_ptr<XaFile> musicFile(uint32_t perChannel, bool loud)
{
    // channel, stereo, rate, base pitch
    const struct
    {
        uint8_t channel;
        bool stereo;
        uint32_t rate;
        double hertz;
    } plan[8] = {{0, true, 37800, 220}, {1, true, 37800, 262},  {2, false, 37800, 294},
                 {3, true, 18900, 330}, {4, false, 18900, 349}, {5, true, 37800, 392},
                 {6, true, 37800, 440}, {7, false, 37800, 494}};
    auto file = std::make_shared<XaFile>();
    for (const auto& p : plan)
    {
        auto c = std::make_unique<XaChannel>();
        c->channel = p.channel;
        c->stereo = p.stereo;
        c->rate = p.rate;
        c->hertz = p.hertz;
        c->silence = 1.5;
        c->sectors = perChannel;
        c->sound = loud ? XaSound::Music : XaSound::Tones;
        c->random = 0x9E3779B97F4A7C15ull * (p.channel + 1);
        startSegment(*c);
        file->channels.push_back(std::move(c));
    }
    return file;
}

std::shared_ptr<XaFile> voiceFile(uint32_t perChannel, bool loud)
{
    auto file = std::make_shared<XaFile>();
    for (uint8_t ch = 0; ch < 8; ++ch)
    {
        auto c = std::make_unique<XaChannel>();
        c->channel = ch;
        c->stereo = false;
        c->rate = ch == 6 ? 37800 : 18900;
        c->hertz = 180.0 + 20.0 * ch;
        c->silence = 0.6;
        c->sectors = perChannel;
        c->sound = loud ? XaSound::Voice : XaSound::Tones;
        c->random = 0xD1B54A32D192ED03ull * (ch + 1);
        startSegment(*c);
        file->channels.push_back(std::move(c));
    }
    return file;
}

void addXaFile(IsoWriter& iso, const std::string& path, std::shared_ptr<XaFile> xa)
{
    uint32_t sectors = xa->sectors();
    // XA files record 2048 bytes per sector, whatever form the sectors have.
    iso.streamedFile(path, sectors * 2048u, sectors, true, [xa](SectorSink& sink) { xa->write(sink); });
}

} // namespace

void SampleSound_AddMusic(IsoWriter& iso, const std::string& path, uint32_t sectorsPerChannel, bool loud)
{
    addXaFile(iso, path, musicFile(sectorsPerChannel, loud));
}

void SampleSound_AddVoices(IsoWriter& iso, const std::string& path, uint32_t sectorsPerChannel, bool loud)
{
    addXaFile(iso, path, voiceFile(sectorsPerChannel, loud));
}
