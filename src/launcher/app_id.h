// The launcher's one reverse-DNS name: the file names of its desktop entry,
// icons and metainfo, and the application id its window reports, so that a
// desktop ties the window to its menu entry. The build reads it from here.
#pragma once

#define QUILLMERE_APP_ID "io.github.quillmere.Quillmere"
