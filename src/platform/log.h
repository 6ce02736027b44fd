#pragma once
// The game's diagnostic log: plain lines, as the rules give them, to stderr and to a log
// file in the data dir. Kept process-wide (like stderr itself) so that every layer can
// report without being handed a logger; the driver reads the recent lines back.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::log {

enum class Level { Info, Warning, Error };

/// Writes one line. Never throws; a failing log file only loses the file copy.
void Write(Level level, std::string_view line);
inline void Info(std::string_view line) {
    Write(Level::Info, line);
}
inline void Warning(std::string_view line) {
    Write(Level::Warning, line);
}
inline void Error(std::string_view line) {
    Write(Level::Error, line);
}

/// Also appends every later line to `path` (the data dir's log file). Empty closes it.
void OpenFile(const std::string& path);
/// Lines to stderr on or off (the driver and tests keep stderr quiet).
void SetEcho(bool echo);

/// Also hands every later line (with its prefix) to `mirror`, e.g. an on-screen console; an
/// empty function stops it. The mirror runs outside the log's lock and must not log itself.
void SetMirror(std::function<void(const std::string& line)> mirror);

/// `value` in double quotes for a log line about bad data: at most kQuoteBytes of it (cut on a
/// character boundary, "..." marking the cut), control characters and bytes that are not
/// UTF-8 written as \xNN, so a huge or binary value cannot flood or garble the log.
std::string Quote(std::string_view value);
inline constexpr std::size_t kQuoteBytes = 80;

/// The most recent lines, oldest first (at most `kRecentLines`).
std::vector<std::string> Recent();
void ClearRecent();
inline constexpr std::size_t kRecentLines = 64;

}  // namespace platform::log
