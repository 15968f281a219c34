/*
 * Lists the server's outputs, inputs and default devices over a connection made for this one call.
 * Three requests go out together, and their callbacks fill one shared state on the loop thread
 * while the caller waits for the count of open requests to reach zero. The results are copied to
 * the caller only when the whole listing has succeeded, with outputs ahead of inputs whatever
 * order the replies came in.
 */
#include <pulse/pulseaudio.h>

#include "platform/audio/backend/audio_module.h"
#include "platform/audio/backend/pulse_connection.h"

namespace plat::audio {

namespace {

// Sits on the caller's stack and is reached by the callbacks through their user pointer. The loop
// lock protects it, as callbacks run with that lock held.
struct ListState {
    pa_threaded_mainloop* loop = nullptr;
    std::vector<AudioEndpoint> outputs;
    std::vector<AudioEndpoint> inputs;
    AudioDefaults defaults;
    int pending = 0;
};

void OnSink(pa_context*, const pa_sink_info* info, int eol, void* user) {
    auto* state = static_cast<ListState*>(user);
    // The callback runs once per device and then once more with a nonzero eol, which carries no
    // device and closes the request.
    if (eol != 0) {
        --state->pending;
        pa_threaded_mainloop_signal(state->loop, 0);
        return;
    }
    AudioEndpoint endpoint;
    endpoint.kind = AudioEndpoint::Kind::Output;
    endpoint.name = info->name ? info->name : "";
    endpoint.description = EndpointDescription(info->description, info->name);
    endpoint.monitorSource = info->monitor_source_name ? info->monitor_source_name : "";
    state->outputs.push_back(std::move(endpoint));
}

void OnSource(pa_context*, const pa_source_info* info, int eol, void* user) {
    auto* state = static_cast<ListState*>(user);
    if (eol != 0) {
        --state->pending;
        pa_threaded_mainloop_signal(state->loop, 0);
        return;
    }
    AudioEndpoint endpoint;
    endpoint.kind = AudioEndpoint::Kind::Input;
    endpoint.name = info->name ? info->name : "";
    endpoint.description = EndpointDescription(info->description, info->name);
    // The library gives an invalid index here for a source that is not the monitor of a sink.
    endpoint.isMonitor = info->monitor_of_sink != PA_INVALID_INDEX;
    state->inputs.push_back(std::move(endpoint));
}

void OnServer(pa_context*, const pa_server_info* info, void* user) {
    auto* state = static_cast<ListState*>(user);
    // The info is null when the request failed. The count still goes down below, or the caller
    // would wait until its timeout.
    if (info != nullptr) {
        state->defaults.defaultInput = info->default_source_name ? info->default_source_name : "";
        state->defaults.defaultOutput = info->default_sink_name ? info->default_sink_name : "";
    }
    --state->pending;
    pa_threaded_mainloop_signal(state->loop, 0);
}

}  // namespace

bool ListPulseEndpoints(std::vector<AudioEndpoint>* out, AudioDefaults* defaults, std::string* error,
                        int timeoutMs, int* errorCode, bool* connected) {
    PulseConnection connection;
    // Lets the caller tell an unreachable server (false) from one that was reached but did not
    // finish its lists (true).
    if (connected != nullptr) *connected = false;
    if (!connection.Connect("Tamberlo device list", timeoutMs, error)) {
        if (errorCode != nullptr) *errorCode = connection.LastErrorCode();
        return false;
    }
    if (connected != nullptr) *connected = true;
    ListState state;
    state.loop = connection.Loop();
    bool complete = false;
    {
        PulseLoopLock lock(connection.Loop());
        pa_context* context = connection.Context();
        pa_operation* operations[3] = {
            pa_context_get_sink_info_list(context, OnSink, &state),
            pa_context_get_source_info_list(context, OnSource, &state),
            pa_context_get_server_info(context, OnServer, &state),
        };
        // The lock is still held, so no callback can lower the count before it is complete. A
        // refused request is not counted: with one null among the three, pending starts at 2 and
        // the wait can still end in time, but the loop below then marks the listing incomplete.
        for (pa_operation* operation : operations) {
            if (operation != nullptr) ++state.pending;
        }
        complete = connection.WaitLocked([&] { return state.pending == 0; }, timeoutMs);
        for (pa_operation* operation : operations) {
            if (operation == nullptr) {
                complete = false;
                continue;
            }
            // After a timeout a late reply would write into state, which is destroyed before the
            // connection is; cancelling keeps its callback from running.
            if (!complete) pa_operation_cancel(operation);
            pa_operation_unref(operation);
        }
        if (!complete) {
            *error = "the sound server did not list its devices: " + connection.LastError();
            if (errorCode != nullptr) *errorCode = connection.LastErrorCode();
        }
    }
    if (!complete) return false;
    out->clear();
    out->insert(out->end(), state.outputs.begin(), state.outputs.end());
    out->insert(out->end(), state.inputs.begin(), state.inputs.end());
    if (defaults != nullptr) *defaults = state.defaults;
    return true;
}

}  // namespace plat::audio
