/*
 * Decodes a byte string into host calls, plays them on one plug-in instance and compares what
 * comes back with a small model of what the plug-in should be doing. check() is the entry: it
 * plays a Session, destroys it, then plays the same bytes on a second one and compares the output
 * hashes. Session reads operands through Reader and talks only to the Plugin interface, save for
 * one CLAP check; ClapPlugin and Vst3Plugin translate each call to their format. The model
 * (bypass, active, mono, the last saved state) must be updated with every call that changes it, or
 * later checks judge against stale facts. Channel layout is set before activation, since both
 * formats ignore it while active.
 */
#pragma once

// A host's session with the plug-in, decoded from bytes and played through
// the project's own test hosts: the CLAP (tests/clap/ClapHost.h) or the VST3
// (tests/hosting/Vst3TestHost.h). Rates odd and extreme, announced and actual
// block sizes, mono or stereo, activation anywhere, parameter values in and
// out of [0, 1] and not numbers at all, bypass, states saved and loaded
// (ours, the other format's, damaged), the editor made and dropped, resets.
// After every call the session checks what any host may rely on; a broken
// property ends the session with a text that says which.
//
// The bytes: the first picks the format ('c' CLAP, 'v' VST3, else by its
// lowest bit), then one step per opcode letter, each followed by its operand
// bytes (missing bytes read as 0; a byte that is no opcode is skipped):
//   A rate block mono   activate (deactivating first where the host would)
//   D                   deactivate
//   P frames level n [param value offset]*n   one process call
//   B on                bypass on or off from the next block
//   S                   save the state
//   L which where       load a state: the last saved, the other format's,
//                       a default one, a damaged copy, an empty one
//   E                   make or drop the editor (where headless allows)
//   R                   reset
//   F param value       the host's own side sets a value (CLAP flush, VST3
//                       edit controller)
//   I                   process in place from now on (toggles)

#include "ClapHost.h"
#include "Vst3TestHost.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <pluginterfaces/base/ibstream.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#if defined(__has_feature)
 #if __has_feature(address_sanitizer)
  // Clang reports the sanitizer through __has_feature, GCC by defining __SANITIZE_ADDRESS__, hence
  // the two tests. The inner #if stays nested because a compiler without __has_feature could not
  // parse the call on the same line as defined().
  #define VX_SESSION_COUNTS_ALLOCATIONS 1
 #endif
#endif
#if defined(__SANITIZE_ADDRESS__)
 #define VX_SESSION_COUNTS_ALLOCATIONS 1
#endif
#if VX_SESSION_COUNTS_ALLOCATIONS
 #include <sanitizer/allocator_interface.h>
#endif

namespace hostsession
{
//==============================================================================
// The parameters in host order; "bypass" is the first.
inline constexpr const char* kParameterIds[] { "bypass", "voices", "detune", "timing", "width", "lowcut", "doubles", "dry", "out" };
// Sizes the ID tables and the VST3 queues, and bounds the parameter index decoded from the bytes,
// so it has to equal the number of entries in kParameterIds.
inline constexpr int kNumParameters = 9;
// Entry i belongs to kParameterIds[i]: both tables and the cookies are indexed by the same number,
// so a reordering must touch all of them together.
inline constexpr clap_id kClapIds[kNumParameters] { 2920836328u, 3483977089u, 2959762425u, 3421302858u, 113126854u,
                                                    3198103150u, 1844969154u, 99755u, 110414u };

// The first eight lie within the 1000 Hz to 1e9 Hz that Session::activate expects a CLAP to
// accept, the last eight outside it. The picking byte is taken modulo 16, so adding or moving an
// entry changes what stored inputs mean.
inline constexpr double kRates[] { 44100.0, 48000.0, 96000.0, 22050.0, 8000.0, 1000.0, 768000.0, 192000.0,
                                   0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(),
                                   std::numeric_limits<double>::infinity(), 1.0e39, 1.0e-30, 1.0e12, 999.0 };
inline constexpr int kBlocks[] { 256, 1, 32, 64, 512, 1024, 4096, 2 };
inline constexpr float kLevels[] { 0.5f, 0.0f, 1.0f, 4.0f, 1.0e-20f };
// Twice the largest entry of kBlocks, 2 * 4096, so the longest call a session can ask for still
// fits without being cut.
inline constexpr int kLongestBlock = 8192;

// Normalised values a host sends: the ends, the middle of nothing in
// particular, an unsnapped choice, out of range, not numbers.
inline double valueFor (uint8_t index, uint8_t raw)
{
    // The ten entries and the raw case below make eleven choices. Index 5 gives -1.0; index 21
    // gives 21 % 11 = 10, the raw case, where raw 51 becomes 51 / 255 = 0.2.
    constexpr double table[] { 0.0, 1.0, 0.25, 0.7377, 1.0 / 3.0, -1.0, 2.0,
                               std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity() };
    constexpr size_t count = sizeof (table) / sizeof (table[0]);
    if (index % (count + 1) == count)
        return raw / 255.0;
    return table[index % (count + 1)];
}

//==============================================================================
// Heap allocations made while counting is on (under AddressSanitizer, whose
// hooks see every malloc and operator new of the process; elsewhere none are
// counted).
class Allocations
{
public:
    // The first call constructs the object and installs the hooks, so it has to come before the
    // stretch to be counted. Session::process does this by reading count() first.
    static Allocations& get()
    {
        static Allocations instance;
        return instance;
    }

