/*
 * Drives a CLAP plug-in from C++ by wrapping the C structs of the CLAP interface in small classes.
 * A Library yields the factory, an Instance uses it to create a plug-in bound to a Host, and the
 * plug-in calls back through the tables that Host fills in. The callbacks are captureless lambdas,
 * so each finds its object through a pointer stored in the struct (ctx or host_data). That pointer
 * ties a struct to one address. Host must outlive its Instance, and timers, descriptors and
 * main-thread callbacks run only while runEventLoop is being called.
 */
#pragma once

// A small CLAP host on the CLAP headers alone: loads a .clap with dlopen,
// creates its plug-in and offers the host extensions a plug-in asks for
// (timers, file descriptors, the GUI's resize requests, parameter flushes,
// state and latency notices). The tests drive it on their own thread, which
// is the host's main thread and, while processing, its audio thread.

#include <clap/clap.h>

#include <dlfcn.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace claphost
{
//==============================================================================
// The loaded module, initialised once and kept for the whole process, as a
// host keeps a scanned plug-in loaded.
class Library
{
public:
    explicit Library (const std::string& path)
    {
        // RTLD_NOW makes an unresolved symbol fail here rather than at some later call, and
        // RTLD_LOCAL keeps the module's symbols from serving libraries loaded afterwards.
        handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            throw std::runtime_error (std::string ("dlopen: ") + dlerror());
        // clap_entry is a data symbol, a struct of function pointers, so the address dlsym returns
        // is used directly as the entry.
        entry = static_cast<const clap_plugin_entry_t*> (dlsym (handle, "clap_entry"));
        if (entry == nullptr)
            throw std::runtime_error ("no clap_entry in " + path);
        // The version test comes first, so init is not called on an entry with an incompatible
        // layout; the factory may be asked for only after init has succeeded.
        if (! clap_version_is_compatible (entry->clap_version) || ! entry->init (path.c_str()))
            throw std::runtime_error ("clap_entry refused to initialise");
        factory = static_cast<const clap_plugin_factory_t*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID));
    }

    Library (const Library&) = delete;
    Library& operator= (const Library&) = delete;

    void* handle = nullptr;
    const clap_plugin_entry_t* entry = nullptr;
    const clap_plugin_factory_t* factory = nullptr;
};

//==============================================================================
// Parameter events for one process or flush call, in time order.
class InputEvents
{
public:
    // The two callbacks present the vector as the C list a plug-in reads by index.
    InputEvents()
    {
        list.ctx = this;
        list.size = [] (const clap_input_events_t* l) { return (uint32_t) self (l).events.size(); };
        list.get = [] (const clap_input_events_t* l, uint32_t index) -> const clap_event_header_t* {
            // The header is the first member of the event, so the plug-in can cast this pointer
            // back to the full type. It points into the vector and holds only until the next
            // addValue or clear. An index past the end gives null.
            const auto& all = self (l).events;
            return index < all.size() ? &all[index].header : nullptr;
        };
    }

    // A copy would carry a list whose ctx still points at the first object.
    InputEvents (const InputEvents&) = delete;
    InputEvents& operator= (const InputEvents&) = delete;

    // Adds one parameter change at frame `time` of the block. Calls may come in any order of time,
    // since the event is inserted at its sorted place.
    void addValue (uint32_t time, clap_id id, void* cookie, double value)
    {
        clap_event_param_value_t event {};
        event.header.size = sizeof (event);
        event.header.time = time;
        event.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
        event.header.type = CLAP_EVENT_PARAM_VALUE;
        event.param_id = id;
        event.cookie = cookie;
        // In CLAP, -1 is the wildcard for note, port, channel and key, so the value addresses the
        // parameter as a whole and not a single voice.
        event.note_id = -1;
        event.port_index = -1;
        event.channel = -1;
        event.key = -1;
        event.value = value;
        // After the events of the same time, without allocating once the list has grown.
        const auto at = std::upper_bound (events.begin(), events.end(), time,
                                          [] (uint32_t t, const clap_event_param_value_t& e) { return t < e.header.time; });
        // With events at times 0, 5, 5 and 9, a new one at 5 goes to index 3, behind both existing
        // 5s, so equal times keep the order in which they were added.
        events.insert (at, event);
    }

    // The vector keeps its capacity, so a list reused from block to block stops allocating once it
    // has reached its largest size.
    void clear() { events.clear(); }

