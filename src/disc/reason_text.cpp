#include "disc/reason_text.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

// Read by every worker that fails while the window may still be setting it.
static std::atomic<TextTranslator> s_translator{nullptr};

void Text_SetTranslator(TextTranslator translate)
{
    s_translator.store(translate);
}

const char* Text_Translate(const char* english)
{
    TextTranslator translate = s_translator.load();
    // An empty text is no message: a catalogue would answer with its header.
    if (!translate || !english || !*english) return english;
    const char* shown = translate(english);
    return shown ? shown : english;
}

std::string Text_Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text;
    if (length > 0)
    {
        text.resize(static_cast<size_t>(length));
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    }
    va_end(again);
    return text;
}