    struct Counting
    {
        // The switch is a flag, not a depth: the end of an inner scope would stop counting for an
        // outer one too. It also applies to the whole process, so allocations on other threads are
        // counted while it is on.
        Counting() { get().counting.store (true); }
        ~Counting() { get().counting.store (false); }
    };

    // The total is never set back, so a caller takes the difference of two readings.
    long count() const { return made.load(); }

private:
    Allocations()
    {
#if VX_SESSION_COUNTS_ALLOCATIONS
        __sanitizer_install_malloc_and_free_hooks (
            [] (const volatile void*, size_t) {
                // This runs inside the allocator, so it may only touch the atomics; allocating
                // here would call the hook again. Frees have no hook and are not counted.
                if (get().counting.load (std::memory_order_relaxed))
                    get().made.fetch_add (1, std::memory_order_relaxed);
            },
            nullptr);
#endif
    }

    std::atomic<bool> counting { false };
    std::atomic<long> made { 0 };
};

//==============================================================================
// One parameter change inside a block: the parameter's index, its normalised
// value, the frame it arrives at.
struct Change
{
    int parameter;
    double value;
    uint32_t offset;
};

// One plug-in instance behind one format's host, as the session sees it.
class Plugin
{
public:
    virtual ~Plugin() = default;
    // Session asks this before any other call; the implementations use their interfaces afterwards
    // without testing them again.
    virtual bool isValid() const = 0;
    virtual void setMono (bool mono) = 0;                  // only while inactive
    virtual bool activate (double rate, int maxBlock) = 0; // false where refused
    virtual void deactivate() = 0;
    // numIn is 1 or 2, but out has two channels in either layout. The changes may be in any time
    // order.
    virtual void process (const float* const* in, int numIn, float* const* out, int frames, const std::vector<Change>& changes) = 0;
    // No value means the plug-in reported a failure, which is different from a state of zero
    // bytes.
    virtual std::optional<std::vector<unsigned char>> save() = 0;
    virtual bool load (const std::vector<unsigned char>& state) = 0;
    virtual void toggleEditor() = 0;
    virtual void reset() = 0;
    virtual void hostSideSet (int parameter, double value) = 0;
    // One value per parameter in the order of kParameterIds, which is how differences() finds the
    // names.
    virtual std::vector<double> values() = 0;
};

//==============================================================================
class ClapPlugin final : public Plugin
{
public:
    ClapPlugin()
    {
        instance = std::make_unique<claphost::Instance> (library(), host, "com.tollervane.vo-zuvozez");
        params = instance->extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);
        state = instance->extension<clap_plugin_state_t> (CLAP_EXT_STATE);
        configs = instance->extension<clap_plugin_audio_ports_config_t> (CLAP_EXT_AUDIO_PORTS_CONFIG);
        gui = instance->extension<clap_plugin_gui_t> (CLAP_EXT_GUI);
        // The cookie found at index i is later sent with kClapIds[i], so the plug-in must list its
        // parameters in the order of the tables. Where get_info fails the cookie stays null, which
        // CLAP permits.
        for (int i = 0; i < kNumParameters; ++i)
        {
            clap_param_info_t info {};
            if (params != nullptr && params->get_info (instance->plugin, (uint32_t) i, &info))
                cookies[(size_t) i] = info.cookie;
        }
    }

    ~ClapPlugin() override
    {
        // The destructor body runs before the members are destroyed, so the editor goes while its
        // instance still exists.
        if (editorMade && gui != nullptr)
            gui->destroy (instance->plugin);
    }

    static claphost::Library& library()
    {
        // One module serves every instance in the process: a session makes a second instance for
        // the reopening check, and check() plays two sessions.
        static claphost::Library loaded (VX_CLAP_BINARY);
        return loaded;
    }

    // The gui extension is left out on purpose of this test: without it only toggleEditor does
    // nothing, while the other three are called without a further check.
    bool isValid() const override { return params != nullptr && state != nullptr && configs != nullptr; }

    void setMono (bool mono) override
    {
        // CLAP allows a port configuration to be selected only on a deactivated plug-in. The
        // configuration IDs used here are 1 for mono and 0 for stereo.
        if (! instance->active)
            configs->select (instance->plugin, mono ? 1 : 0);
    }

    bool activate (double rate, int maxBlock) override
    {
        deactivate();
        return instance->activate (rate, (uint32_t) maxBlock);
    }

    void deactivate() override { instance->deactivate(); }

