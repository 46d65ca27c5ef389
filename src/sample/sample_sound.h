// The sound of the sample discs' XA files, synthesised here and encoded as
// XA ADPCM: test tones with long silences for the small disc the tests use,
// or, for a grown disc, music that is loud from start to end and voices in
// clips with short pauses, as a game's are. Nothing here comes from a game;
// it only writes sectors into an image being built.
#pragma once

#include "sample/iso_writer.h"

#include <cstdint>
#include <string>

// Adds an XA file of eight interleaved music channels of `sectorsPerChannel`
// sectors each at `path`: loud pieces of one to four minutes a second apart
// when `loud`, tones with long gaps otherwise.
void SampleSound_AddMusic(IsoWriter& iso, const std::string& path, uint32_t sectorsPerChannel, bool loud);
// The same for eight channels of voices: clips with short pauses when
// `loud`, tones otherwise.
void SampleSound_AddVoices(IsoWriter& iso, const std::string& path, uint32_t sectorsPerChannel, bool loud);
