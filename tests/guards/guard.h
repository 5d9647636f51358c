// Seeded random drivers: each driver runs numbered cases, and case k draws
// everything from its own generator, seeded from the run's seed and k, so any
// one case can be replayed on its own.
//
//   GUARD_CASES=N   how many cases each driver runs (default: its own few hundred)
//   GUARD_SEED=S    the run's seed (default 1)
//   GUARD_CASE=K    only case K: replays a failure
//
//   for (guards::Case c : guards::Cases(300)) {
//     SCOPED_TRACE(c.replay());      // "GUARD_SEED=1 GUARD_CASE=17"
//     ... c.random.below(10) ...
//     if (HasFailure()) break;       // one failing case is enough to tell
//   }
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "machine/machine.h"

namespace guards {

// A case's generator and the helpers the drivers draw with.
class Random {
 public:
  explicit Random(uint64_t seed) : engine_(seed) {}
  // 0 .. n-1.
  uint64_t below(uint64_t n) {
    if (n == 0) throw std::logic_error("a driver asked for a number below 0");
    return std::uniform_int_distribution<uint64_t>(0, n - 1)(engine_);
  }
  // lo .. hi inclusive.
  int64_t between(int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(engine_); }
  // True once in n.
  bool oneIn(uint64_t n) { return below(n) == 0; }
  uint8_t byte() { return uint8_t(below(256)); }
  template <typename T>
  const T& pick(const std::vector<T>& from) {
    return from[below(from.size())];
  }
  std::mt19937_64& engine() { return engine_; }

 private:
  std::mt19937_64 engine_;
};

struct Case {
  uint64_t seed, number;
  Random random;
  std::string replay() const {
    return "replay: GUARD_SEED=" + std::to_string(seed) + " GUARD_CASE=" + std::to_string(number);
  }
};

namespace detail {

inline uint64_t Mix(uint64_t x) {  // splitmix64's finaliser
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// A whole number from the environment, or `fallback` when the variable is
// not set; a value that is not a plain number fails the test that asked.
inline uint64_t FromEnvironment(const char* name, uint64_t fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (*end != '\0' || text[0] == '-') {
    ADD_FAILURE() << name << "=" << text << " is not a whole number";
    return fallback;
  }
  return value;
}

}  // namespace detail

// The cases a driver runs: `default_count` of them, or what the environment
// asks for. Each case (and its generator) is made as the loop reaches it.
class Cases {
 public:
  explicit Cases(uint64_t default_count) {
    seed_ = detail::FromEnvironment("GUARD_SEED", 1);
    if (std::getenv("GUARD_CASE")) {
      first_ = detail::FromEnvironment("GUARD_CASE", 0);
      end_ = first_ + 1;
    } else {
      end_ = detail::FromEnvironment("GUARD_CASES", default_count);
    }
  }
  struct Iterator {
    const Cases* cases;
    uint64_t k;
    Case operator*() const { return Case{cases->seed_, k, Random(detail::Mix(detail::Mix(cases->seed_) ^ k))}; }
    Iterator& operator++() {
      ++k;
      return *this;
    }
    bool operator!=(const Iterator& other) const { return k != other.k; }
  };
  Iterator begin() const { return {this, first_}; }
  Iterator end() const { return {this, end_}; }
  uint64_t count() const { return end_ - first_; }

 private:
  uint64_t seed_ = 1, first_ = 0, end_ = 0;
};

// Whether `text` could be shown as one plain line: not empty, and no line
// break or other control byte in it.
inline bool OnePlainLine(const std::string& text) {
  if (text.empty()) return false;
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

// Row `n` of the machine's text screen, without its trailing blanks.
inline std::string ScreenRow(const machine::Machine& m, int n) {
  std::string s;
  for (int col = 0; col < 80; ++col) s += char(m.memory.data()[0xB8000 + (n * 80 + col) * 2]);
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

// A fresh folder under /tmp, the current directory while it lives (the kit
// reads and writes the current directory), removed with what it holds.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& name) {
    std::string pattern = "/tmp/" + name + "-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch folder");
    path_ = pattern;
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  ~ScratchFolder() {
    std::filesystem::current_path(old_);
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_, old_;
};

}  // namespace guards
