// A program run as a user runs it: its own process, arguments passed as they
// are (no shell between), in a folder of its own, its standard output and
// error kept. A run that outlives its time limit is killed and says so.
#pragma once
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/scratch_dir.h"

namespace testing_host {

struct ChildRun {
  bool exited = false;  // ended by itself (exit code in `code`)
  int code = -1;
  bool killed = false;  // outlived its time limit
  double seconds = 0;   // from the start (or from the mark `during` set) to its end
  std::string out, err;
};

inline std::string slurpFile(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The folder `name` in the test's scratch folder, made fresh, with the
// intro's module beside it unless `with_module` is false.
inline std::filesystem::path freshFolder(const testing_pc::ScratchDir& scratch, const std::string& name,
                                         bool with_module = true) {
  namespace fs = std::filesystem;
  const fs::path dir = scratch.folder(name);
  if (with_module) fs::copy_file(fs::path(RUN_DIR) / "moduul.s3m", dir / "moduul.s3m");
  return dir;
}

// Runs `path` with `args` in `dir`. `during` (if given) runs in this process
// while the child does, gets its pid, and returns the moment from which
// `seconds` is counted (for a signal: when it was sent).
inline ChildRun runChild(const std::string& path, const std::vector<std::string>& args,
                         const std::filesystem::path& dir, double limit_s = 30,
                         const std::function<std::chrono::steady_clock::time_point(pid_t)>& during = {}) {
  const std::string out_path = (dir / ".child-stdout").string(), err_path = (dir / ".child-stderr").string();
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    if (!freopen(out_path.c_str(), "w", stdout) || !freopen(err_path.c_str(), "w", stderr)) _exit(126);
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  ChildRun r;
  if (during) start = during(pid);
  int status = 0;
  pid_t done = 0;
  while ((done = waitpid(pid, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() - start < std::chrono::duration<double>(limit_s))
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  if (done == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    r.killed = true;
  }
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.exited = !r.killed && WIFEXITED(status);
  r.code = r.exited ? WEXITSTATUS(status) : -1;
  r.out = slurpFile(out_path);
  r.err = slurpFile(err_path);
  return r;
}

// Waits (up to 10 s) until the process catches `sig` (its host has set its
// handlers, as /proc tells), and returns that moment.
inline std::chrono::steady_clock::time_point whenCatching(pid_t pid, int sig) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  const std::string status = "/proc/" + std::to_string(pid) + "/status";
  while (std::chrono::steady_clock::now() < give_up) {
    std::ifstream f(status);
    for (std::string line; std::getline(f, line);)
      if (line.rfind("SigCgt:", 0) == 0 && (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1) & 1))
        return std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ADD_FAILURE() << "the process never caught signal " << sig;
  return std::chrono::steady_clock::now();
}

// The lines of a text, without their ends ("a\nb\n" is two lines).
inline std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream s(text);
  for (std::string l; std::getline(s, l);) lines.push_back(l);
  return lines;
}

}  // namespace testing_host