    void process (const float* const* in, int numIn, float* const* out, int frames, const std::vector<Change>& changes) override
    {
        events.clear();
        for (const auto& c : changes)
            events.addValue (c.offset, kClapIds[c.parameter], cookies[(size_t) c.parameter], c.value);
        // Emptied for each call, so sentValues() reports what came back from the latest one alone.
        sent.received.clear();

        inputs.clear();
        for (int ch = 0; ch < numIn; ++ch)
            inputs.push_back (const_cast<float*> (in[ch]));
        // The output is stereo in both configurations; only the number of inputs follows the mono
        // choice.
        outputs.assign (out, out + 2);
        instance->process (inputs, outputs, (uint32_t) frames, events, sent, -1);
    }

    std::optional<std::vector<unsigned char>> save() override
    {
        claphost::OutStream out;
        if (! state->save (instance->plugin, &out.stream))
            return std::nullopt;
        return out.bytes;
    }

    bool load (const std::vector<unsigned char>& bytes) override
    {
        claphost::InStream in (bytes);
        return state->load (instance->plugin, &in.stream);
    }

    void toggleEditor() override
    {
        if (gui == nullptr)
            return;
        // The flag is set only when create succeeds, so a refused editor is tried again at the
        // next toggle and destroy is never called for one that was not made.
        if (editorMade)
            gui->destroy (instance->plugin);
        else if (gui->create (instance->plugin, CLAP_WINDOW_API_X11, false))
        {
            editorMade = true;
            return;
        }
        editorMade = false;
    }

    void reset() override { instance->plugin->reset (instance->plugin); }

    void hostSideSet (int parameter, double value) override
    {
        // Takes the path a CLAP host uses for a change outside process(): a list of one event at
        // time 0 handed to flush. What the plug-in answers goes into a local list and is dropped,
        // so the range check on sent values covers process calls only.
        claphost::InputEvents one;
        one.addValue (0, kClapIds[parameter], cookies[(size_t) parameter], value);
        claphost::OutputEvents back;
        params->flush (instance->plugin, &one.list, &back.list);
    }

    std::vector<double> values() override
    {
        std::vector<double> result;
        for (const auto id : kClapIds)
        {
            // Starts as NaN so that a parameter the plug-in does not answer for cannot pass as a
            // real value: the finite check catches it, and NaN makes any comparison of two value
            // lists fail.
            double v = std::numeric_limits<double>::quiet_NaN();
            params->get_value (instance->plugin, id, &v);
            result.push_back (v);
        }
        return result;
    }

    // Values the plug-in sent back to the host in the last process call.
    std::vector<double> sentValues() const
    {
        std::vector<double> result;
        for (const auto& e : sent.values())
            result.push_back (e.value);
        return result;
    }

private:
    // Declared before the instance that is made with it, so it is constructed first and destroyed
    // last.
    claphost::Host host;
    std::unique_ptr<claphost::Instance> instance;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;
    const clap_plugin_audio_ports_config_t* configs = nullptr;
    const clap_plugin_gui_t* gui = nullptr;
    std::array<void*, kNumParameters> cookies {};
    claphost::InputEvents events;
    claphost::OutputEvents sent;
    std::vector<float*> inputs, outputs;
    bool editorMade = false;
};

