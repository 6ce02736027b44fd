#pragma once
// Number parsing for data files (level layouts, settings text): always "." as the decimal
// point, whatever language the device is set to. The C library's strtod/atof follow the
// C locale, which a comma-decimal system locale would turn "1.5" into 1; these never do.
#include <optional>
#include <string_view>

namespace platform {

/// Parses a whole decimal number: optional surrounding white space, an optional sign ('+' or
/// '-'), digits with an optional '.' fraction (".5" and "5." are fine), an optional exponent
/// ("1e-3", "2.5E+2"). Anything else, including a trailing character, "inf", "nan", hex, or a
/// value beyond float's range, gives nullopt. Thread-safe, allocation-free.
std::optional<float> ParseFloat(std::string_view text);
/// The same for double's range.
std::optional<double> ParseDouble(std::string_view text);

/// Parses a whole decimal integer in int's range: optional surrounding white space, an
/// optional sign, digits. Anything else, or overflow, gives nullopt.
std::optional<int> ParseInt(std::string_view text);

}  // namespace platform
