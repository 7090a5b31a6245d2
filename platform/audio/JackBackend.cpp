/*
 * Drives a JACK client as an AudioBackend. open opens the client without starting a server, checks
 * the rate, registers two audio outputs and one MIDI input, installs callbacks, activates the
 * client and optionally connects it to playback ports. The client stays active while stopped:
 * start and stop only open and close mGate, and process fills silence whenever the gate refuses
 * entry. With the gate open, process first dispatches the cycle's MIDI events, then renders in
 * chunks of at most kMaxCycleFrames into the interleaved mBuffer and splits them into the two
 * ports. mServerGone, set from the shutdown callback, keeps later calls away from a dead server.
 */
#include "platform/audio/JackBackend.h"
#include "platform/audio/JackStatus.h"
#include "platform/foundation/ThreadStart.h"

#include "platform/foundation/HostClock.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {

namespace {
// The header keeps JACK handles as void*; these casts restore their types.
jack_client_t* client(void* c) { return static_cast<jack_client_t*>(c); }
jack_port_t* port(void* p) { return static_cast<jack_port_t*>(p); }
// Installed as the JACK error and info handler so the library prints nothing.
void silentErrors(const char*) {}
}  // namespace

JackBackend::JackBackend(std::string clientName) : mName(std::move(clientName)) {
    const ForkExcludedScope scope;  // written every cycle
    // Interleaved stereo scratch for one chunk: 8192 frames × 2 = 16384 floats.
    mBuffer.assign(size_t(kMaxCycleFrames) * 2, 0.0f);
}

JackBackend::~JackBackend() { close(); }

// The probe passes JackNoStartServer, so it never launches a server; the result is false only when
// the status says just that no server answered.
bool JackBackend::serverAvailable() {
    jack_set_error_function(silentErrors);
    jack_set_info_function(silentErrors);
    jack_status_t status{};
    jack_client_t* c = jack_client_open("veldrin-probe", JackNoStartServer, &status);
    // A server that answers but cannot take this client (under a tight address-space limit, say)
    // still runs: opening the output then says why it cannot be used.
    if (!c) return !JackServerNotRunning(status);
    jack_client_close(c);
    return true;
}

void JackBackend::publish(const std::string& name) {
    if (!name.empty()) mName = name;
}