//==============================================================================
// A VST3 state stream over memory.
class MemoryStream final : public Steinberg::IBStream
{
public:
    MemoryStream() = default;
    explicit MemoryStream (std::vector<unsigned char> data) : bytes (std::move (data)) {}

    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override
    {
        // Seeking beyond the end is allowed, so the subtraction may wrap. With 10 bytes and
        // position 15 it becomes -5 after the cast, and the outer max turns that into a read of 0
        // bytes. A negative request ends at 0 the same way.
        const auto n = (size_t) std::max<Steinberg::int32> (0, std::min<Steinberg::int32> (numBytes, (Steinberg::int32) (bytes.size() - position)));
        if (n > 0)
            std::memcpy (buffer, bytes.data() + position, n);
        position += n;
        if (numBytesRead != nullptr)
            *numBytesRead = (Steinberg::int32) n;
        // A short read is still a success; the reader learns of the end from the count, so a
        // truncated or empty state shows up as fewer bytes than asked for.
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API write (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesWritten) override
    {
        if (numBytes < 0)
            return Steinberg::kInvalidArgument;
        // Grows only when the write passes the end, so writing after a seek back overwrites in
        // place. A gap left by a seek beyond the end is filled with zeros.
        if (position + (size_t) numBytes > bytes.size())
            bytes.resize (position + (size_t) numBytes);
        std::memcpy (bytes.data() + position, buffer, (size_t) numBytes);
        position += (size_t) numBytes;
        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override
    {
        // A mode other than "set" and "current" counts from the end, so an offset of 0 there lands
        // just after the last byte.
        Steinberg::int64 base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? (Steinberg::int64) position
                                                                            : (Steinberg::int64) bytes.size();
        const auto target = base + pos;
        // A target before the start is refused and leaves the position where it was.
        if (target < 0)
            return Steinberg::kResultFalse;
        position = (size_t) target;
        if (result != nullptr)
            *result = target;
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* pos) override
    {
        if (pos != nullptr)
            *pos = (Steinberg::int64) position;
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID, void** obj) override
    {
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    // The count is constant because the stream lives in a local variable: release() never deletes
    // it, and a plug-in must not keep the pointer beyond the call it was given in.
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    std::vector<unsigned char> bytes;

private:
    size_t position = 0;
};

// Several parameters' changes for one process call, each at its frame.
class ParameterChanges final : public Steinberg::Vst::IParameterChanges
{
public:
    class Queue final : public Steinberg::Vst::IParamValueQueue
    {
    public:
        Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return id; }
        Steinberg::int32 PLUGIN_API getPointCount() override { return (Steinberg::int32) points.size(); }
        Steinberg::tresult PLUGIN_API getPoint (Steinberg::int32 index, Steinberg::int32& offset, Steinberg::Vst::ParamValue& value) override
        {
            if (index < 0 || index >= (Steinberg::int32) points.size())
                return Steinberg::kInvalidArgument;
            offset = points[(size_t) index].first;
            value = points[(size_t) index].second;
            return Steinberg::kResultOk;
        }
        // The queue is input to the plug-in, so a point offered by the plug-in is turned down.
        Steinberg::tresult PLUGIN_API addPoint (Steinberg::int32, Steinberg::Vst::ParamValue, Steinberg::int32&) override { return Steinberg::kResultFalse; }
        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID, void** obj) override
        {
            *obj = nullptr;
            return Steinberg::kNoInterface;
        }
        Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
        Steinberg::uint32 PLUGIN_API release() override { return 1; }

        Steinberg::Vst::ParamID id = 0;
        std::vector<std::pair<Steinberg::int32, Steinberg::Vst::ParamValue>> points;
    };

    void set (const std::vector<Change>& changes, const std::array<Steinberg::Vst::ParamID, kNumParameters>& ids)
    {
        used = 0;
        for (auto& q : queues)
            q.points.clear();
        // One queue per parameter, its points in time order, as hosts send them.
        auto sorted = changes;
        // The sort has to be stable: of two changes at the same frame the one listed later must
        // stay later, as Session takes the last one to be in force.
        std::stable_sort (sorted.begin(), sorted.end(), [] (const Change& a, const Change& b) { return a.offset < b.offset; });
        for (const auto& c : sorted)
        {
            Queue* queue = nullptr;
            // Looks for a queue this call has already opened for the parameter. A new one is taken
            // only for an ID not seen yet, and IDs come from a table of kNumParameters entries, so
            // used cannot run past the array.
            for (size_t i = 0; i < used; ++i)
                if (queues[i].id == ids[(size_t) c.parameter])
                    queue = &queues[i];
            if (queue == nullptr)
            {
                queue = &queues[used++];
                queue->id = ids[(size_t) c.parameter];
            }
            queue->points.push_back ({ (Steinberg::int32) c.offset, c.value });
        }
    }

    Steinberg::int32 PLUGIN_API getParameterCount() override { return (Steinberg::int32) used; }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData (Steinberg::int32 index) override
    {
        // The pointer refers to a member that the next set() refills, so it is good for the
        // current process call only.
        return index >= 0 && (size_t) index < used ? &queues[(size_t) index] : nullptr;
    }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData (const Steinberg::Vst::ParamID&, Steinberg::int32&) override { return nullptr; }
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID, void** obj) override
    {
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    std::array<Queue, kNumParameters> queues {};
    size_t used = 0;
};

class Vst3Plugin final : public Plugin
{
public:
    Vst3Plugin() : instance (VX_VST3_BINARY)
    {
        // The CLAP IDs are written out in a table, whereas the VST3 ones are derived from the text
        // IDs by JUCE's own conversion, with the flag that must match the one the plug-in was
        // built with.
        for (int i = 0; i < kNumParameters; ++i)
            ids[(size_t) i] = (Steinberg::Vst::ParamID) juce::VST3ClientExtensions::convertJuceParameterId (kParameterIds[i], true);
        setMono (false);
    }

    ~Vst3Plugin() override
    {
        // The view goes first, then processing and activation end, all while the component and
        // controller held by instance still exist.
        dropEditor();
        deactivate();
    }

    bool isValid() const override { return instance.isValid() && instance.controller != nullptr; }

    void setMono (bool mono) override
    {
        // Bus arrangements may change only while the component is inactive, so a request at
        // another time is dropped; Session deactivates before it asks.
        if (active)
            return;
        Steinberg::Vst::SpeakerArrangement in = mono ? Steinberg::Vst::SpeakerArr::kMono : Steinberg::Vst::SpeakerArr::kStereo;
        Steinberg::Vst::SpeakerArrangement out = Steinberg::Vst::SpeakerArr::kStereo;
        instance.processor->setBusArrangements (&in, 1, &out, 1);
    }

