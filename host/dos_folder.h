// Which host folder a run treats as DOS's current directory, where the
// program's data file is read from when that folder has none, and why.
// Called by hostMain before the run (and for --help, which names the
// folder); the choice goes to the machine as MachineConfig::dos
// (machine/dos.h).
//
// The rule, first that applies:
//   --dir DIR            DIR (relative to the current folder), which must be
//                        a folder;
//   no data file         the current folder (bbsad reads and writes nothing);
//   the current folder   has something under the data file's name
//                        (moduul.s3m): the current folder, as on DOS, and
//                        what is there is what the program opens;
//   otherwise            the user's own folder for the program,
//                        $XDG_DATA_HOME/PROJECT/PROGRAM, or
//                        $HOME/.local/share/PROJECT/PROGRAM when
//                        XDG_DATA_HOME is unset, empty or relative; made on
//                        first use (makeDosFolder), so that the program's
//                        settings (MIDAS.CFG) are kept there across runs.
// The data file is read, when the DOS folder has nothing under its name,
// from beside the executable (a build's run/ folder), or else from the
// installed data folder (bin/../share/PROJECT, wherever the tree was
// installed: a prefix, a DESTDIR, a package's root).
//
// Outputs named on the command line are the host's, not DOS's: they stay
// relative to the shell's current folder.
#pragma once
#include <functional>
#include <string>

#include "machine/dos.h"

namespace host {

// What a path names, for the choice: nothing, a folder (through links), or
// anything else (a file, a FIFO, a broken link).
enum class PathKind { kNothing, kFolder, kOther };

struct DosFolderQuery {
  std::string project;         // "pcdemos": the user's folder and the data folder are named after it
  std::string program;         // "intro"
  std::string data_file;       // what the program reads and never writes ("moduul.s3m"); "" for none
  std::string exe_folder;      // absolute folder of the running program; "" when unknown
  std::string installed_data;  // the installed data folder relative to exe_folder ("../share/pcdemos")
  std::string current_folder;  // absolute
  std::string dir_option;      // --dir as given; "" when not given
  std::function<std::string(const char*)> env;  // an environment variable, "" when unset
  std::function<PathKind(const std::string&)> kind;
};

struct DosFolder {
  std::string error;        // why no folder could be chosen (one line); the rest is empty then
  std::string folder;       // absolute, normalised
  bool current = false;     // folder is the current folder
  bool make = false;        // the user's own folder: made before the run if it is not there
  std::string why;          // one line: "the current folder holds moduul.s3m", ...
  std::string data_folder;  // where the data file comes from when folder has none; "" none found

  // For the machine.
  machine::DosFolders machineFolders() const;
  // Two lines for --help: the folder this run would use, and why; where the
  // data file is read from.
  std::string describe() const;
  // The log's first event: the folder ("." for the current one, so that the
  // same run from two folders logs the same), why, and the data folder.
  std::string logFields() const;
};

// The choice; pure: it looks at the file system only through query.kind.
DosFolder chooseDosFolder(const DosFolderQuery& query);

// The query for this process: its executable's folder (/proc/self/exe), its
// current folder, its environment, the file system as it is, and the
// install's layout (PCDEMOS_DATA_FROM_BIN, from the build).
DosFolderQuery processQuery(const std::string& project, const std::string& program, const std::string& data_file,
                            const std::string& dir_option);

// Makes a chosen folder that is to be made, with its missing parents (mode
// 0700, as the user's data folders are); nothing for one that exists. False
// with a one-line reason when it cannot be made or is not a folder.
bool makeDosFolder(const DosFolder& choice, std::string& error);

}  // namespace host
