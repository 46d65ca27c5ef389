/*
 * Turns a PlayStation sound bank into the PC layout. convertSnd checks the 12-byte header and
 * passes a PC bank through unchanged. Otherwise it writes the PC header, then handles each entry
 * in turn. decodeVagBlocks turns the entry's ADPCM blocks into one reused sample vector, which is
 * written as a mono 16-bit WAV after its id, length and loop flag.
 */
#include "extract/sound_bank.h"

#include "extract/output_files.h"
#include "disc/reason_text.h"

#include <cstring>

// PlayStation SPU prediction filters, in units of 1/64.
static const int32_t SPU_K0[5] = {0, 60, 115, 98, 122};
static const int32_t SPU_K1[5] = {0, 0, -52, -55, -60};

void decodeVagBlocks(const uint8_t* blocks, size_t size, std::vector<int16_t>& samples, bool& loops)
{
    int32_t prev1 = 0, prev2 = 0;
    // Each 16-byte block holds a shift/filter byte, a flag byte and 14 bytes of nibbles giving 28
    // samples; prev1 and prev2 carry across blocks.
    for (size_t offset = 0; offset + 16 <= size; offset += 16)
    {
        const uint8_t* block = blocks + offset;
        uint8_t flags = block[1];
        if (flags == 7) break; // end marker, carries no sound
        if ((flags & 3) == 3 || flags == 6) loops = true;
        bool emptyLead = false;
        // An all-zero first block yields no samples.
        if (offset == 0)
        {
            static const uint8_t zeros[16] = {};
            emptyLead = std::memcmp(block, zeros, 16) == 0;
        }
        if (!emptyLead)
        {
            int shift = block[0] & 0x0F;
            if (shift >= 13) shift = 9;
            int filter = block[0] >> 4;
            // The filter tables hold five entries, so higher values take the last.
            if (filter > 4) filter = 4;
            for (int j = 0; j < 28; ++j)
            {
                uint8_t byte = block[2 + j / 2];
                uint8_t nibble = (j & 1) ? (byte >> 4) : (byte & 0x0F);
                // The nibble is put at the top of a 16-bit word to carry its sign, then shifted
                // down: 0xF gives -4096 and, with shift 12, -1.
                int32_t raw = static_cast<int16_t>(static_cast<uint16_t>(nibble << 12));
                int32_t value =
                    (raw >> shift) + ((prev1 * SPU_K0[filter] + prev2 * SPU_K1[filter] + 32) >> 6);
                if (value < -32768) value = -32768;
                if (value > 32767) value = 32767;
                prev2 = prev1;
                prev1 = value;
                samples.push_back(static_cast<int16_t>(value));
            }
        }
        // Bit 0 marks the last block, which is still decoded.
        if (flags & 1) break;
    }
}

ByteList convertSnd(const ByteList& bytes, const std::string& name)
{
    auto fail = [&](const char* reason) { return ExtractError(name + ": " + Text_Translate(reason)); };
    if (bytes.size() < 12) throw fail(RN_("file too small for a sound bank"));
    if (std::memcmp(bytes.data() + 4, SND_PC_TAG, 4) == 0) return bytes;
    if (std::memcmp(bytes.data() + 4, SND_PSX_TAG, 4) != 0) throw fail(RN_("unknown sound bank version"));

    const uint32_t count = getLe32(bytes.data() + 8);
    ByteList out;
    out.reserve(bytes.size() * 4); // PCM takes 3.5 times the ADPCM bytes
    putLe32(out, getLe32(bytes.data()) ^ SND_HEADER_KEY);
    putBytes(out, SND_PC_TAG, 4);
    putLe32(out, count);

    std::vector<int16_t> samples;
    size_t offset = 12;
    for (uint32_t e = 0; e < count; ++e)
    {
        // offset never exceeds the size here, so the subtraction cannot wrap.
        if (bytes.size() - offset < 16) throw fail(RN_("truncated entry header"));
        const uint8_t* header = bytes.data() + offset;
        uint32_t id = getLe32(header + 4);
        uint32_t dataSize = getLe32(header + 8);
        offset += 16;
        const uint8_t* data = bytes.data() + offset;
        if (dataSize < 48 || dataSize > bytes.size() - offset || std::memcmp(data, "VAGp", 4) != 0)
            throw fail(RN_("entry is not a VAGp sample"));
        uint32_t rate = getBe32(data + 16);

        samples.clear();
        bool loops = false;
        decodeVagBlocks(data + 48, dataSize - 48, samples, loops);
        uint32_t pcmBytes = static_cast<uint32_t>(samples.size() * 2);

        putLe32(out, id);
        // The entry length counts the 44-byte WAV header: 28 samples give pcmBytes 56, an entry
        // length of 100 and a RIFF size of 92.
        putLe32(out, pcmBytes + 44);
        putLe32(out, loops ? 1 : 0);
        putBytes(out, "RIFF", 4);
        putLe32(out, pcmBytes + 36);
        putBytes(out, "WAVE", 4);
        putBytes(out, "fmt ", 4);
        putLe32(out, 16);
        putLe16(out, 1);
        putLe16(out, 1);
        putLe32(out, rate);
        putLe32(out, rate * 2);
        putLe16(out, 2);
        putLe16(out, 16);
        putBytes(out, "data", 4);
        putLe32(out, pcmBytes);
        for (int16_t s : samples) putLe16(out, static_cast<uint16_t>(s));
        offset += dataSize;
    }
    return out;
}