    bool activate (double rate, int maxBlock) override
    {
        deactivate();
        // The order is VST3's: processing setup and bus activation belong to the inactive
        // component, then it is made active, then processing starts. deactivate() undoes the last
        // two in reverse.
        instance.setup (rate, maxBlock);
        instance.component->activateBus (Steinberg::Vst::kAudio, Steinberg::Vst::kInput, 0, true);
        instance.component->activateBus (Steinberg::Vst::kAudio, Steinberg::Vst::kOutput, 0, true);
        instance.component->setActive (true);
        instance.processor->setProcessing (true);
        active = true;
        // Reports success for every rate, odd ones included. Session therefore checks refusals for
        // CLAP only, and a VST3 given such a rate is still processed and held to the output
        // checks.
        return true;
    }

    void deactivate() override
    {
        if (! active)
            return;
        instance.processor->setProcessing (false);
        instance.component->setActive (false);
        active = false;
    }

    void process (const float* const* in, int numIn, float* const* out, int frames, const std::vector<Change>& changes) override
    {
        changeList.set (changes, ids);
        std::vector<float*> ins;
        for (int ch = 0; ch < numIn; ++ch)
            ins.push_back (const_cast<float*> (in[ch]));
        instance.process (ins, { out[0], out[1] }, frames, &changeList);

        // A host shows its automation in the edit controller too: each
        // parameter's last value in the block, in time order.
        auto inTimeOrder = changes;
        std::stable_sort (inTimeOrder.begin(), inTimeOrder.end(), [] (const Change& a, const Change& b) { return a.offset < b.offset; });
        for (const auto& c : inTimeOrder)
            instance.controller->setParamNormalized (ids[(size_t) c.parameter], c.value);
    }

    std::optional<std::vector<unsigned char>> save() override
    {
        MemoryStream stream;
        if (instance.component->getState (&stream) != Steinberg::kResultOk)
            return std::nullopt;
        return stream.bytes;
    }

    bool load (const std::vector<unsigned char>& bytes) override
    {
        MemoryStream stream (bytes);
        // The component's answer alone decides the result. The controller gets the state even
        // after a refusal, through its own stream, since the first one has already been read from.
        const bool loaded = instance.component->setState (&stream) == Steinberg::kResultOk;
        // A host hands the same state to the edit controller.
        MemoryStream again (bytes);
        instance.controller->setComponentState (&again);
        return loaded;
    }

    void toggleEditor() override
    {
        if (view != nullptr)
        {
            dropEditor();
            return;
        }
        // The view is only created, not attached to a window. A null result leaves view null, so
        // the next toggle asks again.
        view = instance.controller->createView ("editor");
    }

    void reset() override
    {
        if (! active)
            return;
        // VST3 has no reset call of its own; stopping and restarting processing stands in for it,
        // which makes sense only while active.
        instance.processor->setProcessing (false);
        instance.processor->setProcessing (true);
    }

    void hostSideSet (int parameter, double value) override
    {
        instance.controller->setParamNormalized (ids[(size_t) parameter], value);
    }

    std::vector<double> values() override
    {
        std::vector<double> result;
        // These come from the edit controller, not from the processor, so they show what a host
        // would display.
        for (const auto id : ids)
            result.push_back (instance.controller->getParamNormalized (id));
        return result;
    }

private:
    void dropEditor()
    {
        if (view != nullptr)
            view->release();
        view = nullptr;
    }

    vst3host::Instance instance;
    std::array<Steinberg::Vst::ParamID, kNumParameters> ids {};
    ParameterChanges changeList;
    Steinberg::IPlugView* view = nullptr;
    bool active = false;
};

//==============================================================================
// Reads a session's bytes front to back; past the end every byte is 0.
class Reader
{
public:
    Reader (const uint8_t* d, size_t n) : data (d), size (n) {}
    bool atEnd() const { return position >= size; }
    // Position stops at the end, so an opcode cut off in the middle still gets all its operands,
    // as zeros, instead of reading beyond the buffer.
    uint8_t next() { return position < size ? data[position++] : 0; }

private:
    const uint8_t* data;
    size_t size;
    size_t position = 0;
};

enum class Format
{
    clap,
    vst3
};

inline std::unique_ptr<Plugin> makePlugin (Format format)
{
    if (format == Format::clap)
        return std::make_unique<ClapPlugin>();
    return std::make_unique<Vst3Plugin>();
}

// The state each format saves by default, for loading one format's state into the other.
inline const std::vector<unsigned char>& defaultState (Format format)
{
    static std::vector<unsigned char> states[2];
    // Each format has one slot, filled at first use from an instance that was never activated.
    // Keeping the bytes gives both plays of a session the same state to load; a slot still empty
    // after a failed save is tried again.
    auto& state = states[format == Format::clap ? 0 : 1];
    if (state.empty())
        if (auto saved = makePlugin (format)->save())
            state = *saved;
    return state;
}

struct Outcome
{
    std::string problem;                    // empty: every property held
    // What matters is that both plays start from the same value, as the hashes are only compared
    // with each other.
    uint64_t hash = 1469598103934665603ull; // of every output sample, in order
};

//==============================================================================
class Session
{
public:
    explicit Session (Format f) : format (f), plugin (makePlugin (f)) {}

