# The checking builds' instrumentation, the hardening of what ships and the
# compile flags of our own code.

# Checking builds (tools/check.sh configures them in build/asan and build/tsan
# with clang): VX_SANITIZE instruments everything compiled below, JUCE included,
# so it belongs in a build dir of its own; the Release build leaves it empty.
if(VX_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
elseif(VX_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT VX_SANITIZE STREQUAL "")
    message(FATAL_ERROR "VX_SANITIZE must be empty, address or thread")
endif()
if(VX_FUZZ)
    # Coverage feedback for the fuzzer from all instrumented code (the XML
    # parser included); only the fuzz target itself links libFuzzer's main.
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# ---------------------------------------------------------------------------
# Hardening, the flags Debian builds its packages with (dpkg-buildflags):
# checked string and memory functions, stack canaries, and a global offset
# table made read-only once every symbol is bound at load. Linked into each
# target whose code ships (the engine, the plug-in's shared code, the binary
# data), so it reaches everything compiled into the packages: JUCE's modules
# and the format wrappers built over the shared code hold as much of the
# plug-in's memory handling as our sources do; the tests and tools linking
# those targets are built and tested the same way. The checking builds leave
# it out: the sanitizers check more, and the fortified functions' wrappers
# would stand between AddressSanitizer and the calls it intercepts.
add_library(vx_hardening_flags INTERFACE)
if(VX_SANITIZE STREQUAL "" AND NOT VX_FUZZ)
    # _FORTIFY_SOURCE needs the optimiser, so not in a Debug build; a compiler
    # that defines a level of its own (Ubuntu's) is given this one instead.
    target_compile_options(vx_hardening_flags INTERFACE
        "$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>"
        -fstack-protector-strong)
    target_link_options(vx_hardening_flags INTERFACE -Wl,-z,relro,-z,now)
endif()

# ---------------------------------------------------------------------------
# Compile flags of our own code, given to each target that builds it (JUCE's
# module sources, compiled into the plug-in's shared code, are not held to them).
set(vx_warnings -Wall -Wextra -Wshadow -Wconversion -Wno-sign-conversion -Werror)
# The checking builds (VX_SANITIZE) use clang, whose extra warnings are shown
# there but do not stop them: the Release build is the one held to none.
if(NOT VX_SANITIZE STREQUAL "")
    list(REMOVE_ITEM vx_warnings -Werror)
endif()
add_library(vx_warning_flags INTERFACE)
target_compile_options(vx_warning_flags INTERFACE ${vx_warnings})

# The engine's sound is defined to the last bit of single-precision
# arithmetic: no multiply-add may be fused where a target has the instruction.
# GCC notes that 32-byte vectors pass differently with and without AVX; the
# engine's vector helpers have internal linkage, so no caller sees two ABIs.
add_library(vx_exact_flags INTERFACE)
target_compile_options(vx_exact_flags INTERFACE ${vx_warnings} -Wno-psabi -ffp-contract=off)
