// The manager against the in-process fake driver.
#include "midi/MidiManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/midi/FakeMidiDriver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

using platform::MidiEndpointRef;

// Keeps, for each callback, the source pointer and a copy of the bytes in two parallel vectors, so
// sources[i] belongs to messages[i]; the host time is dropped.
class Recorder : public MidiInputListener {
public:
    void handleMidiInput(const void* source, uint64_t, const uint8_t* bytes, std::size_t count) override {
        sources.push_back(source);
        messages.emplace_back(bytes, bytes + count);
    }
    std::vector<const void*> sources;
    std::vector<std::vector<uint8_t>> messages;
};

// Every test gets a run loop installed as the main loop, a MidiSystem holding one fake driver
// registered under the client name, and a counter of all-note-off requests. Members are built in
// declaration order (loop, scoped, system) and destroyed in reverse, so the system goes before the
// main loop it posts to.
class MidiManagerTest : public ::testing::Test {
protected:
    // scoped takes loop, which is already built because it is declared first; declaration order,
    // not this list, decides that.
    MidiManagerTest() : loop(platform::RunLoop::Options{true, 1024}), scoped(loop) {
        auto d = std::make_unique<platform::FakeMidiDriver>();
        // The raw pointer is taken before the unique_ptr is moved into the system, since d is
        // empty after the move.
        fake = d.get();
        system.addDriver(std::move(d), "VELDRIi");
        // The fixture pointer is the observer key, which the destructor uses to remove it; each
        // request bumps the counter and must carry no sender.
        platform::NotificationCenter::defaultCenter().addObserver(
            this, kNotificationOfRequestAllNoteOff, [this](const platform::Notification& n) {
                ++allNotesOff;
                EXPECT_EQ(n.sender, nullptr);
            });
    }
    // Without this the default center would keep a lambda that captures a destroyed fixture and
    // would call it in a later test.
    ~MidiManagerTest() override { platform::NotificationCenter::defaultCenter().removeObserver(this); }

    // Lists endpoints in port order, so the comparisons check order as well as membership.
    std::vector<MidiEndpointRef> inputEndpoints(const MidiManager& m) {
        std::vector<MidiEndpointRef> out;
        for (auto& p : m.inputPorts()) out.push_back(p->endpoint());
        return out;
    }
    std::vector<MidiEndpointRef> outputEndpoints(const MidiManager& m) {
        std::vector<MidiEndpointRef> out;
        for (auto& p : m.outputPorts()) out.push_back(p->endpoint());
        return out;
    }

    platform::RunLoop loop;
    platform::ScopedMainRunLoop scoped;
    platform::MidiSystem system;
    platform::FakeMidiDriver* fake = nullptr;
    Recorder recorder;
    int allNotesOff = 0;
};

TEST_F(MidiManagerTest, StartMakesTheVirtualDestinationFirstThenSourcesThenDestinations) {
    auto s1 = fake->addSource("Keys");
    auto s2 = fake->addSource("Pads");
    auto d1 = fake->addDestination("Synth");
    MidiManager m(system, &recorder);
    ASSERT_TRUE(m.open("VELDRIi"));
    loop.runUntilIdle();  // the set-up notifications of the virtual destination change nothing

    ASSERT_NE(m.virtualDestination(), nullptr);
    EXPECT_TRUE(m.virtualDestination()->destinationOk());
    EXPECT_FALSE(m.virtualDestination()->portOk());
    EXPECT_EQ(system.endpointName(m.virtualDestination()->endpoint()), "VELDRIi");
    // The virtual destination comes first, then the sources in the order the fake added them.
    EXPECT_EQ(inputEndpoints(m), (std::vector<MidiEndpointRef>{m.virtualDestination()->endpoint(), s1, s2}));
    // The own virtual destination is listed by the system but never gets an output port.
    EXPECT_EQ(system.destinations().size(), 2u);
    EXPECT_EQ(outputEndpoints(m), (std::vector<MidiEndpointRef>{d1}));
    EXPECT_TRUE(m.outputPorts()[0]->portOk());
    // Opening also turns on the network session and sets its connection policy.
    EXPECT_TRUE(system.networkSessionEnabled());
    EXPECT_EQ(system.networkSessionConnectionPolicy(), 2);
    // Of the two destinations the fake lists, only the manager's own one is opened as a
    // destination.
    EXPECT_EQ(fake->openDestinations(), (std::vector<MidiEndpointRef>{m.virtualDestination()->endpoint()}));

    // Bytes from a source and into the virtual destination both reach the listener.
    fake->send(s2, {0x90, 60, 100}, 5);
    // Sent to the virtual destination's endpoint, so it arrives through the destination rather
    // than through a source port.
    fake->send(m.virtualDestination()->endpoint(), {0xC0, 7}, 6);
    ASSERT_EQ(recorder.messages.size(), 2u);
    EXPECT_EQ(recorder.messages[0], (std::vector<uint8_t>{0x90, 60, 100}));
    // s2 is third in the input list (virtual destination, s1, s2), so index 2; the listener sees
    // the port object, not the endpoint.
    EXPECT_EQ(recorder.sources[0], m.inputPorts()[2].get());
    EXPECT_EQ(recorder.sources[1], m.virtualDestination());
}

