// The CloneCD descriptor: an INI-like text whose [Entry N] sections copy the
// disc's table of contents and whose [TRACK N] sections give each track's
// mode and where its indexes start.
#include "disc/ccd_image.h"

#include "disc/reason_text.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace
{

// Both this and the two texts below are passed through Text_Translate only where they are
// reported; this one also answers a text longer than kCcdMaxBytes, before any line is read.
constexpr const char* kNotCcd = RN_("This is not a CloneCD descriptor.");
constexpr const char* kDamaged = RN_("The CloneCD descriptor is damaged.");
constexpr const char* kSessions =
    RN_("This CloneCD image holds several sessions; only a disc of one session can be read.");
// A sector number beyond this is damage: no disc has half as many.
constexpr int64_t kSectorLimit = int64_t(1) << 31;
// The Point value of the table-of-contents entry that endEntry reads as the lead-out.
constexpr uint32_t kLeadOutPoint = 0xA2;

// Strips spaces and tabs at both ends and a trailing '\r', so lines ended by CRLF compare like
// lines ended by LF.
std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Case folding covers ASCII letters only; bytes above 127 must match exactly, and texts of
// different lengths never match.
bool sameText(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// A whole number, decimal or "0x" hexadecimal, perhaps negative; false when
// the text is none or lies beyond any sector number.
bool parseNumber(std::string_view s, int64_t& out)
{
    s = trimmed(s);
    bool negative = !s.empty() && s.front() == '-';
    if (negative) s.remove_prefix(1);
    int base = 10;
    // Exactly "0x" is not taken as hexadecimal (size must exceed 2), so it fails on the 'x' as a
    // decimal digit; "0x1F" gives 31.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
    {
        base = 16;
        s.remove_prefix(2);
    }
    if (s.empty()) return false;
    int64_t value = 0;
    for (char c : s)
    {
        int digit = c >= '0' && c <= '9'                 ? c - '0'
                    : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                         : -1;
        if (digit < 0) return false;
        value = value * base + digit;
        // Checked after every digit, so the value never exceeds 2^31 times 16 before being refused
        // and cannot overflow int64_t.
        if (value > kSectorLimit) return false;
    }
    out = negative ? -value : value;
    return true;
}

// The number after `word` in a section name or key ("TRACK 3", "INDEX 1").
bool numbered(std::string_view text, std::string_view word, int64_t& n)
{
    // The text must be longer than the word, so rest is never empty when front() is read; "TRACK3"
    // is refused for lacking a space or tab.
    if (text.size() <= word.size() || !sameText(text.substr(0, word.size()), word)) return false;
    std::string_view rest = text.substr(word.size());
    if (rest.front() != ' ' && rest.front() != '\t') return false;
    return parseNumber(rest, n);
}

// Other covers [CloneCD] and unknown sections, whose keys are ignored.
enum class Section
{
    Other,
    Disc,
    Entry,
    Track,
};

// One [Entry N]: a line of the table of contents.
struct Entry
{
    // Minus one marks a field not given; plbaGiven is kept apart because a PLBA may itself be
    // negative.
    int64_t point = -1, session = -1, plba = -1;
    int64_t msf[3] = {-1, -1, -1};
    bool plbaGiven = false;
};

} // namespace

// On failure only error is meaningful: out may already hold some tracks pushed before the failing
// check.
bool CcdImage_Parse(const char* text, size_t size, CcdDescriptor& out, std::string& error)
{
    out = CcdDescriptor();
    if (size > kCcdMaxBytes)
    {
        error = Text_Translate(kNotCcd);
        return false;
    }
    struct Slot
    {
        bool seen = false;
        int64_t mode = -1, index0 = -1, index1 = -1;
    };
    // Indexed directly by track number, which the header check keeps within 1 to 99; slot 0 is
    // never used.
    std::array<Slot, 100> slots{};
    Section section = Section::Other;
    Slot* track = nullptr;
    Entry entry;
    bool cloneCd = false, damaged = false, sessions = false;
    // An entry counts once its section ends.
    auto endEntry = [&]
    {
        if (section != Section::Entry) return;
        if (entry.session > 1) sessions = true;
        // An entry with no Session key (-1) counts as session one; a later lead-out entry
        // overwrites an earlier one.
        if (entry.point != int64_t(kLeadOutPoint) || entry.session > 1) return;
        // PLBA wins over the minute/second/frame triple; e.g. 00:02:00 gives (0*60+2)*75+0-150 =
        // 0.
        if (entry.plbaGiven)
            out.leadOut = entry.plba;
        else if (entry.msf[0] >= 0 && entry.msf[1] >= 0 && entry.msf[2] >= 0)
            out.leadOut = (entry.msf[0] * 60 + entry.msf[1]) * 75 + entry.msf[2] - 150;
    };

    std::string_view all(text, size);
    if (all.starts_with("\xEF\xBB\xBF")) all.remove_prefix(3); // saved as UTF-8 by a text editor
    while (!all.empty())
    {
        size_t end = all.find('\n');
        std::string_view line = trimmed(all.substr(0, end));
        // A last line with no newline is taken whole and ends the loop.
        all.remove_prefix(end == std::string_view::npos ? all.size() : end + 1);
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[')
        {
            endEntry();
            // A lone "[" fails here too, since its last character is '[', so the substr below
            // always has at least "[]" to cut.
            if (line.back() != ']')
            {
                damaged = true;
                break;
            }
            std::string_view name = trimmed(line.substr(1, line.size() - 2));
            int64_t n = 0;
            // Reset first so keys under an unknown or refused header are never applied to the
            // previous track or entry.
            section = Section::Other;
            track = nullptr;
            if (sameText(name, "CloneCD"))
                cloneCd = true;
            else if (sameText(name, "Disc"))
                section = Section::Disc;
            else if (numbered(name, "Entry", n))
            {
                section = Section::Entry;
                entry = Entry();
            }
            else if (numbered(name, "TRACK", n))
            {
                // A repeated track number is damage; repeated Entry numbers are not checked.
                if (n < 1 || n > 99 || slots[size_t(n)].seen)
                {
                    damaged = true;
                    break;
                }
                section = Section::Track;
                track = &slots[size_t(n)];
                track->seen = true;
            }
            continue;
        }
        size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        // The value is left untrimmed because parseNumber trims it itself.
        std::string_view key = trimmed(line.substr(0, equals)), value = line.substr(equals + 1);
        int64_t index = 0, number = 0;
        // Only the keys read here must hold numbers; the others may hold anything.
        auto read = [&](int64_t& into)
        {
            if (parseNumber(value, number))
                into = number;
            else
                damaged = true;
        };
        switch (section)
        {
            case Section::Disc:
                if (sameText(key, "Sessions"))
                {
                    // Read into number itself, which read also uses as scratch, so the comparison
                    // sees the parsed count.
                    read(number);
                    if (!damaged && number > 1) sessions = true;
                }
                break;
            case Section::Entry:
                if (sameText(key, "Point"))
                    read(entry.point);
                else if (sameText(key, "Session"))
                    read(entry.session);
                else if (sameText(key, "PLBA"))
                {
                    read(entry.plba);
                    entry.plbaGiven = true;
                }
                else if (sameText(key, "PMin"))
                    read(entry.msf[0]);
                else if (sameText(key, "PSec"))
                    read(entry.msf[1]);
                else if (sameText(key, "PFrame"))
                    read(entry.msf[2]);
                break;
            case Section::Track:
                if (sameText(key, "MODE"))
                    read(track->mode);
                else if (numbered(key, "INDEX", index) && index == 0)
                    read(track->index0);
                else if (numbered(key, "INDEX", index) && index == 1)
                    read(track->index1);
                break;
            case Section::Other:
                break;
        }
        if (damaged) break;
    }
    // After a break for damage the open entry is not judged; the damage error is returned below in
    // any case.
    if (!damaged) endEntry();

    // The order of checks decides the message: not a CloneCD descriptor, then several sessions,
    // then damage.
    if (!cloneCd)
    {
        error = Text_Translate(kNotCcd);
        return false;
    }
    if (sessions)
    {
        error = Text_Translate(kSessions);
        return false;
    }
    if (damaged)
    {
        error = Text_Translate(kDamaged);
        return false;
    }
    // Tracks come out in track-number order; numbers left out between them are allowed.
    for (uint32_t n = 1; n < slots.size(); ++n)
    {
        const Slot& s = slots[n];
        if (!s.seen) continue;
        if (s.mode < 0 || s.mode > 2)
        {
            error =
                s.mode < 0
                    ? Text_Format(R_("Track %u of the CloneCD descriptor has no mode."), n)
                    : Text_Format(R_("Track %u of this CloneCD image is of mode %lld, which is not read."), n,
                                  static_cast<long long>(s.mode));
            return false;
        }
        // Each track starts after the one before it, its pregap before itself.
        const int64_t first = s.index0 >= 0 ? s.index0 : s.index1;
        // With no INDEX 0 the pregap start is INDEX 1; e.g. a track with INDEX 0=140 after one
        // whose INDEX 1 is 150 is refused, as is INDEX 0 after INDEX 1.
        if (s.index1 < 0 || s.index0 < -1 || first > s.index1 ||
            (!out.tracks.empty() && first <= out.tracks.back().index1))
        {
            error = Text_Translate(kDamaged);
            return false;
        }
        out.tracks.push_back(CcdTrack{n, int(s.mode), s.index0, s.index1});
    }
    if (out.tracks.empty())
    {
        error = R_("The CloneCD descriptor lists no tracks.");
        return false;
    }
    // The lead-out must lie past the last track's start; -1 means none was given.
    if (out.leadOut != -1 && out.leadOut <= out.tracks.back().index1)
    {
        error = Text_Translate(kDamaged);
        return false;
    }
    return true;
}

// The data track taken is the first one whose mode is not 0.
bool CcdImage_Place(const CcdDescriptor& ccd, uint64_t imageSize, DiscTrackMap& track, std::string& error)
{
    size_t at = 0;
    while (at < ccd.tracks.size() && ccd.tracks[at].mode == 0) ++at;
    if (at == ccd.tracks.size())
    {
        error = R_("This CD image has no data track.");
        return false;
    }
    const CcdTrack& data = ccd.tracks[at];
    // Whole raw sectors only; a partial sector at the file's end is not counted.
    const uint64_t held = imageSize / kSectorRaw;
    const uint64_t start = uint64_t(data.index1);
    // The track ends where the next one's pregap begins, or at the lead-out;
    // a descriptor that gives neither leaves it to the file's end.
    uint64_t end = held;
    if (at + 1 < ccd.tracks.size())
    {
        const CcdTrack& next = ccd.tracks[at + 1];
        end = uint64_t(next.index0 >= 0 ? next.index0 : next.index1);
    }
    else if (ccd.leadOut >= 0)
        end = uint64_t(ccd.leadOut);
    // E.g. a file of 1000 sectors with the next track's pregap at 1200 reports 1000 and 1200; when
    // start is not before end, start+1 is reported so the end shown lies past the start.
    if (end > held || start >= end)
    {
        error = Text_Format(R_("The CloneCD image file holds %llu sectors, but its data track ends at sector "
                               "%llu: the file is cut short."),
                            static_cast<unsigned long long>(held),
                            static_cast<unsigned long long>(std::max(end, start + 1)));
        return false;
    }
    // start is a byte offset; stride equals bytes because each stored sector is a bare raw sector
    // with no subcode after it.
    track.start = start * kSectorRaw;
    track.sectors = end - start;
    track.stride = kSectorRaw;
    track.bytes = kSectorRaw;
    return true;
}
