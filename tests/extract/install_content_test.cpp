// What an installation writes, compared by content with independent readers:
// every WAV track against ffmpeg's decode of its channel alone (and ours), the
// level files against isoinfo, the converted sound banks against a decoder
// written apart from ours in Python, the reference files against their
// independently built bytes.
#include "disc/disc.h"
#include "extract/xa_decode.h"
#include "extract_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace
{
const fs::path kData = QUILLMERE_EXTRACT_DATA;

// One channel of one XA file as it lies on the disc: its raw sectors in order.
struct XaChannelSectors
{
    bool stereo = false;
    uint32_t rate = 0;
    std::vector<uint8_t> raw; // 2352 bytes per sector
    size_t count() const { return raw.size() / 2352; }
};

// The audio sectors of the disc file `path`, split by channel (file number
// times 256 plus channel, as the subheader gives them).
std::map<int, XaChannelSectors> channelsOf(const fs::path& bin, const std::string& path)
{
    std::map<int, XaChannelSectors> channels;
    Disc disc(bin);
    for (const IsoFile& file : listFiles(disc))
    {
        if (file.path != path) continue;
        std::vector<uint8_t> sector(2352);
        for (uint32_t k = 0; k < (file.size + 2047) / 2048; ++k)
        {
            EXPECT_TRUE(readRawSector(disc, file.lba + k, sector.data()));
            if ((sector[18] & 0x24) != 0x24) continue;
            XaChannelSectors& c = channels[sector[16] * 256 + (sector[17] & 0x1F)];
            c.stereo = (sector[19] & 3) == 1;
            c.rate = ((sector[19] >> 2) & 3) == 1 ? 18900 : 37800;
            c.raw.insert(c.raw.end(), sector.begin(), sector.end());
        }
    }
    return channels;
}

std::vector<int16_t> ffmpegDecode(const XaChannelSectors& c, const fs::path& scratch)
{
    fs::path in = scratch / "channel.str", out = scratch / "channel.raw";
    writeBytes(in, c.raw);
    CommandResult r = runCommand("ffmpeg -v error -y -f psxstr -i " + quoted(in) +
                                 " -f s16le -c:a pcm_s16le " + quoted(out));
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<uint8_t> bytes = readBytes(out);
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

std::vector<int16_t> ourDecode(const XaChannelSectors& c)
{
    XaHistory history;
    std::vector<int16_t> all, buffer(XA_MAX_SAMPLES);
    for (size_t k = 0; k < c.count(); ++k)
    {
        size_t n = decodeXaSector(c.raw.data() + 2352 * k, history, buffer.data());
        all.insert(all.end(), buffer.begin(), buffer.begin() + static_cast<long>(n));
    }
    return all;
}

struct Wav
{
    uint16_t channels = 0;
    uint32_t rate = 0;
    std::vector<int16_t> samples;
};

Wav readWav(const fs::path& path)
{
    std::vector<uint8_t> b = readBytes(path);
    Wav w;
    EXPECT_GE(b.size(), 44u) << path;
    if (b.size() < 44) return w;
    uint32_t dataBytes = 0;
    std::memcpy(&w.channels, &b[22], 2);
    std::memcpy(&w.rate, &b[24], 4);
    std::memcpy(&dataBytes, &b[40], 4);
    EXPECT_EQ(b.size(), 44u + dataBytes) << path;
    w.samples.resize((b.size() - 44) / 2);
    std::memcpy(w.samples.data(), b.data() + 44, w.samples.size() * 2);
    return w;
}
} // namespace

// One sample disc installed with -v, shared by the tests below: they read
// the install folder and the log, and change neither.
class InstallContent : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = new TempDir();
        s_made = runCommand(toolPath() + " sample-disc " + quoted(s_dir->path / "psx.cue")).status == 0;
        s_install = runCommand(toolPath() + " install -v " + quoted(s_dir->path / "psx.cue") + " " +
                               quoted(s_dir->path / "game"));
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_made);
        ASSERT_EQ(s_install.status, 0) << s_install.err;
    }

    static TempDir* s_dir;
    static bool s_made;
    static CommandResult s_install;
};
TempDir* InstallContent::s_dir = nullptr;
bool InstallContent::s_made = false;
CommandResult InstallContent::s_install;