    Outcome run (Reader reader)
    {
        if (! plugin->isValid())
            return fail ("the plug-in did not load");

        // Skipped bytes count as steps too, so at most 64 opcodes run however long the input is.
        // The loop also ends at the first problem, because the model no longer fits the plug-in
        // after one.
        for (int step = 0; step < 64 && ! reader.atEnd() && outcome.problem.empty(); ++step)
        {
            switch (reader.next())
            {
                case 'A': activate (reader); break;
                case 'D':
                    plugin->deactivate();
                    active = false;
                    break;
                case 'P': process (reader); break;
                // Queued as parameter 0 at frame 0 and delivered by the next process call, ahead
                // of that call's own changes. Several in a row all stay queued, and the last one
                // wins.
                case 'B': pending.push_back ({ 0, (reader.next() & 1) != 0 ? 1.0 : 0.0, 0 }); break;
                case 'S': save(); break;
                case 'L': load (reader); break;
                case 'E': plugin->toggleEditor(); break;
                case 'R': plugin->reset(); break;
                case 'F': hostSideSet (reader); break;
                case 'I': inPlace = ! inPlace; break;
                default: break;
            }
        }

        // Runs after the opcodes, so each session that got this far ends with a save and reopen,
        // even if its bytes held no 'S'.
        if (outcome.problem.empty())
            checkStateReopens();
        return outcome;
    }

private:
    Outcome fail (const std::string& problem)
    {
        // Keeps the first problem; what fails afterwards is often a consequence of it.
        if (outcome.problem.empty())
            outcome.problem = problem;
        return outcome;
    }

    void activate (Reader& reader)
    {
        const auto rate = kRates[reader.next() % std::size (kRates)];
        announced = kBlocks[reader.next() % std::size (kBlocks)];
        const bool wantMono = (reader.next() & 1) != 0;
        // Deactivation has to come before setMono, which does nothing on an active plug-in;
        // otherwise mono would no longer match the layout in use.
        plugin->deactivate();
        active = false;
        plugin->setMono (wantMono);
        mono = wantMono;
        active = plugin->activate (rate, announced);
        // NaN fails both comparisons and so counts as not renderable, like 0, 999 and 1e12. A CLAP
        // must agree in both directions: refusing 768000 is a problem just as accepting 999 is.
        const bool renderable = rate >= 1000.0 && rate <= 1.0e9;
        if (format == Format::clap && active != renderable)
            fail ("the CLAP " + std::string (active ? "activated" : "refused to activate") + " at " + juce::String (rate).toStdString() + " Hz");
    }

