// The two reference files that the PC game reads and the PlayStation disc
// lacks: the interface text catalogue References/GREET_txt.BSM and the clip
// list References/MusicVoice.BSV, both built from tables in this module.
#pragma once

#include "extract/extract_bytes.h"
#include "extract/extract_record.h"

#include <cstdint>
#include <string>

struct GreetString
{
    uint32_t id;      // message code OR language bit
    const char* text; // UTF-8 here; stored as Windows-1252
};
constexpr size_t GREET_STRING_COUNT = 175;
extern const GreetString GREET_STRINGS[GREET_STRING_COUNT];

constexpr size_t MUSIC_VOICE_CLIP_COUNT = 116;
extern const char* const MUSIC_VOICE_CLIPS[MUSIC_VOICE_CLIP_COUNT];

// UTF-8 text of Latin-1 letters to Windows-1252, one byte per character.
std::string toWindows1252(const char* utf8);

ByteList buildGreetBsm();
// The same bytes as one string (embedded zeros included).
std::string greetCatalogue();
ByteList buildMusicVoiceBsv();

// Write a generated file below the install folder and count it.
void writeGeneratedFile(ExtractionSettings& settings, const std::string& relative, const ByteList& bytes);
void writeGreetBsm(ExtractionSettings& settings);
void writeMusicVoiceBsv(ExtractionSettings& settings);
