#pragma once

// A small VST3 host of our own that drives the built plug-in straight through
// the VST3 interfaces, so that tests can make the calls a careless host makes
// (blocks longer than announced, odd rates, processing while inactive, ...),
// which JUCE's own hosting never would. It provides the Linux run loop, so the
// plug-in's messages and timers run on this thread when the test pumps them.
// It needs only the VST3 SDK's interfaces, so it also builds for other
// processors without JUCE (tests/hosting/HostedRender.cpp).

// The SDK's headers are not held to our warnings.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wextra-semi"
#pragma GCC diagnostic ignored "-Wfloat-equal"
#pragma GCC diagnostic ignored "-Wcast-align"
#pragma GCC diagnostic ignored "-Wzero-as-null-pointer-constant"
#pragma GCC diagnostic ignored "-Wold-style-cast"
#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/base/smartpointer.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstunits.h>
#pragma GCC diagnostic pop

#include <dlfcn.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace vst3host
{
using namespace Steinberg;

//==============================================================================
// The host context: the host's name and the Linux run loop. It lives as long
// as the program, so it counts no references.
class HostContext final : public Vst::IHostApplication,
                          public Linux::IRunLoop
{
public:
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (iid, FUnknown::iid) || FUnknownPrivate::iidEqual (iid, Vst::IHostApplication::iid))
            *obj = static_cast<Vst::IHostApplication*> (this);
        else if (FUnknownPrivate::iidEqual (iid, Linux::IRunLoop::iid))
            *obj = static_cast<Linux::IRunLoop*> (this);
        else
        {
            *obj = nullptr;
            return kNoInterface;
        }
        return kResultOk;
    }

    uint32 PLUGIN_API addRef() override { return 1000; }
    uint32 PLUGIN_API release() override { return 1000; }

    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        const char16_t text[] = u"vx test host";
        std::memcpy (name, text, sizeof (text));
        return kResultOk;
    }

    tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
    {
        *obj = nullptr;
        return kResultFalse;
    }

    tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        if (handler == nullptr)
            return kInvalidArgument;
        handlers.push_back ({ handler, fd });
        return kResultTrue;
    }

    tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override
    {
        handlers.erase (std::remove_if (handlers.begin(), handlers.end(), [handler] (const auto& h) { return h.first == handler; }),
                        handlers.end());
        return kResultTrue;
    }

    tresult PLUGIN_API registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override
    {
        if (handler == nullptr)
            return kInvalidArgument;
        timers.push_back ({ handler, (double) std::max<Linux::TimerInterval> (1, milliseconds), nowMs() });
        return kResultTrue;
    }

    tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler* handler) override
    {
        timers.erase (std::remove_if (timers.begin(), timers.end(), [handler] (const auto& t) { return t.handler == handler; }),
                      timers.end());
        return kResultTrue;
    }

    // Runs the plug-in's side of the run loop on this thread for about the given time.
    void pump (int milliseconds)
    {
        const auto end = nowMs() + milliseconds;
        do
        {
            std::vector<pollfd> fds;
            for (const auto& h : handlers)
                fds.push_back ({ h.second, POLLIN, 0 });

            ::poll (fds.data(), (nfds_t) fds.size(), 2);

            for (const auto& fd : fds)
            {
                if ((fd.revents & POLLIN) == 0)
                    continue;
                // A callback may change the list: look the handler up again.
                const auto found = std::find_if (handlers.begin(), handlers.end(), [&fd] (const auto& h) { return h.second == fd.fd; });
                if (found != handlers.end())
                    found->first->onFDIsSet (fd.fd);
            }

            const auto now = nowMs();
            for (size_t i = 0; i < timers.size(); ++i)
            {
                if (now - timers[i].last < timers[i].interval)
                    continue;
                timers[i].last = now;
                timers[i].handler->onTimer();
            }
        } while (nowMs() < end);
    }

    static HostContext& get()
    {
        static HostContext context;
        return context;
    }

private:
    static double nowMs()
    {
        return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    struct Timer
    {
        Linux::ITimerHandler* handler;
        double interval, last;
    };

    std::vector<std::pair<Linux::IEventHandler*, Linux::FileDescriptor>> handlers;
    std::vector<Timer> timers;
};

//==============================================================================
// The plug-in module, loaded once for the program and never unloaded (the
// plug-in's JUCE keeps threads of its own).
class Module
{
public:
    static Module& get (const char* binaryPath)
    {
        static Module module (binaryPath);
        return module;
    }

    IPluginFactory* factory() const { return pluginFactory.get(); }

private:
    explicit Module (const char* binaryPath)
    {
        handle = ::dlopen (binaryPath, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return;

        using Entry = bool (*) (void*);
        using GetFactory = IPluginFactory*(PLUGIN_API*) ();
        if (auto entry = reinterpret_cast<Entry> (::dlsym (handle, "ModuleEntry")))
            entry (handle);
        if (auto getFactory = reinterpret_cast<GetFactory> (::dlsym (handle, "GetPluginFactory")))
            pluginFactory = owned (getFactory());

        if (FUnknownPtr<IPluginFactory3> factory3 { pluginFactory })
            factory3->setHostContext (static_cast<Vst::IHostApplication*> (&HostContext::get()));
    }

    void* handle = nullptr;
    IPtr<IPluginFactory> pluginFactory;
};

//==============================================================================
// One parameter change for one process call, as a host sends automation: a
// single queue with one point at the block's start, any value at all. It
// lives on the caller's stack for the call, so it counts no references.
class OneParameterChange final : public Vst::IParameterChanges,
                                 public Vst::IParamValueQueue
{
public:
    OneParameterChange (Vst::ParamID id, Vst::ParamValue value) : paramId (id), paramValue (value) {}

    int32 PLUGIN_API getParameterCount() override { return 1; }
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override { return index == 0 ? this : nullptr; }
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID&, int32&) override { return nullptr; }

