#pragma once
// Where the program keeps its files, settled once at start-up before anything reads a path or
// the settings:
//   - the data home and the settings folder are made absolute (a relative $VELDRIN_DATA_HOME or
//     $VELDRIN_CONFIG_HOME is taken from the current folder once) and every later path uses
//     them; the shared app-group container and the shared-data folder follow the data home;
//   - one process owns them: an advisory lock on a file in each. A second process on the same
//     folders runs without saving (settings, program state and bank changes stay in memory), so
//     it never overwrites the owner's edits, and says so in one line;
//     The same holds when the lock file's name is taken by something else (a link, a device...):
//     it is left as it is, and this process runs without saving;
//   - the owner removes what an interrupted write of the program left behind (its own marked
//     temporaries that no process holds any more, see removeStaleTemporaryFiles) in every folder
//     the program writes into: the settings folder, the data home and its folders (the User
//     bank and its staging folder, the edit buffer, the resources, the documents, the shared-data
//     folder and its hand-off folder, the crash reports), the shared app-group container and its
//     marker folder, and, for a settings file kept as a link, beside the file the link leads to
//     (that file's temporaries only). The folders below the data home and the container are
//     reached without following a link. A temporary that another veldrin is still writing there
//     (a render into a data folder) and anything of the user's stay, and no other folder (the
//     folder holding the container, a render's target folder) is looked at;
//   - the settings know the program's own keys (never left out of a crowded settings file).

#include <set>
#include <string>
#include <vector>

struct DataFolderStart {
    bool saving = true;                 // false: another process owns the folders
    int ownerProcess = 0;               // without saving: the owner's process id (0: not known)
    std::string ownedFolder;            // without saving: the folder the owner holds
    std::string lockObstacle;           // without saving for want of a lock file: what is at its name
    std::string dataHome;               // absolute
    std::string settingsFolder;         // absolute
    std::vector<std::string> messages;  // lines for the user, without a newline
};

// Once per process; the locks it takes are held until the process ends.
DataFolderStart prepareDataFolders();

// The settings keys the program reads and writes by name.
std::set<std::string> programSettingsKeys();
