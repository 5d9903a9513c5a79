#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>

namespace render
{
// A one-line progress bar on standard error, drawn only when standard error
// is a terminal and the render is long enough for waiting to be noticeable;
// otherwise (pipes, logs, short files) it stays silent.
class ProgressBar final
{
public:
    static constexpr double kMinimumSeconds = 5.0;

    // A bar for work of at least `minimumSeconds` (0: any length).
    explicit ProgressBar (std::FILE* stream = stderr, double minimumSeconds = kMinimumSeconds);
    ~ProgressBar();

    // `detail` follows the percentage ("3/10 files").
    void update (double fractionDone, double totalSeconds, const juce::String& detail = {});

    // Prints a whole line (a result or an error) above the bar.
    void printLine (const juce::String& line);

    // Ends the bar's line, if one is drawn.
    void finish();

private:
    std::FILE* stream;
    double minimumSeconds;
    bool isTerminal = false;
    bool drawn = false;
    int lastPercent = -1;
    juce::String lastDetail;
};
} // namespace render
