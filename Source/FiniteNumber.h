#pragma once

#include <juce_core/juce_core.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string_view>

#if ! JUCE_WINDOWS
 #include <locale.h>
#endif

// True when the text is a plain decimal number: an optional sign, digits with
// at most one '.', and an optional exponent of at least one digit ("-1.5e+3",
// ".5", "7."). strtod reads more than that ("0x1p3" as 8, "infinity"), while
// JUCE's own number reader, which turns a restored state's text into the
// parameter's value, stops at the 'x' and gives 0: the two must agree.
inline bool isPlainDecimal (std::string_view text)
{
    size_t i = 0;
    const auto digitsFrom = [&text, &i] {
        const auto start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        return i - start;
    };

    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    auto mantissaDigits = digitsFrom();
    if (i < text.size() && text[i] == '.')
    {
        ++i;
        mantissaDigits += digitsFrom();
    }
    if (mantissaDigits == 0)
        return false;

    if (i < text.size() && (text[i] == 'e' || text[i] == 'E'))
    {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        if (digitsFrom() == 0)
            return false;
    }
    return i == text.size();
}

// The whole text (white space around it aside) as one finite decimal number;
// "nan", "inf", "1e400", "0x1p3", "" and "12abc" give nothing rather than a
// NaN, an infinity, a number JUCE would read otherwise or the number's prefix.
//
// The number is read by the "C" locale's rules whatever the process's locale:
// hosts built on Qt or GTK set the user's locale at start-up, and under a
// decimal-comma locale plain strtod would stop at the "." of the "0.5" that
// JUCE writes (JUCE's own reader uses the "C" locale the same way).
inline std::optional<double> parseFiniteNumber (const juce::String& text)
{
    const auto utf8 = text.trim().toStdString();
    if (! isPlainDecimal (utf8))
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
