// The window's texts in the player's language. Every text the window shows
// is written in English in the source, inside one of the macros below, and
// looked up in the catalogue of the language chosen at start-up (glibc's
// gettext, catalogues under share/locale beside the program's folder).
// xgettext finds the texts by these macros: keep their names.
#pragma once

#include <libintl.h>

#include <string>

#define QUILLMERE_TEXT_DOMAIN "quillmere"

// A text shown as it is written here, in the player's language.
#define _(text) dgettext(QUILLMERE_TEXT_DOMAIN, text)
// A text kept in a table now and passed through _() where it is shown.
#define N_(text) text
// A text that depends on a count: "%s file" / "%s files".
#define P_(singular, plural, count) dngettext(QUILLMERE_TEXT_DOMAIN, singular, plural, (unsigned long)(count))

// Chooses the language: null follows the desktop's locale (LANGUAGE,
// LC_ALL, LC_MESSAGES, LANG, as gettext reads them); otherwise a language
// code such as "de" or "pt_BR", with "en", "C" and "" meaning English.
// Only the messages' category changes: numbers written into files and
// arguments stay in the C locale's form.
void I18n_Init(const char* language);
// The folder of the catalogues for a program in `basePath`: share/locale
// beside it (the release folder), else in the folder above it (the build
// tree's bin/../share/locale).
std::string I18n_LocaleDir(const char* basePath);
// The language of the catalogue in use ("de", "pt_BR"), "en" without one.
const char* I18n_Language();
// A whole number with its digits grouped as the language writes them
// ("12 345", "12.345"); English keeps the plain digits.
std::string I18n_Number(long long value);
// A number with one decimal, with the language's decimal mark ("8.5",
// "8,5").
std::string I18n_Decimal(double value);
