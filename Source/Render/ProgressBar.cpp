/*
 * Redraws a single terminal line in place as work advances. The drawn flag records whether the
 * cursor stands on an unfinished bar line; update sets it, printLine and finish clear it, and each
 * passes the change on to the interrupt code.
 */
#include "ProgressBar.h"

#include "InterruptCleanup.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <unistd.h>

namespace render
{
ProgressBar::ProgressBar (std::FILE* streamToUse, double minimumSecondsToShow)
    : stream (streamToUse),
      minimumSeconds (minimumSecondsToShow),
      isTerminal (isatty (fileno (streamToUse)) != 0)
{
}

ProgressBar::~ProgressBar()
{
    // Leaves the cursor on a fresh line even when the caller returns early.
    finish();
}

void ProgressBar::finish()
{
    // Does nothing without a drawn bar, so calling it again, or before any update, prints no stray
    // newline.
    if (drawn)
    {
        std::fputc ('\n', stream);
        std::fflush (stream);
        drawn = false;
        interrupt::setProgressLineOpen (false);
    }
}

void ProgressBar::update (double fractionDone, double totalSeconds, const juce::String& detail)
{
    if (! isTerminal || totalSeconds < minimumSeconds)
        return;

    // Rounded down, so 0.999 shows 99% and 100% appears only when the work is done.
    const int percent = (int) std::floor (std::clamp (fractionDone, 0.0, 1.0) * 100.0);
    // Frequent calls cost no output until the percentage or the detail changes.
    if (percent == lastPercent && detail == lastDetail)
        return;

    constexpr int width = 40;
    // Integer division rounds down: 37% fills 14 of the 40 places.
    const int filled = percent * width / 100;
    const std::string bar = std::string ((size_t) filled, '#') + std::string ((size_t) (width - filled), '-');
    // Return to the line's start and erase it first, so a shorter detail leaves no remains of a
    // longer one. There is no newline, hence the flush.
    std::fprintf (stream, "\r\033[Krendering [%s] %3d%%%s%s", bar.c_str(), percent, detail.isEmpty() ? "" : " ",
                  detail.toRawUTF8());
    std::fflush (stream);

    lastPercent = percent;
    lastDetail = detail;
    drawn = true;
    interrupt::setProgressLineOpen (true);
}

// Works without a terminal too: results and errors still reach a pipe or log, where no bar is
// drawn.
void ProgressBar::printLine (const juce::String& line)
{
    if (drawn)
    {
        // Over the bar; the next update draws it again below the line.
        std::fputs ("\r\033[K", stream);
        drawn = false;
        // Matches no real percentage, so the next update draws the bar again even if nothing has
        // advanced.
        lastPercent = -1;
        interrupt::setProgressLineOpen (false);
    }

    std::fputs (line.toRawUTF8(), stream);
    std::fputc ('\n', stream);
    std::fflush (stream);
}
} // namespace render
