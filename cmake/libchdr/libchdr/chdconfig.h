/* libchdr's build settings, in place of its own header when libchdr itself
 * is compiled: the same, but for the checksum of each hunk, which libchdr
 * works out a byte at a time (a third of the time a CD image takes to read).
 * The disc layer checks every hunk's checksum itself, eight bytes a step. */
#ifndef __CHDCONFIG_H__
#define __CHDCONFIG_H__

#define WANT_RAW_DATA_SECTOR 1
#define WANT_SUBCODE 1
#define NEED_CACHE_HUNK 1

#endif
