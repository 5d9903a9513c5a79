#pragma once

// The benchmarks' "ramping" case: every continuous parameter alternates
// between two values from block to block, so that its smoother restarts its
// 80 ms ramp on every block. Shared by EngineBench and the instruction count
// of tools/EngineRun.cpp, so both measure the same work.
template <typename Parameters>
void setRampingValues (Parameters& p, long block)
{
    const bool odd = (block & 1) != 0;
    p.detune = odd ? 100.0f : 20.0f;
    p.timing = odd ? 80.0f : 10.0f;
    p.width = odd ? 30.0f : 100.0f;
    p.doubles = odd ? 3.0f : -12.0f;
    p.lowcut = odd ? 400.0f : 150.0f;
}