    clap_input_events_t list {};

private:
    static InputEvents& self (const clap_input_events_t* l) { return *static_cast<InputEvents*> (l->ctx); }
    std::vector<clap_event_param_value_t> events;
};

// Collects what the plug-in sends back (parameter values and gestures).
class OutputEvents
{
public:
    OutputEvents()
    {
        list.ctx = this;
        // The event may be gone once this call returns, so its bytes are copied out. header.size
        // covers the whole event, header included, which lets events of differing types and
        // lengths share one container.
        list.try_push = [] (const clap_output_events_t* l, const clap_event_header_t* event) {
            auto& into = static_cast<OutputEvents*> (l->ctx)->received;
            into.emplace_back (reinterpret_cast<const unsigned char*> (event),
                               reinterpret_cast<const unsigned char*> (event) + event->size);
            return true;
        };
    }

    OutputEvents (const OutputEvents&) = delete;
    OutputEvents& operator= (const OutputEvents&) = delete;

    // Picks the parameter values out of everything received, in the order they were pushed;
    // gestures and other events stay in `received`.
    std::vector<clap_event_param_value_t> values() const
    {
        std::vector<clap_event_param_value_t> found;
        for (const auto& bytes : received)
        {
            clap_event_header_t header;
            // Copied with memcpy because a byte vector holds no event object that could be read
            // through a cast pointer.
            std::memcpy (&header, bytes.data(), sizeof (header));
            // The space is tested along with the type, as type numbers have meaning only within
            // their own event space. The size test keeps the second memcpy inside the stored
            // bytes.
            if (header.space_id == CLAP_CORE_EVENT_SPACE_ID && header.type == CLAP_EVENT_PARAM_VALUE
                && bytes.size() >= sizeof (clap_event_param_value_t))
            {
                clap_event_param_value_t value;
                std::memcpy (&value, bytes.data(), sizeof (value));
                found.push_back (value);
            }
        }
        return found;
    }

    clap_output_events_t list {};
    std::vector<std::vector<unsigned char>> received;
};

//==============================================================================
// A state stream over memory. Reads hand out at most `chunk` bytes at a time
// (as a host reading a file may), and `failAfter` bytes end in a read error.
class OutStream
{
public:
    OutStream()
    {
        stream.ctx = this;
        // Takes the whole buffer in one call and reports it all as written, so a plug-in never
        // sees a short write here.
        stream.write = [] (const clap_ostream_t* s, const void* buffer, uint64_t size) -> int64_t {
            auto& into = static_cast<OutStream*> (s->ctx)->bytes;
            const auto* first = static_cast<const unsigned char*> (buffer);
            into.insert (into.end(), first, first + size);
            return (int64_t) size;
        };
    }

    clap_ostream_t stream {};
    std::vector<unsigned char> bytes;
};

