// Disc images of our own making with the layout of one release of the game,
// so that an installation can be tried (and tested, and measured) without the
// game's disc. Nothing in them comes from the game: the audio is synthesized
// tones, the levels are placeholders, the texts are our own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct SampleDiscOptions
{
    bool pc = false;     // the PC release; else the PlayStation one
    uint32_t sizeMb = 0; // grow the image to about this size (0: small, a few megabytes)
};

// Writes `out`. When its name ends in ".cue" (any case), a CUE sheet with its
// BIN file beside it (same name, ".bin" for ".cue"): Mode 2 sectors for the
// PlayStation layout, Mode 1 for the PC one. With `pc` any other name is an
// ISO image; without, any other name is refused. False with `error` set when
// it cannot.
bool SampleDisc_Write(const std::filesystem::path& out, const SampleDiscOptions& options, std::string& error);

// A level text file (".mlt"): blocks of groups of lines (Windows-1252
// bytes), with its header and body checksums.
std::vector<uint8_t> sampleLevelText(const std::vector<std::vector<std::vector<std::string>>>& blocks);

// A PlayStation sound bank (version "v1.0") of a few VAGp tones.
std::vector<uint8_t> sampleSoundBank(int variant);
