/*
 * Maps disc names to paths under the install folder, refusing any that could leave it, and writes
 * files through InstallFile. Its open makes the folders and a ".tmp" sibling, and the caller
 * writes to the returned stream. Its commit closes that stream and renames the file over the
 * target, while fail, discard or the destructor remove the temporary file instead. Failures become
 * ExtractError with the system's reason. The remaining helpers update the job record: texts under
 * its mutex, counters and phase through its atomics.
 */
#include "extract/output_files.h"

#include "disc/reason_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

bool isSafeRelativePath(std::string_view relative)
{
    // The loop runs while start <= size so the part after the last '/' is checked too:
    // "Levels/../x" fails on its second part, while "a//b" and "a/" pass, their empty parts being
    // harmless.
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
    // Built before the check so the refusal names the full path.
    std::filesystem::path full = outputDir / pathFromUtf8(relative);
    if (!isSafeRelativePath(relative))
        throw ExtractError(Text_Format(R_("Cannot write %s"), pathText(full).c_str()));
    return full;
}

std::filesystem::path pathFromUtf8(std::string_view text)
{
    // The bytes are taken as char8_t so the path reads them as UTF-8 whatever the locale.
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string pathText(const std::filesystem::path& path)
{
    std::u8string text = path.generic_u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

ExtractError writeError(const std::filesystem::path& full, int error)
{
    if (!error) return ExtractError(Text_Format(R_("Cannot write %s"), pathText(full).c_str()));
    return ExtractError(Text_Format(R_("Cannot write %s: %s"), pathText(full).c_str(),
                                    std::system_category().message(error).c_str()));
}

FILE* openFile(const std::filesystem::path& path, const char* mode)
{
#ifdef _WIN32
    // Widened byte by byte, which holds for ASCII modes such as "wb".
    std::wstring wideMode(mode, mode + std::strlen(mode));
    return _wfopen(path.c_str(), wideMode.c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

std::filesystem::path temporaryPathFor(const std::filesystem::path& full)
{
    std::filesystem::path temp = full;
    temp += ".tmp";
    return temp;
}

FILE* InstallFile::open(const std::filesystem::path& full)
{
    // Reopening drops any earlier temporary file of this object.
    discard();
    std::error_code ec;
    std::filesystem::create_directories(full.parent_path(), ec);
    m_full = full;
    m_temp = temporaryPathFor(full);
    m_failed = false;
    m_error = 0;
    m_stream = openFile(m_temp, "wb");
    if (!m_stream)
    {
        // A folder that could not be made is the reason the file cannot be.
        int error = ec && errno == ENOENT ? ec.value() : errno;
        // Cleared so discard does not remove a file this open never made.
        m_temp.clear();
        throw writeError(full, error);
    }
    return m_stream;
}

bool InstallFile::close()
{
    if (m_stream)
    {
        // ferror is read before fclose, which ends the stream; m_failed stays set, so a second
        // close still reports the failure.
        bool ok = !std::ferror(m_stream);
        if (!ok) noteError(errno);
        if (std::fclose(m_stream) != 0)
        {
            noteError(errno);
            ok = false;
        }
        m_stream = nullptr;
        if (!ok) m_failed = true;
    }
    return !m_failed;
}

void InstallFile::commit()
{
    // Nothing was opened, or it was already committed or discarded.
    if (m_temp.empty()) return;
    if (!close()) fail(m_error);
    std::error_code ec;
    std::filesystem::rename(m_temp, m_full, ec);
    if (ec) fail(ec.value());
    m_temp.clear();
}

void InstallFile::fail(int error)
{
    noteError(error);
    std::filesystem::path full = m_full;
    int reason = m_error;
    discard();
    throw writeError(full, reason);
}

void InstallFile::discard()
{
    if (m_stream) std::fclose(m_stream);
    m_stream = nullptr;
    if (m_temp.empty()) return;
    std::error_code ec;
    std::filesystem::remove(m_temp, ec);
    m_temp.clear();
}

void writeWholeFile(const std::filesystem::path& full, const uint8_t* data, size_t size)
{
    InstallFile file;
    FILE* stream = file.open(full);
    if (size != 0 && std::fwrite(data, 1, size, stream) != size) file.fail(errno);
    file.commit();
}

void setCurrentFile(ExtractionSettings& settings, const std::string& relative)
{
    std::lock_guard<std::mutex> lock(settings.mutex);
    settings.currentFile = relative;
}

void countWritten(ExtractionSettings& settings)
{
    // Left is clamped, so total 3 with written 4 shows 0, not -1.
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
    // The phase is stored after the texts, so a reader that sees Failed finds the message already
    // set.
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
    // Progress reaches 1 before Done, so a screen that sees Done shows a full bar.
    settings.progress.exchange(1.0f);
    settings.phase.exchange(ExtractionPhase::Done);
}

std::filesystem::path existingFolder(const std::filesystem::path& dir)
{
    std::error_code ec;
    // Walks up from dir: with only /a present, /a/b/c gives /a; a relative x/y with nothing
    // present gives x, whose parent is empty, so "." is returned.
    std::filesystem::path at = dir.empty() ? std::filesystem::path(".") : dir;
    while (!std::filesystem::is_directory(at, ec))
    {
        std::filesystem::path up = at.parent_path();
        if (up == at || up.empty()) return std::filesystem::path(".");
        at = up;
    }
    return at;
}
