// The reasons an install or an export gives for failing, in the player's
// language. They are made here and in the rooms above, which know nothing of
// the window's catalogue: each is written in English inside R_() (or RN_()
// for a text kept in a table), and looked up through the translator the
// window installs at start-up. Without one (the command line) every reason
// stays the English written here. xgettext finds the texts by these macros:
// keep their names.
#pragma once

#include <string>

// A reason shown as written here, in the player's language once a
// translator is set. A format is marked whole ("Cannot write %s: %s") so that
// its translator sees the whole sentence.
#define R_(text) Text_Translate(text)
// A reason kept in a table now and passed through Text_Translate where it
// is said.
#define RN_(text) text

using TextTranslator = const char* (*)(const char* english);

// Sets the translator every later reason goes through; null puts English
// back. Reasons are made on worker threads: set it before starting them.
void Text_SetTranslator(TextTranslator translate);
// `english` in the player's language, or as it is without a translator.
const char* Text_Translate(const char* english)
#if defined(__GNUC__)
    __attribute__((format_arg(1)))
#endif
    ;
// printf into a string of any length: Text_Format(R_("Cannot open %s"), path).
std::string Text_Format(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
