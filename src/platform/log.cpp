/*
 * Sends each log line to stderr, an open file, a short in-memory history and an optional callback.
 * All of that state sits in one process-wide Sink, and its mutex is held for every access to it;
 * the callback alone is run after the lock is released. Quote stands apart: it touches no shared
 * state and prepares doubtful data before a caller puts it in a line.
 */
#include "platform/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>

namespace platform::log {
namespace {

struct Sink {
    std::mutex mutex;  // the relay and tests may log from more than one thread
    std::FILE* file = nullptr;
    bool echo = true;
    std::deque<std::string> recent;
    std::function<void(const std::string&)> mirror;
};

// A function-local static is built on first use, and thread-safely, so logging works even during
// the start-up of other globals.
Sink& TheSink() {
    static Sink sink;
    return sink;
}

const char* Prefix(Level level) {
    switch (level) {
        case Level::Warning:
            return "warning: ";
        case Level::Error:
            return "error: ";
        case Level::Info:
            break;
    }
    return "";
}

// Opens `path` for appending, refusing anything but a regular file: opening a FIFO for
// writing blocks until something reads it (the game would never start), and a device is no
// log. Checked by type before opening, and again on what was opened, without blocking.
std::FILE* OpenLogFile(const std::string& path, std::string& why) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        why = "not a regular file";
        return nullptr;
    }
    // O_NONBLOCK covers a path that turned into a FIFO after the check above: the open then fails
    // or returns at once instead of hanging. A missing file passes that check and is created here.
    const int fd = ::open(path.c_str(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) {
        why = std::strerror(errno);
        return nullptr;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        why = "not a regular file";
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* file = ::fdopen(fd, "a");
    if (!file) {
        // errno is read before the close, which could overwrite it. fdopen takes over the
        // descriptor only on success, so on failure it has to be closed by hand.
        why = std::strerror(errno);
        ::close(fd);
    }
    return file;
}

}  // namespace

void Write(Level level, std::string_view line) {
    Sink& s = TheSink();
    std::function<void(const std::string&)> mirror;
    std::string text = std::string(Prefix(level)) + std::string(line);
    {
        std::lock_guard lock(s.mutex);
        if (s.echo) std::fprintf(stderr, "%s\n", text.c_str());
        if (s.file) {
            std::fprintf(s.file, "%s\n", text.c_str());
            // Flushed line by line, so the last lines before a crash reach the file.
            std::fflush(s.file);
        }
        s.recent.push_back(text);
        while (s.recent.size() > kRecentLines) s.recent.pop_front();
        // Copied under the lock and called after it: the mutex is not recursive, so a mirror that
        // called Recent or SetMirror while it was held would deadlock. A call already under way
        // may thus still reach the old mirror after SetMirror returns.
        mirror = s.mirror;
    }
    if (mirror) mirror(text);
}

void SetMirror(std::function<void(const std::string& line)> mirror) {
    Sink& s = TheSink();
    std::lock_guard lock(s.mutex);
    s.mirror = std::move(mirror);
}

// The limit counts input bytes, not output: 80 bytes that all need \xNN give 320 characters, plus
// the quotes and the dots. Quotes and backslashes are written in hex too (\x22, \x5c), so the
// closing quote and the escapes cannot be mistaken for data.
std::string Quote(std::string_view value) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    std::size_t i = 0;
    while (i < value.size() && i < kQuoteBytes) {
        const auto c = static_cast<unsigned char>(value[i]);
        std::size_t length = c < 0x80             ? 1
                             : (c & 0xE0) == 0xC0 ? 2
                             : (c & 0xF0) == 0xE0 ? 3
                             : (c & 0xF8) == 0xF0 ? 4
                                                  : 0;
        for (std::size_t k = 1; k < length; ++k)
            if (i + k >= value.size() || (static_cast<unsigned char>(value[i + k]) & 0xC0) != 0x80)
                length = 0;
        // A two-byte character starting at byte 79 would end at 81, so the loop stops with i = 79
        // and the "..." is added below.
        if (length > 1 && i + length > kQuoteBytes) break;  // no half characters
        if (length == 1 && c >= 0x20 && c != 0x7F && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else if (length > 1) {
            out.append(value.substr(i, length));
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
            length = 1;
        }
        i += length;
    }
    out += i < value.size() ? "\"..." : "\"";
    return out;
}

// The old file is closed before the new one is tried, so a failed open leaves no log file at all.
void OpenFile(const std::string& path) {
    Sink& s = TheSink();
    std::lock_guard lock(s.mutex);
    if (s.file) std::fclose(s.file);
    s.file = nullptr;
    if (path.empty()) return;
    std::string why;
    s.file = OpenLogFile(path, why);
    // Printed directly, because Write would wait for the mutex held here; it therefore appears
    // even with echo off.
    if (!s.file)
        std::fprintf(stderr, "warning: cannot open log file %s (%s); logging to stderr only\n",
                     path.c_str(), why.c_str());
}

void SetEcho(bool echo) {
    Sink& s = TheSink();
    std::lock_guard lock(s.mutex);
    s.echo = echo;
}

// Hands out a copy, so the caller can read it without the lock while other threads go on logging.
std::vector<std::string> Recent() {
    Sink& s = TheSink();
    std::lock_guard lock(s.mutex);
    return {s.recent.begin(), s.recent.end()};
}

void ClearRecent() {
    Sink& s = TheSink();
    std::lock_guard lock(s.mutex);
    s.recent.clear();
}

}  // namespace platform::log