class InStream
{
public:
    explicit InStream (std::vector<unsigned char> data, size_t chunkSize = 1 << 20, size_t failAfterBytes = SIZE_MAX)
        : bytes (std::move (data)), chunk (chunkSize), failAfter (failAfterBytes)
    {
        stream.ctx = this;
        // Ten bytes with a chunk of 4 are read as 4, 4, 2 and then 0, which is the end of the
        // stream. With failAfter at 6 the reads give 4, 2 and then -1.
        stream.read = [] (const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t {
            auto& self = *static_cast<InStream*> (s->ctx);
            if (self.position >= self.failAfter)
                return -1;
            // The smallest of four limits: what was asked for, the chunk, what is left, and what
            // may still be read before the failure. Because position advances by n alone, it
            // passes neither the end nor failAfter, and the subtractions cannot wrap.
            const size_t n = std::min ({ (size_t) size, self.chunk, self.bytes.size() - self.position, self.failAfter - self.position });
            if (n > 0) // an empty stream has no data pointer to copy from
                std::memcpy (buffer, self.bytes.data() + self.position, n);
            self.position += n;
            return (int64_t) n;
        };
    }

    clap_istream_t stream {};

private:
    std::vector<unsigned char> bytes;
    // failAfter defaults to SIZE_MAX, which the position does not reach, so reading then ends with
    // 0 and not with an error.
    size_t chunk, failAfter, position = 0;
};

//==============================================================================
// The host side of one plug-in instance.
class Host
{
public:
    // Fills every callback table before a plug-in can see the host. Most requests are only counted
    // or accepted, so a test can check that they were made.
    Host()
    {
        host.clap_version = CLAP_VERSION;
        host.host_data = this;
        host.name = "VO Zuvozez test host";
        host.vendor = "Tollervane";
        host.url = "";
        host.version = "1.0.0";
        host.get_extension = [] (const clap_host_t* h, const char* id) { return self (h).extension (id); };
        // Counts the request without restarting anything; a test that wants a restart has to
        // deactivate and activate the instance itself.
        host.request_restart = [] (const clap_host_t* h) { ++self (h).restartRequests; };
        host.request_process = [] (const clap_host_t*) {};
        // Only sets a flag, as the request may come from another thread; runEventLoop makes the
        // actual call.
        host.request_callback = [] (const clap_host_t* h) { self (h).callbackRequested = true; };

        timers.register_timer = [] (const clap_host_t* h, uint32_t periodMs, clap_id* id) {
            auto& s = self (h);
            *id = s.nextTimerId++;
            // A period of 0 becomes 1 ms. Otherwise the timer would be due on every pass and the
            // event loop would spin without waiting.
            s.timerPeriods[*id] = std::chrono::milliseconds (std::max<uint32_t> (periodMs, 1));
            s.timerDue[*id] = std::chrono::steady_clock::now() + s.timerPeriods[*id];
            return true;
        };
        timers.unregister_timer = [] (const clap_host_t* h, clap_id id) {
            auto& s = self (h);
            // Both maps lose the id together, and the result is true only for an id that was
            // registered.
            s.timerDue.erase (id);
            return s.timerPeriods.erase (id) == 1;
        };

        fds.register_fd = [] (const clap_host_t* h, int fd, clap_posix_fd_flags_t flags) {
            self (h).fdFlags[fd] = flags;
            return true;
        };
        fds.modify_fd = [] (const clap_host_t* h, int fd, clap_posix_fd_flags_t flags) {
            auto& s = self (h);
            // Changing flags needs an earlier registration; without this test the assignment below
            // would quietly add the descriptor.
            if (s.fdFlags.count (fd) == 0)
                return false;
            s.fdFlags[fd] = flags;
            return true;
        };
        fds.unregister_fd = [] (const clap_host_t* h, int fd) { return self (h).fdFlags.erase (fd) == 1; };

        gui.resize_hints_changed = [] (const clap_host_t*) {};
        gui.request_resize = [] (const clap_host_t* h, uint32_t width, uint32_t height) {
            auto& s = self (h);
            // Recorded before the handler runs, so a request the handler turns down still appears
            // in the list. Without a handler every request is accepted.
            s.resizeRequests.emplace_back (width, height);
            return s.onResizeRequest ? s.onResizeRequest (width, height) : true;
        };
        gui.request_show = [] (const clap_host_t*) { return true; };
        gui.request_hide = [] (const clap_host_t*) { return true; };
        gui.closed = [] (const clap_host_t*, bool) {};

        params.rescan = [] (const clap_host_t*, clap_param_rescan_flags) {};
        params.clear = [] (const clap_host_t*, clap_id, clap_param_clear_flags) {};
        params.request_flush = [] (const clap_host_t* h) { ++self (h).flushRequests; };

        state.mark_dirty = [] (const clap_host_t* h) { ++self (h).dirtyMarks; };
        latency.changed = [] (const clap_host_t* h) { ++self (h).latencyChanges; };
        tail.changed = [] (const clap_host_t*) {};
        audioPorts.is_rescan_flag_supported = [] (const clap_host_t*, uint32_t) { return true; };
        audioPorts.rescan = [] (const clap_host_t*, uint32_t) {};
    }

    // The plug-in holds pointers to this object's members, and host_data points back at it, so it
    // must stay where it was built.
    Host (const Host&) = delete;
    Host& operator= (const Host&) = delete;

