#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdlib>
#include <optional>

// The whole text (white space around it aside) as one finite decimal number;
// "nan", "inf", "1e400", "" and "12abc" give nothing rather than a NaN, an
// infinity or the number's prefix.
inline std::optional<double> parseFiniteNumber (const juce::String& text)
{
    const auto utf8 = text.trim().toStdString();
    if (utf8.empty())
        return std::nullopt;

    char* end = nullptr;
    const double value = std::strtod (utf8.c_str(), &end);
    if (end != utf8.c_str() + utf8.size() || ! std::isfinite (value))
        return std::nullopt;

    return value;
}