// The sample disc's XA files interleave eight channels each, mono and stereo
// at 37800 and 18900 Hz, with silences at the start, between tones and at the
// end; the voice channels and most music channels lie in named ranges, music
// channel 7 is cut on silences into numbered tracks. Each track must be the
// very samples of its channel from its first loud frame on.
TEST_F(InstallContent, WavTracksAreTheirChannelsDecodedAlone)
{
    const TempDir& dir = *s_dir;
    const fs::path game = dir.path / "game";
    const CommandResult& r = s_install;

    struct Stream
    {
        XaChannelSectors sectors;
        std::vector<int16_t> samples;
    };
    std::map<std::string, std::map<int, Stream>> streams; // by XA file, then channel key
    for (const char* xa : {"XA/MUSICS.XA", "XA/VOICES.XA"})
    {
        auto channels = channelsOf(dir.path / "psx.bin", xa);
        ASSERT_EQ(channels.size(), 8u) << xa;
        for (auto& [key, c] : channels)
        {
            SCOPED_TRACE(testing::Message() << xa << " channel " << key);
            std::vector<int16_t> ffmpeg = ffmpegDecode(c, dir.path);
            std::vector<int16_t> ours = ourDecode(c);
            ASSERT_EQ(ours, ffmpeg);
            streams[xa][key] = Stream{c, std::move(ours)};
        }
    }

    // "ch05 sectors     12-160      3.20s  Musics/f1_ch05_000.wav"
    const std::regex line(R"(ch(\d\d) sectors +(\d+)-(\d+) +[0-9.]+s  ((Musics|Voices)/.*\.wav))");
    std::set<std::string> checked;
    std::istringstream out(r.out);
    for (std::string l; std::getline(out, l);)
    {
        std::smatch m;
        if (!std::regex_match(l, m, line)) continue;
        SCOPED_TRACE(l);
        int key = 256 + std::stoi(m[1]);
        uint32_t start = static_cast<uint32_t>(std::stoul(m[2]));
        std::string path = m[4];
        const Stream& s = streams[m[5] == "Musics" ? "XA/MUSICS.XA" : "XA/VOICES.XA"].at(key);
        Wav wav = readWav(game / path);
        const size_t width = s.sectors.stereo ? 2 : 1;
        EXPECT_EQ(wav.channels, width);
        EXPECT_EQ(wav.rate, s.sectors.rate);
        ASSERT_FALSE(wav.samples.empty());
        ASSERT_EQ(wav.samples.size() % width, 0u);

        // A track opens on the first loud frame of its first sector or later.
        auto loud = [&](size_t frame)
        { return s.samples[frame * width] != 0 || (width == 2 && s.samples[frame * width + 1] != 0); };
        size_t frames = s.samples.size() / width;
        size_t first = start * (4032 / width);
        while (first < frames && !loud(first)) ++first;
        ASSERT_LE((first * width) + wav.samples.size(), s.samples.size());
        std::vector<int16_t> expected(s.samples.begin() + static_cast<long>(first * width),
                                      s.samples.begin() +
                                          static_cast<long>(first * width + wav.samples.size()));
        ASSERT_EQ(wav.samples, expected);
        // Trailing silence is never written.
        EXPECT_TRUE(loud(first + wav.samples.size() / width - 1));
        checked.insert(path);
    }
    std::set<std::string> written;
    for (const std::string& f : listTree(game))
        if (f.ends_with(".wav")) written.insert(f);
    EXPECT_EQ(checked, written);
    EXPECT_THAT(written, testing::IsSupersetOf({"Musics/DNBASS_v2.wav", "Musics/f1_ch07_001.wav",
                                                "Voices/french/Mars_2sec.wav", "Voices/Mars_2sec.wav"}));
}

// The level files of a PlayStation install: each copy equals what isoinfo
// reads from the disc, each converted bank equals what a separate decoder
// makes of the disc's bank, and the generated reference files equal their
// independently built bytes.
TEST_F(InstallContent, LevelFilesBanksAndReferenceFiles)
{
    const TempDir& dir = *s_dir;
    const fs::path game = dir.path / "game";
    const CommandResult& r = s_install;

    // isoinfo reads 2048-byte images: keep the user data of every raw sector
    // (Mode 1 at byte 16, Mode 2 Form 1 at byte 24).
    std::vector<uint8_t> raw = readBytes(dir.path / "psx.bin"), cooked;
    for (size_t at = 0; at + 2352 <= raw.size(); at += 2352)
    {
        size_t data = raw[at + 15] == 1 ? 16 : 24;
        cooked.insert(cooked.end(), raw.begin() + static_cast<long>(at + data),
                      raw.begin() + static_cast<long>(at + data + 2048));
    }
    writeBytes(dir.path / "cooked.iso", cooked);

    const std::regex line(R"((copied|converted) (\S+) -> (\S+))");
    std::set<std::string> kinds;
    size_t levelFiles = 0;
    std::istringstream out(r.out);
    for (std::string l; std::getline(out, l);)
    {
        std::smatch m;
        if (!std::regex_match(l, m, line)) continue;
        SCOPED_TRACE(l);
        fs::path original = dir.path / "original";
        CommandResult x = runCommand("isoinfo -i " + quoted(dir.path / "cooked.iso") + " -x " +
                                     quoted(fs::path("/" + m[2].str() + ";1")) + " > " + quoted(original));
        ASSERT_EQ(x.status, 0) << x.err;
        if (m[1] == "converted")
        {
            CommandResult check = runCommand("python3 " + quoted(kData.parent_path() / "snd_reference.py") +
                                             " " + quoted(original) + " " + quoted(game / m[3].str()));
            EXPECT_EQ(check.status, 0) << check.err;
        }
        else
            EXPECT_EQ(readBytes(game / m[3].str()), readBytes(original));
        kinds.insert(m[1]);
        ++levelFiles;
    }
    EXPECT_EQ(kinds, (std::set<std::string>{"copied", "converted"}));
    size_t installedLevelFiles = 0;
    for (const std::string& f : listTree(game)) installedLevelFiles += f.starts_with("Levels/");
    EXPECT_EQ(levelFiles, installedLevelFiles);

    EXPECT_EQ(readBytes(game / "References/GREET_txt.BSM"), readBytes(kData / "GREET_txt.BSM"));
    EXPECT_EQ(readBytes(game / "References/MusicVoice.BSV"), readBytes(kData / "MusicVoice.BSV"));
}