    // Runs the plug-in's timers, file descriptors and main-thread callbacks
    // for `duration`, as a host's event loop does.
    void runEventLoop (const clap_plugin_t* plugin, std::chrono::milliseconds duration)
    {
        const auto* timerExt = static_cast<const clap_plugin_timer_support_t*> (plugin->get_extension (plugin, CLAP_EXT_TIMER_SUPPORT));
        const auto* fdExt = static_cast<const clap_plugin_posix_fd_support_t*> (plugin->get_extension (plugin, CLAP_EXT_POSIX_FD_SUPPORT));
        const auto end = std::chrono::steady_clock::now() + duration;

        for (;;)
        {
            // Callbacks and timers come before the time check, so even a duration of 0 gives them
            // one pass; descriptors are polled only if time remains.
            auto now = std::chrono::steady_clock::now();
            // The flag is cleared before the call, so a request made inside on_main_thread
            // survives for the next pass.
            if (callbackRequested.exchange (false))
                plugin->on_main_thread (plugin);

            // Loops over a copy, because on_timer may register or unregister timers and so change
            // the map. The timerPeriods test skips a timer that an earlier callback in this pass
            // has removed.
            for (auto& [id, due] : std::map<clap_id, std::chrono::steady_clock::time_point> (timerDue))
                if (due <= now && timerExt != nullptr && timerPeriods.count (id) != 0)
                {
                    // Set before the call: if on_timer unregisters its own timer, a later
                    // assignment would put the entry back. Counting from now drops missed ticks,
                    // so a 10 ms timer that is 35 ms late fires once, not three times.
                    timerDue[id] = now + timerPeriods[id];
                    timerExt->on_timer (plugin, id);
                }

            // Read again because the callbacks above may have taken a while.
            now = std::chrono::steady_clock::now();
            if (now >= end)
                return;

            // Sleeps until the earliest timer or the end. With 600 ms left and a timer due in 16
            // ms, poll waits at most 16 ms.
            auto wake = end;
            for (const auto& [id, due] : timerDue)
                wake = std::min (wake, due);

            // Rebuilt on each pass, as callbacks may have changed the registrations. For the same
            // reason fdFlags is checked again before each on_fd: an earlier callback may have
            // unregistered a descriptor that poll reported.
            std::vector<pollfd> polled;
            for (const auto& [fd, flags] : fdFlags)
                polled.push_back ({ fd, (short) (((flags & CLAP_POSIX_FD_READ) != 0 ? POLLIN : 0) | ((flags & CLAP_POSIX_FD_WRITE) != 0 ? POLLOUT : 0)), 0 });

            // The cast drops fractions, so a wait of 0.6 ms becomes 0 and the loop goes round
            // again instead of sleeping past the due time.
            const auto waitMs = std::chrono::duration_cast<std::chrono::milliseconds> (wake - now).count();
            // clang-format off
            if (poll (polled.data(), polled.size(), (int) std::max<long long> (0, waitMs)) > 0)
                for (const auto& p : polled)
                    if (p.revents != 0 && fdExt != nullptr && fdFlags.count (p.fd) != 0)
                        fdExt->on_fd (plugin, p.fd, ((p.revents & POLLIN) != 0 ? (clap_posix_fd_flags_t) CLAP_POSIX_FD_READ : 0u)
                                                        | ((p.revents & POLLOUT) != 0 ? (clap_posix_fd_flags_t) CLAP_POSIX_FD_WRITE : 0u)
                                                        | ((p.revents & (POLLERR | POLLHUP)) != 0 ? (clap_posix_fd_flags_t) CLAP_POSIX_FD_ERROR : 0u));
            // clang-format on
        }
    }

    clap_host_t host {};

    // Optional hook that carries out a resize; its result is the answer the plug-in gets.
    std::function<bool (uint32_t, uint32_t)> onResizeRequest;
    std::vector<std::pair<uint32_t, uint32_t>> resizeRequests;
    int restartRequests = 0, flushRequests = 0, dirtyMarks = 0, latencyChanges = 0;
    // Atomic because CLAP lets a plug-in call request_callback from any thread.
    std::atomic<bool> callbackRequested { false };

    // Holds the registered timers; timerDue has the same ids with the time of their next call.
    std::map<clap_id, std::chrono::milliseconds> timerPeriods;
    std::map<int, clap_posix_fd_flags_t> fdFlags;

    // Host extensions this host does not offer (every one is optional).
    std::set<std::string> withheldExtensions;

private:
    static Host& self (const clap_host_t* h) { return *static_cast<Host*> (h->host_data); }

    const void* extension (const char* id) const
    {
        // Keyed by std::string so that ids are compared by their text; the plug-in's own copy of a
        // literal has a different address.
        const std::map<std::string, const void*> offered {
            { CLAP_EXT_TIMER_SUPPORT, &timers },
            { CLAP_EXT_POSIX_FD_SUPPORT, &fds },
            { CLAP_EXT_GUI, &gui },
            { CLAP_EXT_PARAMS, &params },
            { CLAP_EXT_STATE, &state },
            { CLAP_EXT_LATENCY, &latency },
            { CLAP_EXT_TAIL, &tail },
            { CLAP_EXT_AUDIO_PORTS, &audioPorts },
        };
        const auto found = offered.find (id);
        // An unknown id and a withheld one look the same to the plug-in: null, meaning the host
        // lacks the extension.
        if (found == offered.end() || withheldExtensions.count (id) != 0)
            return nullptr;
        return found->second;
    }