    Vst::ParamID PLUGIN_API getParameterId() override { return paramId; }
    int32 PLUGIN_API getPointCount() override { return 1; }
    tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value) override
    {
        if (index != 0)
            return kInvalidArgument;
        sampleOffset = 0;
        value = paramValue;
        return kResultOk;
    }
    tresult PLUGIN_API addPoint (int32, Vst::ParamValue, int32&) override { return kResultFalse; }

    tresult PLUGIN_API queryInterface (const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

private:
    Vst::ParamID paramId;
    Vst::ParamValue paramValue;
};

// Several parameters' changes for one block, each one point at the block's
// start: what a host sends when its automation moves them all.
class BlockStartChanges final : public Vst::IParameterChanges
{
public:
    void add (Vst::ParamID id, Vst::ParamValue value) { queues.emplace_back (id, value); }

    int32 PLUGIN_API getParameterCount() override { return (int32) queues.size(); }
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return index >= 0 && index < (int32) queues.size() ? &queues[(size_t) index] : nullptr;
    }
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID&, int32&) override { return nullptr; }

    tresult PLUGIN_API queryInterface (const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

private:
    std::vector<OneParameterChange> queues;
};

//==============================================================================
// One instance: its component (with its audio processor) and its controller,
// initialised and connected as a host does. Torn down in the reverse order
// unless a test releases parts itself.
class Instance
{
public:
    explicit Instance (const char* binaryPath)
    {
        auto* factory = Module::get (binaryPath).factory();
        if (factory == nullptr)
            return;

        for (int32 i = 0; i < factory->countClasses(); ++i)
        {
            PClassInfo info;
            if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
            {
                Vst::IComponent* created = nullptr;
                factory->createInstance (info.cid, Vst::IComponent::iid, reinterpret_cast<void**> (&created));
                component = owned (created);
                break;
            }
        }

        if (component == nullptr || component->initialize (static_cast<Vst::IHostApplication*> (&HostContext::get())) != kResultOk)
        {
            component = nullptr;
            return;
        }

        processor = FUnknownPtr<Vst::IAudioProcessor> (component);

        TUID controllerId {};
        if (component->getControllerClassId (controllerId) == kResultOk)
        {
            Vst::IEditController* created = nullptr;
            factory->createInstance (controllerId, Vst::IEditController::iid, reinterpret_cast<void**> (&created));
            controller = owned (created);
        }

        if (controller != nullptr)
        {
            controller->initialize (static_cast<Vst::IHostApplication*> (&HostContext::get()));
            componentPoint = FUnknownPtr<Vst::IConnectionPoint> (component);
            controllerPoint = FUnknownPtr<Vst::IConnectionPoint> (controller);
            if (componentPoint != nullptr && controllerPoint != nullptr)
            {
                componentPoint->connect (controllerPoint);
                controllerPoint->connect (componentPoint);
            }
        }
    }

    ~Instance()
    {
        releaseController();
        releaseComponent();
    }

    bool isValid() const { return component != nullptr && processor != nullptr; }

    // What a host does to remove the plug-in: disconnect, terminate, release.
    void releaseComponent()
    {
        if (componentPoint != nullptr && controllerPoint != nullptr)
            componentPoint->disconnect (controllerPoint);
        componentPoint = nullptr;
        processor = nullptr;
        if (component != nullptr)
            component->terminate();
        component = nullptr;
    }

    void releaseController()
    {
        if (componentPoint != nullptr && controllerPoint != nullptr)
            controllerPoint->disconnect (componentPoint);
        controllerPoint = nullptr;
        if (controller != nullptr)
            controller->terminate();
        controller = nullptr;
    }

    tresult setup (double sampleRate, int32 maxBlock)
    {
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maxBlock, sampleRate };
        return processor->setupProcessing (setup);
    }

    // Stereo in and out, the buses active, processing on: a host's usual start.
    void start (double sampleRate, int32 maxBlock)
    {
        setup (sampleRate, maxBlock);
        component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
        component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
        component->setActive (true);
        processor->setProcessing (true);
    }

    void stop()
    {
        processor->setProcessing (false);
        component->setActive (false);
    }

    // One process call over `numSamples` frames of the given channel pointers,
    // with the host's parameter changes for the block, if any.
    tresult process (std::vector<float*> inputs, std::vector<float*> outputs, int32 numSamples,
                     Vst::IParameterChanges* parameterChanges = nullptr)
    {
        Vst::AudioBusBuffers in, out;
        in.numChannels = (int32) inputs.size();
        in.channelBuffers32 = inputs.data();
        out.numChannels = (int32) outputs.size();
        out.channelBuffers32 = outputs.data();

        Vst::ProcessData data;
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = numSamples;
        data.numInputs = inputs.empty() ? 0 : 1;
        data.numOutputs = outputs.empty() ? 0 : 1;
        data.inputs = inputs.empty() ? nullptr : &in;
        data.outputs = outputs.empty() ? nullptr : &out;
        data.inputParameterChanges = parameterChanges;
        return processor->process (data);
    }

    IPtr<Vst::IComponent> component;
    IPtr<Vst::IAudioProcessor> processor;
    IPtr<Vst::IEditController> controller;

private:
    IPtr<Vst::IConnectionPoint> componentPoint, controllerPoint;
};

} // namespace vst3host
