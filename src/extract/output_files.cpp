#include "extract/output_files.h"

#include <cstdio>
#include <cstring>
#include <system_error>

bool isSafeRelativePath(std::string_view relative)
{
    if (relative.empty() || relative.front() == '/') return false;
    size_t start = 0;
    while (start <= relative.size())
    {
        size_t end = relative.find('/', start);
        if (end == std::string_view::npos) end = relative.size();
        std::string_view part = relative.substr(start, end - start);
        if (part == "..") return false;
        for (char c : part)
        {
            if (c == '\0') return false; // the OS would cut the name there
#ifdef _WIN32
            if (c == '\\' || c == ':') return false; // separator, drive or stream
#endif
        }
        start = end + 1;
    }
    return true;
}

std::filesystem::path outputPathFor(const std::filesystem::path& outputDir, std::string_view relative)
{
    std::filesystem::path full = outputDir / pathFromUtf8(relative);
    if (!isSafeRelativePath(relative)) throw ExtractError("Cannot write " + pathText(full));
    return full;
}

std::filesystem::path pathFromUtf8(std::string_view text)
{
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string pathText(const std::filesystem::path& path)
{
    std::u8string text = path.generic_u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

FILE* openFile(const std::filesystem::path& path, const char* mode)
{
#ifdef _WIN32
    std::wstring wideMode(mode, mode + std::strlen(mode));
    return _wfopen(path.c_str(), wideMode.c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

void writeWholeFile(const std::filesystem::path& full, const uint8_t* data, size_t size)
{
    std::error_code ec;
    std::filesystem::create_directories(full.parent_path(), ec);
    FILE* file = openFile(full, "wb");
    if (!file) throw ExtractError("Cannot write " + pathText(full));
    bool ok = size == 0 || std::fwrite(data, 1, size, file) == size;
    ok = std::fclose(file) == 0 && ok;
    if (!ok) throw ExtractError("Write error (disk full?)");
}

void setCurrentFile(ExtractionSettings& settings, const std::string& relative)
{
    std::lock_guard<std::mutex> lock(settings.mutex);
    settings.currentFile = relative;
}

void countWritten(ExtractionSettings& settings)
{
    int32_t written = settings.written.load() + 1;
    settings.written.exchange(written);
    int32_t left = settings.total.load() - written;
    settings.left.exchange(left < 0 ? 0 : left);
}

void logLine(ExtractionSettings& settings, const std::string& line)
{
    if (settings.log) settings.log(line);
}

void reportFailure(ExtractionSettings& settings, const std::string& message)
{
    {
        std::lock_guard<std::mutex> lock(settings.mutex);
        settings.currentFile.clear();
        settings.error = message;
    }
    settings.phase.exchange(ExtractionPhase::Failed);
}

void reportCancelled(ExtractionSettings& settings)
{
    {
        std::lock_guard<std::mutex> lock(settings.mutex);
        settings.currentFile.clear();
    }
    settings.phase.exchange(ExtractionPhase::Cancelled);
}

void reportDone(ExtractionSettings& settings)
{
    {
        std::lock_guard<std::mutex> lock(settings.mutex);
        settings.currentFile.clear();
    }
    settings.progress.exchange(1.0f);
    settings.phase.exchange(ExtractionPhase::Done);
}
