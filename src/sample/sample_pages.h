// Level page files (".dav") of our own making, in the PC layout ("VDX7") and
// in the PlayStation layout ("V2.6"), for sample discs and tests. The
// pictures are drawn here: flat colours, frames and blocky letters of our own.
// They are shaped as the language export expects the game's:
//
// - the Wheel level holds the language names at the slots of a seven-block
//   text (PC: English 180 x 124 at slot 46, Spanish, Italian and Portuguese
//   at 47, 48, 49; PlayStation: English 128 x 128 at slot 59, French 60,
//   Portuguese 61, Spanish 62);
// - Lvl-00 (LEV00) holds the font, 256 x 224, named by its first record of
//   type 36;
// - the PC Lvl-00 and Wheel files have the picture counts and the sizes at
//   the places of the known PC release's lettered pictures, so a texture
//   export re-letters them (and draws the signs made of several pieces).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// `level` is the PC folder name: "Wheel", "Lvl-00", or any other level (a few
// pictures showing its name).
std::vector<uint8_t> samplePagesPc(const std::string& level);

// `level` is the PlayStation folder name: "WHEEL", "LEV00", or any other.
std::vector<uint8_t> samplePagesPsx(const std::string& level);
