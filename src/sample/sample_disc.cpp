/*
 * Builds the sample disc images in two layouts. The PlayStation layout is a raw Mode 2 CUE/BIN
 * with XA music and voice streams and upper-case level folders. The PC layout has Joliet names,
 * reference files, WAV music and voices, extra files outside the game folders, and optional large
 * streamed WAVs that grow the image to a requested size. Both fill an IsoWriter and hand it to
 * writeImage or writeCueBin. The same file also builds the level text and sound bank formats that
 * the layouts store. SampleDisc_Write checks the output name and turns exceptions into an error
 * string.
 */
#include "sample/sample_disc.h"
#include "sample/sample_pages.h"

#include "extract/extract_bytes.h"
#include "extract/reference_files.h"
#include "sample/adpcm_encode.h"
#include "sample/iso_writer.h"
#include "sample/sample_sound.h"
#include "extract/sound_bank.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace
{
// --- texts -----------------------------------------------------------------

// Languages in the order of the level text blocks.
const char* const kMenus[7][6] = {
    {"Jouer", "Options", "Sons", "Commandes", "Crédits", "Quitter"},
    {"Play", "Options", "Sounds", "Controls", "Credits", "Quit"},
    {"Jugar", "Opciones", "Sonidos", "Controles", "Créditos", "Salir"},
    {"Gioca", "Opzioni", "Suoni", "Comandi", "Riconoscimenti", "Esci"},
    {"Spielen", "Optionen", "Töne", "Steuerung", "Mitwirkende", "Beenden"},
    {"Spelen", "Opties", "Geluiden", "Besturing", "Makers", "Stoppen"},
    {"Jogar", "Opções", "Sons", "Controles", "Créditos", "Sair"},
};
// One entry per language, in the same order as kMenus.
const char* const kLevelWord[7] = {"Niveau", "Level", "Nivel", "Livello", "Stufe", "Niveau", "Nível"};
const char* const kSampleLine[7] = {
    "Disque d'essai de Quillmere",   "Quillmere sample disc",  "Disco de prueba de Quillmere",
    "Disco di prova di Quillmere",   "Quillmere-Beispieldisk", "Quillmere-proefschijf",
    "Disco de exemplo do Quillmere",
};

// Gives each of the 7 language blocks three groups: the 6 menu lines, one line with the level word
// and the level name, and the sample line with an empty line after it. Every block therefore has
// the same group count, which sampleLevelText reads from the first block.
std::vector<uint8_t> levelText(const std::string& level)
{
    std::vector<std::vector<std::vector<std::string>>> blocks(7);
    for (int b = 0; b < 7; ++b)
    {
        std::vector<std::string> menu;
        for (const char* line : kMenus[b]) menu.push_back(toWindows1252(line));
        blocks[b].push_back(menu);
        blocks[b].push_back({toWindows1252(kLevelWord[b]) + " " + level});
        blocks[b].push_back({toWindows1252(kSampleLine[b]), ""});
    }
    return sampleLevelText(blocks);
}

// Placeholder level files: recognisable text, then a pattern, of a size that
// does not fill the last sector.
std::vector<uint8_t> placeholder(const std::string& what, size_t size)
{
    // After the text, byte i is (i * 7 + size) modulo 256; for a size of 100, byte 50 is 450 mod
    // 256 = 194.
    std::string head = "Quillmere sample disc placeholder: " + what + "\n";
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = i < head.size() ? static_cast<uint8_t>(head[i]) : static_cast<uint8_t>(i * 7 + size);
    return bytes;
}

// Writes a 44-byte PCM WAV header with 16-bit samples, followed by the samples little-endian.
// `samples` counts interleaved values, so the data size is samples * 2. For 22050 Hz stereo, the
// byte rate is 88200 and the block align is 4; the RIFF size is the data size plus 36.
std::vector<uint8_t> wavFile(const std::vector<int16_t>& samples, uint32_t rate, uint16_t channels)
{
    ByteList out;
    uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
    putBytes(out, "RIFF", 4);
    putLe32(out, bytes + 36);
    putBytes(out, "WAVEfmt ", 8);
    putLe32(out, 16);
    putLe16(out, 1);
    putLe16(out, channels);
    putLe32(out, rate);
    putLe32(out, rate * channels * 2);
    putLe16(out, static_cast<uint16_t>(channels * 2));
    putLe16(out, 16);
    putBytes(out, "data", 4);
    putLe32(out, bytes);
    for (int16_t s : samples) putLe16(out, static_cast<uint16_t>(s));
    return out;
}

struct Level
{
    const char* folder; // PlayStation folder
    const char* pcFolder;
    const char* pcStem;
};
// Nine levels. The counter in both layout builders runs over all of them, including WHEEL, so
// sound bank variants and placeholder sizes follow the position in this table.
const Level kLevels[] = {
    {"LEV00", "Lvl-00", "Lvl-00"}, {"LEV01", "Lvl-01", "Lvl-01"},  {"LEV02", "Lvl-02", "Lvl-02"},
    {"LEV03", "Lvl-03", "Lvl-03"}, {"WHEEL", "Wheel", "wheel"},    {"FEND", "Fend", "Fend"},
    {"INTRO", "Intro", "Intro"},   {"ENDING", "Ending", "Ending"}, {"SCENE", "Scene", "Scene"},
};

bool writeImage(IsoWriter& iso, const std::filesystem::path& path, const IsoOptions& options,
                std::string& error)
{
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
    {
        error = "cannot write " + path.string();
        return false;
    }
    // A 1 MiB buffer with full buffering cuts the number of write calls while large images stream
    // out.
    static char buffer[1 << 20];
    std::setvbuf(out, buffer, _IOFBF, sizeof buffer);
    bool ok = iso.write(out, options, error);
    // fclose flushes the buffer, so a full disk may only show up here; the error from write is
    // kept if it already failed.
    if (std::fclose(out) != 0 && ok)
    {
        error = "write error (disk full?) in " + path.string();
        ok = false;
    }
    return ok;
}

// Whether `out` names a CUE sheet: ".cue" in any case, as the readers take it.
bool namesCueSheet(const std::filesystem::path& out)
{
    // Names shorter than four characters cannot end in ".cue"; "DISC.CUE" matches because the
    // ending is lower-cased first.
    std::string name = out.filename().string();
    if (name.size() < 4) return false;
    std::string end = name.substr(name.size() - 4);
    for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return end == ".cue";
}

// The BIN file beside a CUE sheet: the same name with ".bin" for its ending.
std::filesystem::path binBeside(const std::filesystem::path& cue)
{
    // Expects a name with a four-character ending, as namesCueSheet guarantees for its callers:
    // "disc.cue" gives "disc.bin" in the same folder.
    std::string name = cue.filename().string();
    return cue.parent_path() / (name.substr(0, name.size() - 4) + ".bin");
}

// Writes the image as raw sectors into the BIN beside `cue`, then the sheet
// naming it by its file name only, so that the pair can be moved together.
bool writeCueBin(IsoWriter& iso, const std::filesystem::path& cue, const IsoOptions& options,
                 std::string& error)
{
    std::filesystem::path bin = binBeside(cue);
    // The sheet is written only once the BIN is complete, so a failed image leaves no sheet
    // pointing at it.
    if (!writeImage(iso, bin, options, error)) return false;
    FILE* sheet = std::fopen(cue.c_str(), "wb");
    if (!sheet)
    {
        error = "cannot write " + cue.string();
        return false;
    }
    // One track over the whole BIN starting at 00:00:00; its type follows options.mode1, matching
    // the raw sectors written.
    std::fprintf(sheet, "FILE \"%s\" BINARY\n  TRACK 01 %s\n    INDEX 01 00:00:00\n",
                 bin.filename().string().c_str(), options.mode1 ? "MODE1/2352" : "MODE2/2352");
    if (std::fclose(sheet) != 0)
    {
        error = "write error in " + cue.string();
        return false;
    }
    return true;
}

bool writePlayStation(const std::filesystem::path& cue, uint32_t sizeMb, std::string& error)
{
    IsoWriter iso;
    // With no size given, each channel gets these default counts.
    uint32_t musicPerChannel = 160, voicePerChannel = 64;
    if (sizeMb > 0)
    {
        // The size in millions of bytes becomes a count of raw sectors, of which 400 are kept back
        // for the level files. The rest is split 70/30 between music and voices and divided by 8,
        // with at least 2 for each. For 100, that gives 42517 - 400 = 42117, so 3685 for music and
        // 1579 for voices.
        uint64_t xaSectors = static_cast<uint64_t>(sizeMb) * 1000000 / CD_RAW_SECTOR;
        xaSectors = xaSectors > 400 ? xaSectors - 400 : 16; // room for the levels
        // Music and voices shared as on the game's disc.
        musicPerChannel = static_cast<uint32_t>(std::max<uint64_t>(2, xaSectors * 7 / 10 / 8));
        voicePerChannel = static_cast<uint32_t>(std::max<uint64_t>(2, xaSectors * 3 / 10 / 8));
    }
    // A grown disc is for measuring, so it sounds like a game: loud from
    // start to end.
    SampleSound_AddMusic(iso, "XA/MUSICS.XA", musicPerChannel, sizeMb > 0);
    SampleSound_AddVoices(iso, "XA/VOICES.XA", voicePerChannel, sizeMb > 0);
    int n = 0;
    for (const Level& level : kLevels)
    {
        std::string base = std::string("LEVELS/") + level.folder + "/" + level.folder;
        iso.file(base + ".DAV", samplePagesPsx(level.folder));
        iso.file(base + ".MLT", levelText(level.folder));
        // WHEEL gets only its .DAV and .MLT files; the other levels also get a map placeholder and
        // a sound bank.
        if (std::strcmp(level.folder, "WHEEL") != 0)
        {
            iso.file(base + ".WAR", placeholder(std::string(level.folder) + " map", 3000 + 500 * n));
            iso.file(base + ".SND", sampleSoundBank(n));
        }
        ++n;
    }
    // Files the installation leaves alone.
    iso.file("LEVELS/LEV00/NOTES.TXT", placeholder("not a level file", 100));
    iso.file("LEVELS/README.TXT", placeholder("not in a level folder", 100));

    // Raw Mode 2 with XA marks and no Joliet tree: the XA audio files need Form 2 sectors, which
    // only this output allows.
    IsoOptions options;
    options.raw = true;
    options.xa = true;
    options.volumeId = "QUILLMERE_PSX";
    return writeCueBin(iso, cue, options, error);
}

bool writePc(const std::filesystem::path& out, uint32_t sizeMb, std::string& error)
{
    IsoWriter iso;
    iso.file("References/GREET_txt.BSM", buildGreetBsm());
    iso.file("References/MusicVoice.BSV", buildMusicVoiceBsv());
    int n = 0;
    for (const Level& level : kLevels)
    {
        std::string base = std::string("Levels/") + level.pcFolder + "/" + level.pcStem;
        iso.file(base + ".DAV", samplePagesPc(level.pcFolder));
        iso.file(base + ".MLT", levelText(level.pcFolder));
        // The level entry is tested by its PlayStation folder name, so the same levels skip the
        // .WAR and .SND files in both layouts.
        if (std::strcmp(level.folder, "WHEEL") != 0)
        {
            iso.file(base + ".WAR", placeholder(std::string(level.pcFolder) + " map", 3000 + 500 * n));
            iso.file(base + ".SND", convertSnd(sampleSoundBank(n), base + ".SND"));
        }
        ++n;
    }
    // Four stereo tones at 22050 Hz, with frequencies of 220, 440, 660 and 880 given to
    // appendTone.
    const char* music[] = {"DNBASS_v2", "Luney_v2", "JAZZ90_v3", "Jungle_v1"};
    for (int i = 0; i < 4; ++i)
    {
        std::vector<int16_t> samples;
        appendTone(samples, 22050 * 2, 22050, 220.0 * (i + 1), 8000, 2);
        iso.file(std::string("Musics/") + music[i] + ".wav", wavFile(samples, 22050, 2));
    }
    const char* voices[] = {"French", "English", "Spanish", "Italian"};
    // Four languages times two clips gives eight mono WAV files, each with its own frequency.
    for (int i = 0; i < 4; ++i)
        for (const char* clip : {"Mars_2sec", "txt_lvl_004"})
        {
            std::vector<int16_t> samples;
            appendTone(samples, 22050, 22050, 300.0 + 40 * i, 7000, 1);
            iso.file(std::string("Voices/") + voices[i] + "/" + clip + ".wav", wavFile(samples, 22050, 1));
        }
    iso.file("Bonus/Notes.txt", placeholder("bonus notes", 700));
    // A zero-length file takes no sectors, so its position is shared with whatever is placed next.
    iso.file("Bonus/Empty.txt", {});
    iso.file("Readme.txt", placeholder("not part of the game folders", 300));
    iso.file("Setup/Install.txt", placeholder("not part of the game folders", 300));

    // Large, cheap content for benchmarks: long tones made of one period.
    if (sizeMb > 4)
    {
        // Whatever is wanted beyond 4 million bytes is split into parts of at most 200,000,000
        // data bytes, each rounded down to a multiple of 4. For 450, that gives 446,000,000 in
        // parts of 200, 200 and 46 million.
        uint64_t want = (static_cast<uint64_t>(sizeMb) - 4) * 1000000;
        for (int part = 0; want > 0; ++part)
        {
            uint32_t dataBytes = static_cast<uint32_t>(std::min<uint64_t>(want, 200000000) & ~uint64_t(3));
            want -= std::min<uint64_t>(want, 200000000);
            if (dataBytes == 0) break;
            std::vector<int16_t> period;
            appendTone(period, 100, 44100, 441.0, 6000, 2);
            // The header comes from an empty WAV; its RIFF size at offset 4 and its data size at
            // offset 40 are then replaced by the part's real sizes.
            auto header = std::make_shared<std::vector<uint8_t>>(wavFile({}, 44100, 2));
            (*header)[4] = 0; // sizes patched below
            ByteList sizes;
            putLe32(sizes, dataBytes + 36);
            putLe32(sizes, dataBytes);
            std::memcpy(header->data() + 4, sizes.data(), 4);
            std::memcpy(header->data() + 40, sizes.data() + 4, 4);
            auto pcm = std::make_shared<std::vector<int16_t>>(period);
            uint32_t size = dataBytes + 44;
            uint32_t sectors = (size + 2047) / 2048;
            char name[64];
            std::snprintf(name, sizeof name, "Musics/Ambience_%02d.wav", part);
            // The bytes are made while the image is written, so a part of any size needs only the
            // header and one tone period in memory. Both are held through shared_ptr, so the
            // writer stays copyable.
            iso.streamedFile(name, size, sectors, false,
                             [header, pcm, size, sectors](SectorSink& sink)
                             {
                                 uint8_t block[2048];
                                 uint64_t offset = 0;
                                 for (uint32_t s = 0; s < sectors; ++s)
                                 {
                                     for (size_t i = 0; i < 2048; ++i, ++offset)
                                     {
                                         // offset counts bytes from the start of the file. The
                                         // header comes first, then the period repeated, with the
                                         // low byte at even data offsets and the high byte at odd
                                         // ones. The last sector is padded with zeros.
                                         if (offset < 44)
                                             block[i] = (*header)[offset];
                                         else if (offset < size)
                                         {
                                             uint64_t sample = (offset - 44) / 2;
                                             uint16_t v = static_cast<uint16_t>((*pcm)[sample % pcm->size()]);
                                             block[i] = static_cast<uint8_t>((offset - 44) % 2 ? v >> 8 : v);
                                         }
                                         else
                                             block[i] = 0;
                                     }
                                     sink.data(block, s + 1 == sectors);
                                 }
                             });
        }
    }
    IsoOptions options;
    options.joliet = true;
    options.volumeId = "QUILLMERE_PC";
    // Any name other than a CUE sheet gets a plain 2048-byte image; a CUE name gets a raw Mode 1
    // BIN and its sheet.
    if (!namesCueSheet(out)) return writeImage(iso, out, options, error);
    options.raw = true;
    options.mode1 = true;
    return writeCueBin(iso, out, options, error);
}
} // namespace