AudioStatus JackBackend::open(const AudioStreamConfig& config, AudioProcessFunction process, void* context) {
    // A second open while a client exists is refused; only two channels are accepted.
    if (mClient) return kAudioErrInvalidState;
    if (!process || config.channels != 2) return kAudioErrInvalidParameter;
    jack_set_error_function(silentErrors);
    jack_set_info_function(silentErrors);
    jack_status_t status{};
    jack_client_t* c = jack_client_open(mName.c_str(), JackNoStartServer, &status);
    if (!c) {
        mError = JackOpenFailure(status);
        return kAudioErrNoDevice;
    }
    const double rate = jack_get_sample_rate(c);
    // A different server rate is kept only when the config allows it; sampleRate() then reports
    // the server's rate.
    if (rate != config.sampleRate && !config.acceptOtherRate) {
        mError = "the JACK server runs at " + std::to_string(int(rate)) + " Hz, not " +
                 std::to_string(int(config.sampleRate)) + " Hz";
        jack_client_close(c);
        return kAudioErrFormat;
    }
    mOut[0] = jack_port_register(c, "out_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    mOut[1] = jack_port_register(c, "out_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    mMidiIn = jack_port_register(c, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    // If any port fails to register, the client is closed, so no partly set-up client remains.
    if (!mOut[0] || !mOut[1] || !mMidiIn) {
        mError = "cannot register the JACK ports";
        jack_client_close(c);
        return kAudioErrDevice;
    }
    mChannels = config.channels;
    mProcess = process;
    mContext = context;
    // Clears a shutdown flag left from an earlier stream before the new client can run callbacks.
    mServerGone.store(false);
    rearmStreamEnded();
    jack_set_thread_init_callback(c, [](void*) { platform::threadStarted(); }, nullptr);  // before the first cycle
    jack_set_process_callback(c, &JackBackend::processThunk, this);
    jack_set_port_connect_callback(c, &JackBackend::connectThunk, this);
    jack_on_shutdown(c, &JackBackend::shutdownThunk, this);
    // Set before activation and reset if activation fails, so a failed open leaves isOpen() false.
    mClient = c;
    if (jack_activate(c) != 0) {
        mError = "cannot activate the JACK client";
        jack_client_close(c);
        mClient = nullptr;
        return kAudioErrDevice;
    }
    // Playback connections are made only once the client is active.
    connectPlayback();
    return kAudioNoErr;
}

void JackBackend::connectPlayback() {
    // Cleared first, so autoConnected() lists only this open's connections.
    mAutoConnected.clear();
    if (!mAutoConnect) return;
    jack_client_t* c = client(mClient);
    const char** ports = jack_get_ports(c, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput);
    if (!ports) return;
    size_t count = 0;
    while (ports[count] && count < 2) ++count;
    for (size_t i = 0; i < 2 && count > 0; ++i) {
        // With a single playback port, count is 1 and min(i, 0) sends both outputs to it.
        const char* target = ports[std::min(i, count - 1)];
        // Already connected (EEXIST) counts as connected.
        const int rc = jack_connect(c, jack_port_name(port(mOut[i])), target);
        // Names are stored as std::string copies, so they outlive the jack_free below.
        if (rc == 0 || rc == EEXIST) mAutoConnected.push_back(target);
    }
    jack_free(ports);
}

std::vector<std::string> JackBackend::midiInputConnections() const {
    std::vector<std::string> names;
    // After the server has gone, no JACK call is made and the list is empty.
    if (!mClient || !mMidiIn || mServerGone.load()) return names;
    const char** ports = jack_port_get_all_connections(client(mClient), port(mMidiIn));
    if (!ports) return names;
    for (size_t i = 0; ports[i]; ++i) names.emplace_back(ports[i]);
    jack_free(ports);
    return names;
}

AudioStatus JackBackend::start() {
    if (!mClient) return kAudioErrInvalidState;
    // The client keeps running; only the gate changes, and a closed gate makes process write
    // silence.
    mGate.open();
    return kAudioNoErr;
}

AudioStatus JackBackend::stop() {
    if (!mClient) return kAudioErrInvalidState;
    mGate.close();
    return kAudioNoErr;
}

void JackBackend::close() {
    if (!mClient) return;
    mGate.close();
    // Deactivation is skipped for a server that has gone; the client handle is still closed and
    // every handle cleared.
    if (!mServerGone.load()) jack_deactivate(client(mClient));
    jack_client_close(client(mClient));
    mClient = nullptr;
    mOut[0] = mOut[1] = mMidiIn = nullptr;
}

uint32_t JackBackend::bufferFrames() const { return mClient ? jack_get_buffer_size(client(mClient)) : 0; }
double JackBackend::sampleRate() const { return mClient ? double(jack_get_sample_rate(client(mClient))) : 0.0; }

std::string JackBackend::clientName() const {
    // Before open this is the requested name; once open, the server's name, which may differ.
    return mClient ? std::string(jack_get_client_name(client(mClient))) : mName;
}

bool JackBackend::interAppConnected() const {
    if (!mClient) return false;
    // A connection on either output counts.
    return jack_port_connected(port(mOut[0])) > 0 || jack_port_connected(port(mOut[1])) > 0;
}

void JackBackend::setConnectionListener(void (*listener)(void*), void* context) {
    mListener = listener;
    mListenerContext = context;
}

void JackBackend::setHostMidiCallbacks(const HostMidiCallbacks& callbacks) { mMidi = callbacks; }

int JackBackend::processThunk(uint32_t frames, void* self) { return static_cast<JackBackend*>(self)->process(frames); }

// The port ids and direction are ignored: every connect or disconnect notifies the listener.
void JackBackend::connectThunk(uint32_t, uint32_t, int, void* self) {
    auto* me = static_cast<JackBackend*>(self);
    if (me->mListener) me->mListener(me->mListenerContext);
}

void JackBackend::shutdownThunk(void* self) {
    auto* me = static_cast<JackBackend*>(self);
    me->mServerGone.store(true);
    me->notifyStreamEnded("the JACK server went away");
}

int JackBackend::process(uint32_t frames) {
    auto* left = static_cast<float*>(jack_port_get_buffer(port(mOut[0]), frames));
    auto* right = static_cast<float*>(jack_port_get_buffer(port(mOut[1]), frames));
    // A closed gate zeroes both outputs and still returns 0, so the cycle completes normally.
    if (!mGate.enter()) {
        std::memset(left, 0, sizeof(float) * frames);
        std::memset(right, 0, sizeof(float) * frames);
        return 0;
    }
    setDenormalsOff();
    void* midi = jack_port_get_buffer(port(mMidiIn), frames);
    const uint32_t count = jack_midi_get_event_count(midi);
    for (uint32_t i = 0; i < count; ++i) {
        jack_midi_event_t ev;
        if (jack_midi_event_get(&ev, midi, i) != 0 || ev.size == 0) continue;
        // A leading 0xF0 marks System Exclusive: the whole message goes to sysEx. Other events
        // pass up to two data bytes, with missing ones as 0, and their frame offset within the
        // cycle.
        if (ev.buffer[0] == 0xF0) {
            if (mMidi.sysEx) mMidi.sysEx(mMidi.context, ev.buffer, uint32_t(ev.size));
        } else if (mMidi.event) {
            const uint32_t d1 = ev.size > 1 ? ev.buffer[1] : 0;
            const uint32_t d2 = ev.size > 2 ? ev.buffer[2] : 0;
            mMidi.event(mMidi.context, ev.buffer[0], d1, d2, ev.time);
        }
    }
    // One host time stamps every chunk of this cycle.
    const uint64_t now = hostTimeNow();
    uint32_t done = 0;
    while (done < frames) {
        // Chunks fit mBuffer: 10000 frames render as 8192 and then 1808.
        const uint32_t n = std::min(frames - done, kMaxCycleFrames);
        mProcess(mContext, mBuffer.data(), n, now);
        for (uint32_t k = 0; k < n; ++k) {
            // Even samples of the interleaved buffer go left, odd ones right.
            left[done + k] = mBuffer[2 * k];
            right[done + k] = mBuffer[2 * k + 1];
        }
        done += n;
    }
    mGate.leave();
    return 0;
}

}  // namespace platform
