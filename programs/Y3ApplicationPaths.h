#pragma once
// The program's private directories.
//
// On Linux the user's data follow the XDG base directories:
//   data home      $VELDRIN_DATA_HOME (a relative one taken from the current folder), else
//                  $XDG_DATA_HOME/veldrin (when absolute), else ~/.local/share/veldrin
//   hiddenDataDirectory      = data home            (holds the User bank "programs")
//   documentsDirectory       = data home/Documents  (session files)
//   editBufferDirectory      = data home/EditBuffer
//   hiddenResourceDirectory  = data home/Resource
// The read-only preset banks ("factory", "rev1", "rev2") live in the resource directory:
//   $VELDRIN_PRESETS_DIR, else the first existing of <exe dir>/presets, <exe dir>/../presets
//   (the build tree) and <exe dir>/../share/veldrin/presets (an installation), else the last.
// The app-group containers shared with sibling programs live beside the data home, under
// $XDG_DATA_HOME or ~/.local/share; when the data home is relocated ($VELDRIN_DATA_HOME or in
// code) they move into it, so nothing is written outside the chosen folder.
// Every root can also be set in code (tests use temporary folders); an empty text clears it.
// Asking for a path creates nothing, except through the operations with a create flag.

#include <string>

class Y3ApplicationPaths {
public:
    static std::string documentsDirectory();
    static std::string hiddenDataDirectory();
    static std::string editBufferDirectory();
    static std::string hiddenResourceDirectory();
    static std::string editBufferDirectory(bool create);
    static std::string hiddenResourceDirectory(bool create);
    // Creates the directory with its parents when nothing exists at the path; errors ignored.
    static void ensureDirectory(const std::string& path);
    // No path: nothing relies on it.
    static std::string userProgramDirectory() { return {}; }

    // The directory that holds the preset bank directories.
    static std::string bundleResourceDirectory();

    // Overrides, for tests and embedding; "" falls back to the environment.
    static void setDataHomeOverride(const std::string& path);
    static void setResourceDirectoryOverride(const std::string& path);

    // The data home as described above ("" only when no home directory can be found).
    static std::string dataHome();
    // Whether the data home was relocated (in code or by $VELDRIN_DATA_HOME).
    static bool dataHomeIsRelocated();
    // The folder holding the app-group containers (see above); "" without a home directory.
    static std::string sharedContainerBase();
};
