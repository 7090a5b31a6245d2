#pragma once
// The edit buffer: owns the scale engine and its change listener, brings the synth and the scale
// engine into a known state at launch (with crash flags around the two launch steps), copies the
// library file to the shared-data folder, and keeps a small session shell (a session name for
// the synth host; no session file is written). Main thread.

#include <memory>
#include <optional>
#include <string>

#include "scale/ScaleHost.h"
#include "scale/ScaleHostEventListener.h"

class SynthHost;
class Y3EditState;
class Y3Parse;

class Y3EditBuffer {
public:
    static constexpr const char* kSessionExtension = "vsession";
    static constexpr const char* kLibraryName = "library.cards";
    static constexpr const char* kSharedDirectory = "iY3";

    // The synth host is not kept: host() asks gAppEnvironment each time, so a buffer made before
    // the environment finds the host once it exists. `parse` null uses the shared cloud client.
    explicit Y3EditBuffer(Y3EditState& state, Y3Parse* parse = nullptr);
    ~Y3EditBuffer();
    Y3EditBuffer(const Y3EditBuffer&) = delete;
    Y3EditBuffer& operator=(const Y3EditBuffer&) = delete;

    // The single buffer over the host of gAppEnvironment and the shared edit state.
    static void prepareInstance();
    static Y3EditBuffer& sharedInstance();

    void initialize() { createNew("New Session"); }
    void initScale();
    void createNew(const std::string& name);
    void loadBackup();
    void saveBackup();
    void saveLibrary();

    // Session shell (no session file is written: the synth host's session hooks are empty).
    // loadFrom: an existing file is handed to the host and becomes "File Name" (its full path);
    // otherwise a new session named after the file (without folder and extension) starts.
    void loadFrom(const std::string& path);
    // The session path for the host's session name, handed to the host; "" without a host.
    std::string save();
    // A free session path for `name`, handed to the host, when `ext` is the session extension;
    // nothing for any other extension or without a host.
    std::optional<std::string> saveAs(const std::string& name, const std::string& ext);
    // The name follows the host's session; setting it does nothing.
    void setName(const std::string&) {}

    std::string backupPath() const;
    std::string libraryPath() const;
    std::string bestExportPath() const;
    std::string fullDocumentPathFrom(const std::string& name, const std::string& ext) const;
    std::string availableSessionPathFrom(const std::string& name, const std::string& ext) const;
    std::string name() const;

    void setLoadingEditBuffer(bool flag);
    void setLoadingLibrary(bool flag);

    // The synth host of gAppEnvironment, or null before it exists.
    SynthHost* host() const noexcept;
    ScaleHost& scaleHost() noexcept { return *mScaleHost; }
    tesk::y3app::scale::ScaleHostEventListener& scaleHostEventListener() noexcept { return *mListener; }
    // Replace the two owned objects; null is refused. A listener that the current scale host
    // still reports to is kept alive until that scale host is replaced, so it never points at
    // freed memory.
    void setScaleHost(std::unique_ptr<ScaleHost> scaleHost);
    void setScaleHostEventListener(std::unique_ptr<tesk::y3app::scale::ScaleHostEventListener> listener);

private:
    Y3EditState& mState;
    Y3Parse* mParse;
    std::unique_ptr<tesk::y3app::scale::ScaleHostEventListener> mListener;
    std::unique_ptr<ScaleHost> mScaleHost;
    // A replaced listener the scale host still points at.
    std::unique_ptr<tesk::y3app::scale::ScaleHostEventListener> mRetiredListener;
};
