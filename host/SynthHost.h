#pragma once
// The synth host: the one way the rest of the program reaches the sound engine.
//
// Threads
//   main thread   setParameter / getParameter / resetParameters, the global setters,
//                 allNotesOff and queueMidiAtTime for on-screen controls;
//   MIDI threads  queueMidiAtTime;
//   audio thread  render, and queueMidiAtOffset for MIDI arriving with a sample offset.
//
// The engine is single-threaded. Main-thread writes (parameters, tempo, master tune, tuning,
// global parameters) reach it at the start of a render slice, and the writer never waits:
//   - normally through one fixed-capacity single-producer/single-consumer command queue that the
//     render thread applies, in order, at the start of each slice;
//   - when that queue is full (the renderer is behind, or its callbacks stopped while the
//     rendering flag is still set), through a table with one cell per setting that holds the
//     newest value and a dirty mark, applied right after the queue. Once a write has gone to the
//     table, every later write goes there too until the render thread has taken the whole table,
//     so nothing written later overtakes an earlier write; the table is applied in id order
//     (a program load's order) after every queued write made before the first table write.
//   Writes to one setting keep their order and the last one always reaches the engine. "Unison
//   Number" (67) and "Max Voices" (68) correct each other, so their table cell keeps the whole
//   sequence of their writes, reduced to at most two writes that leave the engine's voice counts
//   exactly where the full sequence would.
// While nothing renders (the audio output brackets its callback with setRenderingActive(true /
// false), both on the main thread with the callback not running) the writer applies what is
// waiting and then its own write at once.
//
// The 276-value mirror and tempo / master tune / tuning live on the main thread. The receive
// channel, the panel's listener, the output latency and the monitor values (arpeggiator step,
// LFO level, published after every slice) are atomics. Engine notices for the panel are pushed
// and popped on the render thread only.
//
// MIDI waits in two queues (MidiQueues.h) until the slice in which it falls due. Any thread may
// queue; the render thread takes the due messages without a lock and never waits for a queuer.

#include "engine/ParameterCatalogue.h"
#include "engine/SynthEvent.h"
#include "engine/VexVeldrinSynth.h"
#include "host/MidiQueues.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

class MessageQueue;

// The panel's receiver of engine notices; both calls run on the audio thread.
class ClipParameterEventListener {
public:
    virtual ~ClipParameterEventListener() = default;
    // One notice: a parameter id and its normalised value (100000 with 0: arpeggiator stopped).
    virtual void pushParameterChange(int32_t id, float value) = 0;
    // Once after each slice's notices, also when there were none.
    virtual void commitParameterChanges() = 0;
};

class SynthHost {
public:
    static constexpr int32_t kArpeggiatorStoppedId = 100000;
    static constexpr int32_t kArpParameterId = 84;
    static constexpr std::size_t kCommandQueueCapacity = 4096;

    explicit SynthHost(float sampleRate);
    ~SynthHost();
    SynthHost(const SynthHost&) = delete;
    SynthHost& operator=(const SynthHost&) = delete;

    void setMessageQueue(MessageQueue* queue) noexcept { mMessageQueue = queue; }
    MessageQueue* messageQueue() const noexcept { return mMessageQueue; }

    // ---- main thread ----
    // Ids outside 0..275 are ignored (nothing stored, sent or announced).
    void setParameter(int32_t id, float value);
    // 0 for ids outside 0..275.
    float getParameter(int32_t id) const;
    // Every parameter to its catalogue default, normalised; 0 where minimum equals maximum.
    void resetParameters();
    void setTempo(float bpm);
    // 420..460 Hz.
    void setMasterTune(float hz);
    void setAnalogTuning(bool analog);
    // Global parameter index 0..8 with a normalised value.
    void setGlobalParameter(int32_t index, float normalised);
    // -1 receives on every channel ("Omni"); 0..15 that channel only.
    void setMidiChannel(int32_t channel) noexcept { mMidiChannel.store(channel, std::memory_order_relaxed); }
    void setParameterEventListener(ClipParameterEventListener* listener) noexcept {
        mListener.store(listener, std::memory_order_release);
    }
    void setSessionName(std::string name) { mSessionName = std::move(name); }
    void loadSession(const std::string& /*path*/) {}
    void saveSession(const std::string& /*path*/) {}
    // Queues all notes off (past the receive channel; a full queue keeps it as a mark) and, once
    // it is queued or marked, clears the keyboards' lit keys: through the handler when one is set
    // (the environment, which keeps the key states), else by posting the all-keys-off notice.
    void allNotesOff();
    void setAllKeysOffHandler(std::function<void()> handler) { mAllKeysOffHandler = std::move(handler); }

    float sampleRate() const noexcept { return mSampleRate; }
    float tempo() const noexcept { return mTempo; }
    float masterTune() const noexcept { return mMasterTune; }
    bool analogTuning() const noexcept { return mAnalogTuning; }
    int32_t midiChannel() const noexcept { return mMidiChannel.load(std::memory_order_relaxed); }
    ClipParameterEventListener* listener() const noexcept { return mListener.load(std::memory_order_acquire); }
    const std::string& sessionName() const noexcept { return mSessionName; }

    // ---- the audio output ----
    // Output latency in nanoseconds; 0 until the audio output sets it. Any thread.
    void setOutputLatencyNanos(uint64_t nanos) noexcept { mOutputLatencyNanos.store(nanos, std::memory_order_relaxed); }
    uint64_t outputLatencyNanos() const noexcept { return mOutputLatencyNanos.load(std::memory_order_relaxed); }
    // Main thread, with the audio callback not running (before it starts, after it is joined or
    // has stopped calling back for good). false applies everything still waiting at once.
    void setRenderingActive(bool active);
    bool renderingActive() const noexcept { return mRendering.load(std::memory_order_acquire); }