    void process (Reader& reader)
    {
        const int choice = reader.next() % 8;
        // Choices 4 and 5 go beyond the announced maximum, 3 stays just under it and gives 0
        // frames when 1 was announced. With 4096 announced, choice 5 gives 8192.
        const int frames = std::min (kLongestBlock, std::max (0, choice == 0 ? announced : choice == 1 ? 0
                                                                  : choice == 2                        ? 1
                                                                  : choice == 3                        ? announced - 1
                                                                  : choice == 4                        ? announced + 1
                                                                  : choice == 5                        ? 2 * announced
                                                                  : choice == 6                        ? 3
                                                                                                       : 100));
        const float level = kLevels[reader.next() % std::size (kLevels)];
        auto changes = pending;
        pending.clear();
        const int numChanges = reader.next() % 4;
        for (int i = 0; i < numChanges; ++i)
        {
            // Four operand bytes are read per change even when raw is not used, so the bytes that
            // follow keep their meaning whatever value was picked. The offset is one byte, so
            // changes fall within the first 256 frames; a call of no frames puts them at 0 and
            // avoids dividing by zero.
            const int parameter = reader.next() % kNumParameters;
            const auto index = reader.next();
            const auto raw = reader.next();
            const auto offset = reader.next();
            changes.push_back ({ parameter, valueFor (index, raw), frames > 0 ? (uint32_t) (offset % frames) : 0u });
        }

        const int numIn = mono ? 1 : 2;
        // At least one sample per channel, so the pointers passed on are real even for a call of 0
        // frames. The second channel exists in mono too and stays silent.
        input.assign (2, std::vector<float> ((size_t) std::max (1, frames)));
        // The running sample count carries the sine's phase across blocks. Channel 1 has twice the
        // frequency and another phase, so swapped or copied channels differ from the input.
        for (int ch = 0; ch < numIn; ++ch)
            for (int i = 0; i < frames; ++i)
                input[(size_t) ch][(size_t) i] = level * (float) std::sin (0.05 * (double) (sample + i) * (ch + 1) + ch);
        sample += frames;
        // The loudest level of the whole session, not of this block, because audio held in a delay
        // can come out after the input has gone quiet. At a peak of 0.5 the output may reach
        // 32.001; after nothing but silence, 0.001.
        peak = std::max (peak, level);

        // Zeroed so that a call the plug-in refuses reads as silence and not as values left from
        // the block before.
        output.assign (2, std::vector<float> ((size_t) std::max (1, frames), 0.0f));
        const float* ins[2];
        float* outs[2] { output[0].data(), output[1].data() };
        if (inPlace)
        {
            // The plug-in overwrites these buffers when working in place; input keeps the original
            // for the bypass comparison below.
            for (int ch = 0; ch < numIn; ++ch)
                std::copy (input[(size_t) ch].begin(), input[(size_t) ch].end(), output[(size_t) ch].begin());
            ins[0] = output[0].data();
            ins[1] = output[1].data();
        }
        else
        {
            ins[0] = input[0].data();
            ins[1] = input[1].data();
        }

        // Judged before the call and before bypass is updated. A block that carries any bypass
        // change is not compared, and neither is one where the state is unknown (-1).
        const bool bypassedThroughout = bypass == 1 && std::none_of (changes.begin(), changes.end(), [] (const Change& c) { return c.parameter == 0; });
        const auto allocationsBefore = Allocations::get().count();
        {
            Allocations::Counting counting;
            plugin->process (ins, numIn, outs, frames, changes);
        }
        const auto allocations = Allocations::get().count() - allocationsBefore;

        // The last finite value in time order is the one in force. A CLAP
        // that is not active refuses the call, its events included.
        if (format == Format::clap && ! active)
            changes.clear();
        auto inTimeOrder = changes;
        std::stable_sort (inTimeOrder.begin(), inTimeOrder.end(), [] (const Change& a, const Change& b) { return a.offset < b.offset; });
        // Values out of range still count, by the 0.5 threshold: 2.0 switches bypass on, -1.0 and
        // 1/3 switch it off. NaN and the infinities are expected to leave it as it was.
        for (const auto& c : inTimeOrder)
            if (c.parameter == 0 && std::isfinite (c.value))
                bypass = c.value >= 0.5 ? 1 : 0;

        // What any host relies on, after every call.
        const float bound = 64.0f * peak + 1.0e-3f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < frames; ++i)
            {
                const float x = output[(size_t) ch][(size_t) i];
                if (! std::isfinite (x) || std::abs (x) > bound)
                {
                    std::ostringstream text;
                    text << "output sample " << x << " (channel " << ch << ", frame " << i << " of " << frames
                         << ") is not finite or above " << bound;
                    fail (text.str());
                    return;
                }
                uint32_t bits;
                std::memcpy (&bits, &x, sizeof (bits));
                // An xor and a multiplication per sample, over its bit pattern. The multiplier is
                // odd, so no step loses information: a single differing sample always gives
                // another hash, and 0.0 and -0.0 count as different.
                outcome.hash = (outcome.hash ^ bits) * 1099511628211ull;
            }

        if (active && frames > 0 && bypassedThroughout)
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < frames; ++i)
                {
                    // With a mono input both output channels must equal input channel 0, since min
                    // (1, 0) is 0. The comparison is on bits, so even a changed sign of zero is a
                    // problem.
                    const float in = input[(size_t) std::min (ch, numIn - 1)][(size_t) i], out = output[(size_t) ch][(size_t) i];
                    if (std::memcmp (&in, &out, sizeof (float)) != 0)
                    {
                        std::ostringstream text;
                        text << "bypassed, channel " << ch << " frame " << i << " of " << frames << " is " << out
                             << ", not the input's " << in;
                        fail (text.str());
                        return;
                    }
                }

        if (active && allocations > 0)
            fail ("process allocated " + std::to_string (allocations) + " times");