// Lays out the text file: a 16-byte header followed by the body. In the body, each group is a
// count byte and then its lines, each with its terminating zero, so a group holds at most 255
// lines. The group count in the header is taken from the first block only.
std::vector<uint8_t> sampleLevelText(const std::vector<std::vector<std::vector<std::string>>>& blocks)
{
    ByteList body;
    uint16_t groups = blocks.empty() ? 0 : static_cast<uint16_t>(blocks[0].size());
    for (const auto& block : blocks)
        for (const auto& group : block)
        {
            body.push_back(static_cast<uint8_t>(group.size()));
            for (const std::string& line : group) putBytes(body, line.c_str(), line.size() + 1);
        }
    ByteList out;
    putLe32(out, 0); // header checksum, below
    putLe32(out, 0x00010000);
    putLe16(out, static_cast<uint16_t>(blocks.size()));
    putLe16(out, groups);
    // CRC-32/JAMCRC: zlib's CRC-32 without its final inversion.
    uint32_t bodyCrc = ~static_cast<uint32_t>(crc32(0L, body.data(), static_cast<uInt>(body.size())));
    putLe32(out, bodyCrc);
    // The header checksum covers the 8 bytes after it (version and both counts), but not the body
    // CRC stored after them.
    uint32_t headerCrc = ~static_cast<uint32_t>(crc32(0L, out.data() + 4, 8));
    out[0] = static_cast<uint8_t>(headerCrc);
    out[1] = static_cast<uint8_t>(headerCrc >> 8);
    out[2] = static_cast<uint8_t>(headerCrc >> 16);
    out[3] = static_cast<uint8_t>(headerCrc >> 24);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Builds a bank of three tones encoded as VAG. The variant changes the header word, the first
// tone's pitch (440 + 20 per variant) and the ids, which start at 10 + 100 * variant, so variant 2
// uses 210, 211 and 212.
std::vector<uint8_t> sampleSoundBank(int variant)
{
    struct Sound
    {
        uint32_t rate;
        double hertz;
        double seconds;
        bool loops;
    };
    const Sound sounds[] = {
        {22050, 440.0 + 20 * variant, 0.2, false}, {11025, 330.0, 0.3, true}, {22050, 660.0, 0.05, false}};
    ByteList bank;
    // Header: a word that includes the variant, the tag, then the entry count of 3.
    putLe32(bank, 0x00000100u + static_cast<uint32_t>(variant));
    putBytes(bank, SND_PSX_TAG, 4);
    putLe32(bank, 3);
    uint32_t id = 10 + static_cast<uint32_t>(variant) * 100;
    for (const Sound& s : sounds)
    {
        std::vector<int16_t> samples;
        // Sample counts are cut to whole numbers: 4410, 3307 and 1102 for the three tones.
        appendTone(samples, static_cast<uint32_t>(s.rate * s.seconds), s.rate, s.hertz, 8000, 1);
        std::vector<uint8_t> vag = encodeVag(samples, s.rate, s.loops, "quillmere");
        // Each entry has a zero word, its id, the VAG length and another zero word, then the VAG
        // bytes themselves.
        putLe32(bank, 0);
        putLe32(bank, id++);
        putLe32(bank, static_cast<uint32_t>(vag.size()));
        putLe32(bank, 0);
        bank.insert(bank.end(), vag.begin(), vag.end());
    }
    return bank;
}

bool SampleDisc_Write(const std::filesystem::path& out, const SampleDiscOptions& options, std::string& error)
{
    // Its XA audio needs raw sectors, so this layout is always a CUE sheet
    // and its BIN: a sheet under another name would pass for an image, and
    // one named ".bin" would be written over its own.
    if (!options.pc && !namesCueSheet(out))
    {
        error = "the PlayStation layout is a CUE sheet with its BIN file beside it: " + out.string() +
                " must end in .cue";
        return false;
    }
    try
    {
        // Exceptions can come from the content builders before IsoWriter::write runs its own
        // catch, so both layouts are wrapped here too.
        return options.pc ? writePc(out, options.sizeMb, error)
                          : writePlayStation(out, options.sizeMb, error);
    }
    catch (const std::exception& e)
    {
        error = e.what();
        return false;
    }
}
