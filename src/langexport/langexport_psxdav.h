// PlayStation page files (".DAV" tagged "V2.6") to the PC page-file layout
// ("VDX7") that the picture reader understands; the converted textures are
// placed on pages by the shelf packer (langexport_psxdav_pack.h).
//
// Only pictures, slots and records are converted; level geometry is not.
// Log lines go to the export log (Export_Logf) and begin "PsxDav: ".
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// True when `data` looks like a PlayStation page file: at least 68 bytes,
// "V2.6" at byte 4 and "----Section material" at byte 48.
bool ExportPsxDav_Is(const void* data, size_t size);

// The PC layout of a PlayStation page file, or null (with `outSize` 0) when
// the file is not one this converter understands or memory runs out. The
// last successful conversion is remembered, so reading the same file again
// is cheap and gives the same bytes. Not thread-safe: conversions must not
// run on two threads at once.
std::unique_ptr<uint8_t[]> ExportPsxDav_ToVdx7(const void* data, size_t size, size_t& outSize);
// The same conversion, shared with the converter's memory of the last one
// instead of copied: the converted file is held once however often it is
// read. Null when refused, also when its pictures and pages would take more
// than a page file may (kPageWorkMaxBytes, logged); std::bad_alloc (logged)
// when memory runs out, so that the export says so instead of blaming the
// file.
std::shared_ptr<const std::string> ExportPsxDav_Convert(const void* data, size_t size);