TEST_F(MidiManagerTest, HotPlugAddsAndRemovesPorts) {
    MidiManager m(system, &recorder);
    ASSERT_TRUE(m.open("VELDRIi"));
    loop.runUntilIdle();
    auto s = fake->addSource("Keys");
    auto d = fake->addDestination("Out");
    auto d2 = fake->addDestination("Out 2");
    EXPECT_EQ(m.inputPorts().size(), 1u);  // notifications come on the main queue
    loop.runUntilIdle();
    EXPECT_EQ(m.inputPorts().size(), 2u);
    EXPECT_EQ(outputEndpoints(m), (std::vector<MidiEndpointRef>{d, d2}));
    // Only the newly added source is connected; the virtual destination is not counted as a source
    // in use.
    EXPECT_EQ(fake->sourcesInUse(), (std::vector<MidiEndpointRef>{s}));

    fake->remove(s);
    loop.runUntilIdle();
    EXPECT_EQ(m.inputPorts().size(), 1u);
    EXPECT_EQ(allNotesOff, 0);  // a source going away asks for nothing
    fake->remove(d);
    loop.runUntilIdle();
    EXPECT_EQ(outputEndpoints(m), (std::vector<MidiEndpointRef>{d2}));
    // Removing a destination that had an output port posts exactly one all-note-off request.
    EXPECT_EQ(allNotesOff, 1);
    m.handleSetupChange(nullptr);  // ignored
}

TEST_F(MidiManagerTest, RemovingTheVirtualDestinationAsASourceClearsTheReference) {
    // The virtual destination sits first in the list, a source behind it: removing it must not
    // leave the manager holding the destroyed port (the next destination-added notice reads it).
    auto s = fake->addSource("Keys");
    MidiManager m(system, &recorder);
    ASSERT_TRUE(m.open("VELDRIi"));
    loop.runUntilIdle();
    ASSERT_NE(m.virtualDestination(), nullptr);
    const MidiEndpointRef own = m.virtualDestination()->endpoint();
    ASSERT_EQ(inputEndpoints(m), (std::vector<MidiEndpointRef>{own, s}));

    platform::MidiNotification removed{platform::MidiNotificationMessage::ObjectRemoved,
                                       platform::MidiObjectType::Source, own};
    // The notice is built by hand, as if the system had reported the manager's own endpoint gone
    // as a source.
    m.handleSetupChange(&removed);
    EXPECT_EQ(m.virtualDestination(), nullptr);
    EXPECT_EQ(inputEndpoints(m), (std::vector<MidiEndpointRef>{s}));
    EXPECT_EQ(fake->sourcesInUse(), (std::vector<MidiEndpointRef>{s}));  // the kept port still listens

    auto d = fake->addDestination("Out");
    loop.runUntilIdle();
    // This destination-added notice is the path that reads the virtual destination, so it is the
    // check that the cleared reference is handled.
    EXPECT_EQ(outputEndpoints(m), (std::vector<MidiEndpointRef>{d}));
    fake->send(s, {0x90, 60, 100}, 5);
    ASSERT_EQ(recorder.messages.size(), 1u);
    // The surviving source port is now first in the list and still delivers.
    EXPECT_EQ(recorder.sources[0], m.inputPorts()[0].get());
}

TEST_F(MidiManagerTest, RemovingADestinationWithoutAnOutputPortPostsNothing) {
    fake->addNetworkSession();
    MidiManager m(system, &recorder);
    ASSERT_TRUE(m.open("VELDRIi"));
    loop.runUntilIdle();
    EXPECT_TRUE(m.outputPorts().empty());  // network session left out
    // Remove the session's destination and an unknown id: nothing was there, nothing is posted.
    platform::MidiNotification removed{platform::MidiNotificationMessage::ObjectRemoved,
                                       platform::MidiObjectType::Destination, system.networkSessionDestination()};
    m.handleSetupChange(&removed);
    removed.child = 9999;
    m.handleSetupChange(&removed);
    removed.child = 0;
    m.handleSetupChange(&removed);
    // None of the three removals matched an output port, so the counter stays at zero.
    EXPECT_EQ(allNotesOff, 0);
}

