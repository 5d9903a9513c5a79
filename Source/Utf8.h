#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Well-formed UTF-8, the one check for it: text from outside (a saved state,
// a file name on the command line) is taken only as that. Each character is
// in its shortest form, at most U+10FFFF, and no surrogate half.
namespace vx::utf8
{
// The length (1 to 4) of the well-formed character at the start of `text`,
// or 0 when there is none (a broken, cut, overlong or surrogate sequence).
inline size_t sequenceLength (std::string_view text)
{
    if (text.empty())
        return 0;

    const auto lead = static_cast<uint8_t> (text[0]);
    if (lead < 0x80)
        return 1;

    size_t length = 0;
    uint32_t codePoint = 0, smallest = 0;
    if ((lead & 0xe0) == 0xc0)
    {
        length = 2;
        codePoint = lead & 0x1fu;
        smallest = 0x80;
    }
    else if ((lead & 0xf0) == 0xe0)
    {
        length = 3;
        codePoint = lead & 0x0fu;
        smallest = 0x800;
    }
    else if ((lead & 0xf8) == 0xf0)
    {
        length = 4;
        codePoint = lead & 0x07u;
        smallest = 0x10000;
    }
    else
        return 0;

    if (text.size() < length)
        return 0;

    for (size_t k = 1; k < length; ++k)
    {
        const auto next = static_cast<uint8_t> (text[k]);
        if ((next & 0xc0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (next & 0x3fu);
    }

    if (codePoint < smallest || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
        return 0;

    return length;
}

inline bool isWellFormed (std::string_view text)
{
    for (size_t i = 0; i < text.size();)
    {
        const auto length = sequenceLength (text.substr (i));
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}
} // namespace vx::utf8