    clap_host_timer_support_t timers {};
    clap_host_posix_fd_support_t fds {};
    clap_host_gui_t gui {};
    clap_host_params_t params {};
    clap_host_state_t state {};
    clap_host_latency_t latency {};
    clap_host_tail_t tail {};
    clap_host_audio_ports_t audioPorts {};
    clap_id nextTimerId = 1;
    std::map<clap_id, std::chrono::steady_clock::time_point> timerDue;
};

//==============================================================================
// One plug-in instance, created and initialised; destroyed with its owner.
class Instance
{
public:
    // Where the factory is called: create_plugin is [thread-safe], so a host
    // may create on a worker thread; init and everything after run here.
    enum class CreatedOn
    {
        thisThread,
        anotherThread
    };

    // Throws if creation or init fails, so a constructed Instance always has an initialised
    // plug-in.
    Instance (const Library& library, Host& hostToUse, const char* id, CreatedOn createdOn = CreatedOn::thisThread)
        : host (hostToUse)
    {
        // join returns only after the worker has stored the pointer, so reading `plugin` below is
        // no race.
        if (createdOn == CreatedOn::anotherThread)
            std::thread ([&] { plugin = library.factory->create_plugin (library.factory, &host.host, id); }).join();
        else
            plugin = library.factory->create_plugin (library.factory, &host.host, id);
        if (plugin == nullptr)
            throw std::runtime_error (std::string ("the factory made no plug-in for ") + id);
        if (! plugin->init (plugin))
        {
            // The destructor does not run when a constructor throws, so the plug-in has to be
            // destroyed here.
            plugin->destroy (plugin);
            throw std::runtime_error ("the plug-in did not initialise");
        }
    }

    ~Instance()
    {
        // CLAP fixes this order: processing stops before deactivation, and deactivation comes
        // before destroy. The flags skip steps that were never entered or that deactivate() has
        // already undone.
        if (processing)
            plugin->stop_processing (plugin);
        if (active)
            plugin->deactivate (plugin);
        plugin->destroy (plugin);
    }

    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    template <typename Extension>
    const Extension* extension (const char* id) const
    {
        return static_cast<const Extension*> (plugin->get_extension (plugin, id));
    }

    bool activate (double sampleRate, uint32_t maxFrames)
    {
        // Blocks may then hold from 1 to maxFrames frames, which is the range for `frames` in
        // process().
        active = plugin->activate (plugin, sampleRate, 1, maxFrames);
        if (active)
            processing = plugin->start_processing (plugin);
        // True only if both steps worked. If just the start fails, `active` stays set, so the
        // plug-in is still deactivated later.
        return active && processing;
    }

    void deactivate()
    {
        if (processing)
            plugin->stop_processing (plugin);
        if (active)
            plugin->deactivate (plugin);
        // Cleared so that a second call, or the destructor, does not repeat the steps.
        active = processing = false;
    }

    // Runs one block: `inputs` channels in, two channels out, with `events`.
    clap_process_status process (std::vector<float*>& inputs, std::vector<float*>& outputs, uint32_t frames,
                                 const InputEvents& events, OutputEvents& out, int64_t steadyTime)
    {
        // One input and one output port, each with as many channels as its vector has pointers.
        // The samples are not copied: the plug-in works on the caller's buffers, which need room
        // for `frames` samples per channel.
        clap_audio_buffer_t in {};
        in.data32 = inputs.data();
        in.channel_count = (uint32_t) inputs.size();
        clap_audio_buffer_t outBuffer {};
        outBuffer.data32 = outputs.data();
        outBuffer.channel_count = (uint32_t) outputs.size();

        clap_process_t call {};
        // The running sample position of the block's start; with blocks of 256 frames a caller
        // passes 0, 256, 512 and so on.
        call.steady_time = steadyTime;
        call.frames_count = frames;
        call.audio_inputs = &in;
        call.audio_inputs_count = 1;
        call.audio_outputs = &outBuffer;
        call.audio_outputs_count = 1;
        call.in_events = &events.list;
        call.out_events = &out.list;
        return plugin->process (plugin, &call);
    }

    // Held by reference, and its clap_host_t was given to the plug-in, so the Host has to be
    // destroyed after this object.
    Host& host;
    const clap_plugin_t* plugin = nullptr;
    bool active = false, processing = false;
};
} // namespace claphost
