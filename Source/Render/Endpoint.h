#pragma once

#include <juce_core/juce_core.h>

namespace render
{
// What IN or OUT stands for: a file by its path, or a standard stream ("-" on
// the command line: standard input as IN, standard output as OUT). Said by
// the type, where an empty juce::File used to stand for a stream.
class Endpoint
{
public:
    Endpoint() = default; // nothing named yet

    // A file (implicitly, so a path reads as what it is).
    Endpoint (const juce::File& path) : kind (Kind::file), location (path) {}

    static Endpoint standardStream()
    {
        Endpoint stream;
        stream.kind = Kind::stream;
        return stream;
    }

    bool isStandardStream() const { return kind == Kind::stream; }
    bool isFile() const { return kind == Kind::file; }

    // The file's path (an empty juce::File for a stream or nothing).
    const juce::File& file() const { return location; }

    bool operator== (const Endpoint& other) const { return kind == other.kind && location == other.location; }
    bool operator!= (const Endpoint& other) const { return ! operator== (other); }

private:
    enum class Kind
    {
        none,
        file,
        stream
    };
    Kind kind = Kind::none;
    juce::File location;
};
} // namespace render
