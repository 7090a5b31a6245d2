#pragma once
// The edit buffer: owns the scale engine and its change listener, brings the synth and the scale
// engine into a known state at launch (with crash flags around the two launch steps), copies the
// library file to the shared-data folder, and keeps a small session shell (a session name for
// the synth host; no session file is written). Main thread.

#include <memory>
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

    // `host` may be null (no synth yet); `parse` null uses the shared cloud client.
    Y3EditBuffer(SynthHost* host, Y3EditState& state, Y3Parse* parse = nullptr);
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

    std::string backupPath() const;
    std::string libraryPath() const;
    std::string bestExportPath() const;
    std::string fullDocumentPathFrom(const std::string& name, const std::string& ext) const;
    std::string availableSessionPathFrom(const std::string& name, const std::string& ext) const;
    std::string name() const;

    void setLoadingEditBuffer(bool flag);
    void setLoadingLibrary(bool flag);

    SynthHost* host() const noexcept { return mHost; }
    ScaleHost& scaleHost() noexcept { return *mScaleHost; }
    tesk::y3app::scale::ScaleHostEventListener& scaleHostEventListener() noexcept { return *mListener; }

private:
    SynthHost* mHost;
    Y3EditState& mState;
    Y3Parse* mParse;
    std::unique_ptr<tesk::y3app::scale::ScaleHostEventListener> mListener;
    std::unique_ptr<ScaleHost> mScaleHost;
};