TEST_F(MidiManagerTest, NetworkSessionIncludeAndExclude) {
    fake->addNetworkSession();
    auto netSrc = system.networkSessionSource();
    auto netDst = system.networkSessionDestination();
    MidiManager m(system, &recorder);
    ASSERT_TRUE(m.open("VELDRIi"));
    loop.runUntilIdle();
    // Only the virtual destination is an input; the session's endpoints are left out until asked
    // for.
    EXPECT_EQ(m.inputPorts().size(), 1u);
    EXPECT_TRUE(m.outputPorts().empty());

    // Including the session appends its source at the end of the inputs and adds its destination
    // as the only output.
    m.setNetworkSessionIncluded(true);
    EXPECT_EQ(inputEndpoints(m).back(), netSrc);
    EXPECT_EQ(outputEndpoints(m), (std::vector<MidiEndpointRef>{netDst}));
    m.setNetworkSessionIncluded(true);  // unchanged: nothing doubles
    EXPECT_EQ(m.inputPorts().size(), 2u);
    EXPECT_EQ(m.outputPorts().size(), 1u);

    // Excluding drops both session ports but keeps the virtual destination.
    m.setNetworkSessionIncluded(false);
    EXPECT_EQ(m.inputPorts().size(), 1u);
    EXPECT_TRUE(m.outputPorts().empty());
    EXPECT_EQ(allNotesOff, 0);  // dropping the session's endpoints posts nothing
    EXPECT_NE(m.virtualDestination(), nullptr);

    m.setNetworkSessionIncluded(true);
    EXPECT_EQ(m.inputPorts().size(), 2u);
    EXPECT_EQ(m.outputPorts().size(), 1u);
}

TEST_F(MidiManagerTest, RefusedPortsStayListedAndHearNothing) {
    auto s = fake->addSource("Keys");
    fake->addDestination("Out");
    // Set before open, so every port the manager tries to create is refused.
    system.setPortCreationRefused(true);
    MidiManager m(system, &recorder);
    ASSERT_TRUE(m.open("VELDRIi"));
    // Two inputs, the virtual destination and s, and one output are still listed even though their
    // ports failed.
    ASSERT_EQ(m.inputPorts().size(), 2u);
    EXPECT_FALSE(m.inputPorts()[1]->portOk());
    ASSERT_EQ(m.outputPorts().size(), 1u);
    EXPECT_FALSE(m.outputPorts()[0]->portOk());
    // With no port connected, the fake reports the send as undelivered and nothing reaches the
    // listener.
    EXPECT_FALSE(fake->send(s, {0x90, 1, 2}));
    EXPECT_TRUE(recorder.messages.empty());
}

TEST(MidiManagerFailure, WithoutAClientTheManagerMakesNoPorts) {
    platform::RunLoop loop(platform::RunLoop::Options{true, 1024});
    platform::ScopedMainRunLoop scoped(loop);
    platform::MidiSystem system;
    // A driver that cannot start (no device, no server) leaves the system without drivers.
    EXPECT_EQ(system.addDriver(std::make_unique<platform::FakeMidiDriver>(false), "VELDRIi"), nullptr);
    Recorder recorder;
    MidiManager m(system, &recorder);
    // The driver was rejected, so no client can be made and open reports failure.
    EXPECT_FALSE(m.open("VELDRIi"));
    EXPECT_FALSE(m.clientOk());
    EXPECT_EQ(m.virtualDestination(), nullptr);
    // With no client, including the session adds no ports.
    m.setNetworkSessionIncluded(true);
    EXPECT_TRUE(m.inputPorts().empty());
    EXPECT_TRUE(m.outputPorts().empty());
}

TEST_F(MidiManagerTest, DeletingAPortWaitsForItsReadProcedure) {
    // A source sends from its own thread while the main thread removes the port: once the port
    // is gone no read procedure of it may run (checked by ASan/TSan on the freed port).
    auto s = fake->addSource("Keys");
    class Slow : public MidiInputListener {
    public:
        void handleMidiInput(const void*, uint64_t, const uint8_t*, std::size_t) override { count.fetch_add(1); }
        std::atomic<int> count{0};
    } slow;
    // Held by pointer so it can be destroyed with reset while the sender thread is still running.
    auto m = std::make_unique<MidiManager>(system, &slow);
    ASSERT_TRUE(m->open("VELDRIi"));
    std::atomic<bool> stop{false};
    // Each send carries a note-on and a note-off until stop is set.
    std::thread sender([&] {
        while (!stop.load()) fake->send(s, {0x90, 60, 100, 0x80, 60, 0}, 1);
    });
    while (slow.count.load() < 100) std::this_thread::yield();
    platform::MidiNotification removed{platform::MidiNotificationMessage::ObjectRemoved,
                                       platform::MidiObjectType::Source, s};
    m->handleSetupChange(&removed);
    // Only the virtual destination's port remains after the source is removed.
    EXPECT_EQ(m->inputPorts().size(), 1u);
    // The manager is destroyed before the sender stops, so sends keep arriving at the fake while
    // and after the ports go away.
    m.reset();
    stop.store(true);
    sender.join();
}

}  // namespace