    // ---- MIDI (acceptance rules in MidiQueues.cpp) ----
    // Main or MIDI thread; stamps the message with hostTime + output latency.
    bool queueMidiAtTime(uint64_t hostTime, std::span<const uint8_t> bytes, bool force);
    // Audio thread; a negative offset counts as 0.
    bool queueMidiAtOffset(int32_t sampleOffset, std::span<const uint8_t> bytes, bool force);
    bool queueMidiAtTime(uint64_t hostTime, const std::vector<uint8_t>& bytes, bool force) {
        return queueMidiAtTime(hostTime, std::span<const uint8_t>(bytes), force);
    }
    bool queueMidiAtOffset(int32_t sampleOffset, const std::vector<uint8_t>& bytes, bool force) {
        return queueMidiAtOffset(sampleOffset, std::span<const uint8_t>(bytes), force);
    }

    // ---- audio thread ----
    // One render call; longer requests are cut into slices of at most 2048 frames.
    void render(uint64_t hostTime, const vex::StereoBuffer* buffer, uint32_t frames);
    // First step of a slice: moves due messages into the engine with their sample offsets.
    void dispatchMidiEvents(uint64_t hostTime, uint32_t frames);

    // ---- monitors (any thread; updated after each slice) ----
    int32_t arpStep() const;
    float lfoLevel() const noexcept { return mLfoLevel.load(std::memory_order_relaxed); }

    // For tests and the headless tools: the engine and its notice queue. Touch them only while
    // nothing renders.
    vex::VexVeldrinSynth& synth() noexcept { return *mSynth; }
    vex::ParameterEventQueue& parameterEvents() noexcept { return *mParameterEvents; }
    std::size_t queuedTimeMessages() const;
    std::size_t queuedOffsetMessages() const;
    // Writes not yet applied to the engine: queued commands plus dirty table cells.
    std::size_t pendingCommands() const noexcept;
    // Table cells waiting for the render thread (writes that found the queue full).
    std::size_t pendingTableCells() const noexcept;

private:
    enum class CommandKind : uint8_t { Parameter, Tempo, GlobalParameter, Tuning };
    struct Command {
        CommandKind kind = CommandKind::Parameter;
        int32_t index = 0;
        float value = 0.0f;
    };

    // Table cells: one per parameter id (67 holds the voice-count pair, 68 stays unused), then
    // tempo, tuning and the global parameters.
    static constexpr int32_t kTempoCell = vex::kNumParameters;
    static constexpr int32_t kTuningCell = kTempoCell + 1;
    static constexpr int32_t kFirstGlobalCell = kTuningCell + 1;
    static constexpr int32_t kNumCells = kFirstGlobalCell + vex::kNumGlobalParameters;

    // Main thread: applies at once while nothing renders, else queues or goes to the table.
    void submit(const Command& command);
    bool pushCommand(const Command& command);
    void storeInTable(const Command& command, uint32_t tag);
    void markCellDirty(uint64_t previous);
    // Consumer (render thread, or the main thread while nothing renders): the queue, then the
    // table.
    void applyPending();
    void applyQueue();
    void applyTable();
    void applyCell(int32_t cell, uint64_t word);
    void applyCommand(const Command& command);
    void renderSlice(uint64_t hostTime, const vex::StereoBuffer& buffer, uint32_t frames);
    void publishMonitors();
    void handOverNotices();

    const float mSampleRate;
    MessageQueue* mMessageQueue = nullptr;
    std::unique_ptr<vex::ParameterEventQueue> mParameterEvents;
    std::unique_ptr<vex::VexVeldrinSynth> mSynth;
    std::string mSessionName;
    std::array<float, vex::kNumParameters> mParameters{};

    MidiQueues mMidiQueues;

    std::atomic<ClipParameterEventListener*> mListener{nullptr};
    std::function<void()> mAllKeysOffHandler;  // main thread
    float mTempo = 120.0f;
    float mMasterTune = 440.0f;
    bool mAnalogTuning = true;
    std::atomic<int32_t> mMidiChannel{-1};
    std::atomic<uint64_t> mOutputLatencyNanos{0};

    // Command queue: single producer (main thread), single consumer (render thread, or the main
    // thread while nothing renders).
    std::unique_ptr<Command[]> mCommands;
    std::atomic<uint64_t> mCommandWrite{0};
    std::atomic<uint64_t> mCommandRead{0};
    std::atomic<bool> mRendering{false};

    // The table. A cell word is 0 when clean; a dirty word holds the mark, the tag of the spill
    // that wrote it and the value (a float's bits, or the reduced pair in cell 67).
    std::array<std::atomic<uint64_t>, kNumCells> mCells{};
    // Dirty cells: raised by the main thread when it dirties a clean cell, lowered by the
    // consumer when it takes one. While above 0 every write goes to the table.
    std::atomic<int32_t> mDirtyCells{0};
    // The command-queue write position when the current spill began: the consumer applies the
    // queue at least that far before it takes a cell, and takes only cells of that spill.
    std::atomic<uint64_t> mSpillFence{0};
    uint32_t mSpillTag = 0;  // main thread: the tag of the current spill

    std::atomic<float> mArpStep{-1.0f};
    std::atomic<float> mLfoLevel{0.0f};
};
