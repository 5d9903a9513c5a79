#pragma once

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

    explicit ProgressBar (std::FILE* stream = stderr);
    ~ProgressBar();

    void update (double fractionDone, double totalSeconds);

private:
    std::FILE* stream;
    bool isTerminal = false;
    bool drawn = false;
    int lastPercent = -1;
};
} // namespace render
