#include "ProgressBar.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <unistd.h>

namespace render
{
ProgressBar::ProgressBar (std::FILE* streamToUse)
    : stream (streamToUse),
      isTerminal (isatty (fileno (streamToUse)) != 0)
{
}

ProgressBar::~ProgressBar()
{
    if (drawn)
    {
        std::fputc ('\n', stream);
        std::fflush (stream);
    }
}

void ProgressBar::update (double fractionDone, double totalSeconds)
{
    if (! isTerminal || totalSeconds < kMinimumSeconds)
        return;

    const int percent = (int) std::floor (std::clamp (fractionDone, 0.0, 1.0) * 100.0);
    if (percent == lastPercent)
        return;

    constexpr int width = 40;
    const int filled = percent * width / 100;
    const std::string bar = std::string ((size_t) filled, '#') + std::string ((size_t) (width - filled), '-');
    std::fprintf (stream, "\rrendering [%s] %3d%%", bar.c_str(), percent);
    std::fflush (stream);

    lastPercent = percent;
    drawn = true;
}
} // namespace render
