#pragma once

#include <juce_core/juce_core.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <optional>

#if ! JUCE_WINDOWS
 #include <locale.h>
#endif

// The whole text (white space around it aside) as one finite decimal number;
// "nan", "inf", "1e400", "" and "12abc" give nothing rather than a NaN, an
// infinity or the number's prefix.
//
// The number is read by the "C" locale's rules whatever the process's locale:
// hosts built on Qt or GTK set the user's locale at start-up, and under a
// decimal-comma locale plain strtod would stop at the "." of the "0.5" that
// JUCE writes (JUCE's own reader uses the "C" locale the same way).
inline std::optional<double> parseFiniteNumber (const juce::String& text)
{
    const auto utf8 = text.trim().toStdString();
    if (utf8.empty())
        return std::nullopt;

    char* end = nullptr;
   #if JUCE_WINDOWS
    static const _locale_t cLocale = _create_locale (LC_ALL, "C");
    const double value = _strtod_l (utf8.c_str(), &end, cLocale);
   #else
    static const locale_t cLocale = newlocale (LC_ALL_MASK, "C", (locale_t) nullptr);
    const double value = strtod_l (utf8.c_str(), &end, cLocale);
   #endif
    if (end != utf8.c_str() + utf8.size() || ! std::isfinite (value))
        return std::nullopt;

    return value;
}