        if (format == Format::clap)
            for (const auto v : static_cast<ClapPlugin&> (*plugin).sentValues())
                if (! std::isfinite (v) || v < 0.0 || v > 1.0)
                    fail ("the plug-in sent the host the value " + std::to_string (v));
    }

    void save()
    {
        if (auto state = plugin->save())
        {
            // The bytes, the values shown and the bypass state are taken at the same moment, as
            // load() later expects all three to belong together.
            saved = *state;
            savedValues = plugin->values();
            savedBypass = bypass;
        }
        else
            fail ("the state could not be saved");
    }

    void load (Reader& reader)
    {
        // Both operands are read whatever the case, so an 'L' takes two bytes even where the
        // second has no use.
        const auto which = reader.next() % 6;
        const auto where = reader.next();
        std::vector<unsigned char> blob;
        switch (which)
        {
            case 0: blob = saved; break;
            case 1: blob = defaultState (format == Format::clap ? Format::vst3 : Format::clap); break;
            case 2: blob = defaultState (format); break;
            case 3:
                blob = saved;
                // Flips one bit: with where = 10 and 100 bytes it is bit 2 of byte 10. The test
                // for empty avoids a modulo by zero.
                if (! blob.empty())
                    blob[where % blob.size()] ^= (unsigned char) (1u << (where % 8));
                break;
            case 4: break;
            default:
                blob = saved;
                blob.resize (blob.size() / 2);
                break;
        }

        const bool loaded = plugin->load (blob);
        // Only an untouched copy of the last save has to be accepted and restore its values. Any
        // other blob may be refused, and a refusal is taken to leave bypass as it was. With
        // nothing saved yet, case 0 loads an empty blob and falls under the same leniency.
        if (which == 0 && ! saved.empty())
        {
            if (! loaded)
                fail ("the plug-in refused its own saved state");
            else if (plugin->values() != savedValues)
                fail ("its own saved state restored other values:" + differences (savedValues, plugin->values()));
            bypass = savedBypass;
        }
        else if (loaded)
            bypass = -1; // the loaded state's bypass is its own
    }

    void hostSideSet (Reader& reader)
    {
        const int parameter = reader.next() % kNumParameters;
        const auto index = reader.next();
        const auto raw = reader.next();
        const auto value = valueFor (index, raw);
        plugin->hostSideSet (parameter, value);
        // For a CLAP the flush delivers the value to the plug-in itself, so the model can follow
        // it at once. A value that is not finite changes nothing in the model, yet the check below
        // still requires finite values afterwards.
        if (parameter == 0 && std::isfinite (value) && format == Format::clap)
            bypass = value >= 0.5 ? 1 : 0;
        else if (parameter == 0 && std::isfinite (value))
            bypass = -1; // a VST3 controller's value reaches the processor only through the host
        for (const auto v : plugin->values())
            if (! std::isfinite (v))
                fail ("after a host-side value, the plug-in reports " + std::to_string (v));
    }

    // A state the plug-in saves reopens in a fresh instance to the same
    // values, and that instance saves the same state again.
    void checkStateReopens()
    {
        const auto state = plugin->save();
        if (! state)
        {
            fail ("the state could not be saved at the end");
            return;
        }
        const auto values = plugin->values();
        // The fresh instance is never activated, so a state has to load and save completely
        // without a sample rate having been set.
        auto fresh = makePlugin (format);
        if (! fresh->load (*state))
        {
            fail ("a fresh instance refused the saved state");
            return;
        }
        if (fresh->values() != values)
        {
            fail ("a fresh instance reopened the state to other values:" + differences (values, fresh->values()));
            return;
        }
        // Comparing bytes as well as values also covers whatever the state holds beyond the listed
        // parameters.
        const auto again = fresh->save();
        if (! again || *again != *state)
            fail ("a fresh instance saves the reopened state differently");
    }

    static std::string differences (const std::vector<double>& before, const std::vector<double>& after)
    {
        std::ostringstream text;
        // 17 significant digits tell any two different doubles apart, so a mismatch in the last
        // bit does not print as two equal numbers.
        text.precision (17);
        for (size_t i = 0; i < before.size() && i < after.size(); ++i)
            if (before[i] != after[i])
                text << ' ' << kParameterIds[i] << ' ' << before[i] << " -> " << after[i];
        return text.str();
    }

    Format format;
    std::unique_ptr<Plugin> plugin;
    Outcome outcome;
    std::vector<Change> pending;
    std::vector<std::vector<float>> input, output;
    std::vector<unsigned char> saved;
    std::vector<double> savedValues;
    // Used by process calls that come before the first 'A'.
    int announced = 256;
    int bypass = 0; // 1 on, 0 off, -1 not known
    int savedBypass = 0;
    bool active = false, mono = false, inPlace = false;
    long sample = 0;
    float peak = 0.0f;
};

// The whole verdict on one input: the session, played twice on fresh
// instances, keeps every property and gives the same bits both times.
inline std::string check (const uint8_t* data, size_t size)
{
    // The format is taken from data[0], so an empty input has to leave before that.
    if (size == 0)
        return {};
    // The letters need their own tests because their lowest bits say the opposite: 'c' is 99, odd,
    // and 'v' is 118, even. Among other bytes 'a' (97) gives VST3 and 'x' (120) gives CLAP.
    const auto format = data[0] == 'c' ? Format::clap : data[0] == 'v' ? Format::vst3
        : (data[0] & 1) != 0                                           ? Format::vst3
                                                                       : Format::clap;
    const char* name = format == Format::clap ? "CLAP: " : "VST3: ";
    // The session is a temporary, so its plug-in instance is gone before the replay makes its own.
    // State that leaks between instances through the module can then show up as a different hash.
    const auto first = Session (format).run (Reader (data + 1, size - 1));
    if (! first.problem.empty())
        return name + first.problem;
    const auto second = Session (format).run (Reader (data + 1, size - 1));
    if (! second.problem.empty())
        return name + std::string ("replayed: ") + second.problem;
    if (first.hash != second.hash)
        return name + std::string ("the same session replayed gave other output");
    return {};
}
} // namespace hostsession