#include "midi/StartMidi.h"

namespace {

TEST(StartMidi, ABadMidiFileIsReportedAndEverythingElseGoesOn) {
    platform::RunLoop loop(platform::RunLoop::Options{true, 1024});
    platform::ScopedMainRunLoop scoped(loop);
    platform::MidiSystem system;
    Recorder recorder;
    midi::MidiOptions options;
    options.listener = &recorder;
    options.midiFile = "/nonexistent/song.mid";
    // Both drivers are off, so StartMidi registers none and the manager gets no client.
    options.useAlsa = false;
    options.useJack = false;
    auto result = midi::StartMidi(options, system);
    // The file error names the path that could not be loaded, and no player is made.
    EXPECT_NE(result.midiFileError.find("/nonexistent/song.mid"), std::string::npos);
    EXPECT_EQ(result.filePlayer, nullptr);
    EXPECT_TRUE(result.drivers.empty());
    ASSERT_NE(result.manager, nullptr);
    // StartMidi also publishes its manager through the global.
    EXPECT_EQ(result.manager, gMidiManager);
    EXPECT_FALSE(result.manager->clientOk());  // no driver: no client, no ports
    EXPECT_TRUE(result.manager->networkIncluded());
    // Destroys the global manager while the system and loop it uses still exist, and clears the
    // global.
    MidiManager::destroyInstance();
    EXPECT_EQ(gMidiManager, nullptr);
}

}  // namespace

namespace {

// The start-up report names what is really open and connected, and says "none" only when there
// is nothing at all: with the reason a running JACK server gave no port, when it did not.
TEST(StartMidi, InputReportNamesThePortsAndTheConnectedSources) {
    platform::RunLoop loop(platform::RunLoop::Options{true, 1024});
    platform::ScopedMainRunLoop scoped(loop);
    platform::MidiSystem system;
    midi::MidiStartResult result;
    result.clientName = "VELDRIi";
    // With nothing open and no JACK failure recorded, the default reason is given.
    EXPECT_EQ(midi::DescribeMidiInput(result, {}, system), "MIDI input: none (no ALSA sequencer or JACK server)");
    EXPECT_EQ(midi::DescribeMidiInput(result, {"JACK port \"VELDRIi:midi_in\""}, system),
              "MIDI input: JACK port \"VELDRIi:midi_in\"");
    result.jackFailure = "JACK MIDI: cannot map the JACK server's shared memory";
    // A recorded JACK failure replaces the default reason, but only while nothing is open.
    EXPECT_EQ(midi::DescribeMidiInput(result, {}, system),
              "MIDI input: none (JACK MIDI: cannot map the JACK server's shared memory)");
    EXPECT_EQ(midi::DescribeMidiInput(result, {"JACK port \"VELDRIi:midi_in\""}, system),
              "MIDI input: JACK port \"VELDRIi:midi_in\"");
    result.jackFailure.clear();

    auto driver = std::make_unique<platform::FakeMidiDriver>();
    platform::FakeMidiDriver* fake = driver.get();
    system.addDriver(std::move(driver), "VELDRIi");
    fake->addSource("Keyboard");
    fake->addSource("VELDRIi MIDI");  // the program's own JACK MIDI port is no connection
    fake->addSource("Pads");
    Recorder recorder;
    MidiManager manager(system, &recorder);
    ASSERT_TRUE(manager.open("VELDRIi"));
    result.manager = &manager;
    // A running sequencer driver adds a port named after the client, and the sources it is
    // connected to are listed after it.
    result.drivers = {"alsa-seq"};
    // The parts are joined with "; " in the order JACK port, ALSA port, connected sources; the
    // program's own source is left out of that list.
    EXPECT_EQ(midi::DescribeMidiInput(result, {"JACK port \"VELDRIi:midi_in\" from a2j:Keys"}, system),
              "MIDI input: JACK port \"VELDRIi:midi_in\" from a2j:Keys; ALSA sequencer port \"VELDRIi\"; "
              "connected to Keyboard, Pads");
}

}  // namespace
