/*
 * Decides which host folder serves as the DOS program's current folder and where data files
 * missing from it are read. processQuery gathers the real process's facts, and chooseDosFolder
 * decides from that query alone, reaching the environment and the disk only through its env and
 * kind callbacks. The resulting DosFolder is then turned into machine settings, a text for the
 * user or log fields. Choosing creates nothing: makeDosFolder does that, and it looks at make and
 * folder but not at error, so error has to be checked first.
 */
#include "host/dos_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "host/options.h"
#include "host/output_file.h"
#include "machine/machine.h"

namespace host {

namespace {

namespace fs = std::filesystem;

// a/b, normalised, without a trailing slash (but "/").
std::string join(const std::string& a, const std::string& b) {
  // An absolute b replaces a, which is how an absolute --dir works. An empty b only adds a slash,
  // stripped below. Normalising is textual: symbolic links are not resolved.
  std::string s = (fs::path(a) / b).lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

bool isFile(const DosFolderQuery& q, const std::string& path) { return q.kind(path) == PathKind::kOther; }

}  // namespace

DosFolder chooseDosFolder(const DosFolderQuery& q) {
  DosFolder d;
  if (q.current_folder.empty()) {
    d.error = "the current folder has no name (it was removed?); --dir DIR names a folder for the program's files";
    return d;
  }
  const std::string current = join(q.current_folder, "");
  if (!q.dir_option.empty()) {
    d.folder = join(current, q.dir_option);
    if (q.kind(d.folder) != PathKind::kFolder) {
      // A fresh result, so that the rejected folder does not travel with the error.
      DosFolder failed;
      failed.error = "--dir: " + quoted(q.dir_option) + " is not a folder";
      return failed;
    }
    d.why = "--dir names it";
  } else if (q.data_file.empty()) {
    d.folder = current;
    d.why = q.program + " reads no data file: the current folder";
  } else if (q.kind(join(current, q.data_file)) != PathKind::kNothing) {
    // Anything by that name counts here, even a folder or a broken link.
    d.folder = current;
    d.why = "the current folder holds " + q.data_file;
  } else {
    const std::string xdg = q.env("XDG_DATA_HOME"), home = q.env("HOME");
    std::string base;
    // A relative XDG_DATA_HOME is passed over and HOME is tried next.
    if (!xdg.empty() && xdg[0] == '/') base = xdg;
    else if (!home.empty() && home[0] == '/') base = join(home, ".local/share");
    if (base.empty()) {
      d.error = "no folder of the user's own: neither XDG_DATA_HOME nor HOME names a folder from / (--dir DIR names one)";
      return d;
    }
    // With only HOME=/home/u set, project p and program q give /home/u/.local/share/p/q.
    d.folder = join(join(base, q.project), q.program);
    d.make = true;
    d.why = "the current folder has no " + q.data_file + ": " + q.program + "'s own folder, made on first use";
  }
  // Both sides went through join, so --dir . compares equal; a symbolic link to the same folder
  // does not.
  d.current = d.folder == current;
  if (!q.data_file.empty() && q.kind(join(d.folder, q.data_file)) == PathKind::kNothing && !q.exe_folder.empty()) {
    // The program's own folder wins over the installed one. If neither has the file, data_folder
    // stays empty and that is no error.
    for (const std::string& candidate : {join(q.exe_folder, ""), join(q.exe_folder, q.installed_data)})
      if (isFile(q, join(candidate, q.data_file))) {
        d.data_folder = candidate;
        break;
      }
  }
  return d;
}

machine::DosFolders DosFolder::machineFolders() const {
  machine::DosFolders f;
  if (!current) f.current = folder;  // "": the process's own, as DOS names it
  if (!data_folder.empty()) f.append.push_back(data_folder);
  return f;
}

std::string DosFolder::describe() const {
  if (!error.empty()) return "files: no folder for the program's files: " + error + "\n";
  std::string text = "files: the DOS current folder is " + folder + "\n       (" + why + ")\n";
  if (!data_folder.empty()) text += "       data files it lacks are read from " + data_folder + "\n";
  text += "       outputs named on the command line are relative to the shell's current folder\n";
  return text;
}

std::string DosFolder::logFields() const {
  // Bare JSON members without the enclosing braces, which the caller has to supply.
  std::string fields = "\"event\":\"dos-folder\",\"folder\":" + machine::jsonString(current ? "." : folder) +
                       ",\"why\":" + machine::jsonString(why);
  if (!data_folder.empty()) fields += ",\"data_folder\":" + machine::jsonString(data_folder);
  return fields;
}

DosFolderQuery processQuery(const std::string& project, const std::string& program, const std::string& data_file,
                            const std::string& dir_option) {
  DosFolderQuery q;
  q.project = project;
  q.program = program;
  q.data_file = data_file;
  q.dir_option = dir_option;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // On failure exe_folder stays empty, which turns off the search for a data folder.
  if (!ec) q.exe_folder = exe.parent_path().string();
  q.installed_data = PCDEMOS_DATA_FROM_BIN;
  const fs::path cwd = fs::current_path(ec);
  // An empty name here becomes chooseDosFolder's first error.
  if (!ec) q.current_folder = cwd.string();
  q.env = [](const char* name) {
    const char* v = std::getenv(name);
    return std::string(v ? v : "");
  };
  q.kind = [](const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? PathKind::kFolder : PathKind::kOther;
    return ::lstat(path.c_str(), &st) == 0 ? PathKind::kOther : PathKind::kNothing;  // a broken link
  };
  return q;
}

bool makeDosFolder(const DosFolder& choice, std::string& error) {
  if (!choice.make) return true;
  // Each missing folder from the top down, as the user's own (0700).
  std::string path;
  // For /home/u the steps are /, /home and /home/u.
  for (const fs::path& part : fs::path(choice.folder)) {
    path = path.empty() ? part.string() : join(path, part.string());
    // EEXIST also comes from a plain file in the way: midway the next mkdir then fails, and at the
    // last step the stat below catches it.
    if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) continue;
    error = "cannot make the folder for the program's files " + shownName(path) + ": " + std::strerror(errno);
    return false;
  }
  struct stat st;
  if (::stat(choice.folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = "cannot make the folder for the program's files " + shownName(choice.folder) +
            ": something else is in its place";
    return false;
  }
  return true;
}

}  // namespace host
