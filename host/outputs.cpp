#include "host/outputs.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "host/dro.h"
#include "host/frame_hash_file.h"
#include "host/host.h"
#include "host/output_file.h"
#include "host/picture.h"
#include "host/png.h"
#include "host/record.h"
#include "host/text_screen.h"
#include "host/wav.h"
#include "machine/machine.h"
#include "machine/opl2.h"

namespace host {

struct Outputs::PendingShot {
  Shot shot;
  std::unique_ptr<OutputFile> out;
};

namespace {

namespace fs = std::filesystem;

bool fail(std::string& error, const std::string& what) {
  if (error.empty()) error = what;
  return false;
}

// A file as the clash check sees it: what the name leads to now, if
// anything, and the path once links and dots are resolved.
struct FileIdentity {
  bool exists = false, replaced = true;  // replaced: a file, or nothing yet (not a device or a pipe)
  dev_t device = 0;
  ino_t inode = 0;
  std::string resolved;

  explicit FileIdentity(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
      exists = true;
      replaced = S_ISREG(st.st_mode);
      device = st.st_dev;
      inode = st.st_ino;
    }
    std::error_code ec;
    resolved = fs::weakly_canonical(fs::absolute(path, ec), ec).string();
    if (ec) resolved = path;
  }
  bool same(const FileIdentity& other) const {
    return (exists && other.exists && device == other.device && inode == other.inode) || resolved == other.resolved;
  }
};

}  // namespace

std::string outputRefusal(const Program& program, const HostOptions& o) {
  struct Named {
    std::string option, path;
  };
  std::vector<Named> outputs;
  for (auto [option, path] : {std::pair{"--opl", &o.opl}, {"--text", &o.text}, {"--log", &o.log},
                              {"--frame-hashes", &o.frame_hashes}, {"--wav", &o.wav}, {"--record", &o.record}})
    if (!path->empty()) outputs.push_back({option, *path});
  for (const Shot& s : o.shots) outputs.push_back({"--shot", s.path});
  if (!o.record.empty() && !Recorder::writesContainer(o.record))
    return "--record: " + host::quoted(o.record) +
           " names no container the recorder writes: FILE.mkv (the archive), or FILE.mp4, FILE.m4v or FILE.mov (to "
           "share)";
  struct Read {
    std::string what;
    FileIdentity file;
  };
  std::vector<Read> reads;
  // The program's files are in the DOS current folder; its data file may
  // come from one of the folders DOS searches after it.
  const std::string current = o.dos.current.empty() ? "" : o.dos.current + "/";
  for (const Program::File& f : program.files) {
    reads.push_back({std::string(program.name) + "'s " + f.what, FileIdentity(current + f.name)});
    if (program.data_file && std::string(f.name) == program.data_file)
      for (const std::string& folder : o.dos.append)
        reads.push_back({std::string(program.name) + "'s " + f.what, FileIdentity(folder + "/" + f.name)});
  }
  reads.push_back({std::string("the program ") + program.name + " itself", FileIdentity("/proc/self/exe")});
  std::vector<FileIdentity> seen;
  for (size_t i = 0; i < outputs.size(); ++i) {
    const FileIdentity file(outputs[i].path);
    for (const Read& r : reads)
      if (file.same(r.file))
        return outputs[i].option + " " + host::quoted(outputs[i].path) + " is " + r.what +
               ": an output never replaces a file the run reads";
    if (file.replaced)
      for (size_t j = 0; j < i; ++j)
        if (seen[j].replaced && file.same(seen[j]))
          return outputs[j].option + " " + host::quoted(outputs[j].path) + " and " + outputs[i].option + " " +
                 host::quoted(outputs[i].path) + " are one file: each output needs a file of its own";
    seen.push_back(file);
  }
  return "";
}

Outputs::Outputs(const HostOptions& options) : o_(options) {}

Outputs::~Outputs() = default;

bool Outputs::open(std::string& error) {
  if (!o_.opl.empty()) {
    opl_ = std::make_unique<DroCapture>(o_.opl);
    if (!opl_->open(error)) return false;
  }
  if (!o_.text.empty()) {
    text_ = std::make_unique<OutputFile>(o_.text);
    if (!text_->open(error)) return false;
  }
  if (!o_.log.empty()) {
    log_ = std::make_unique<OutputFile>(o_.log);
    if (!log_->open(error)) return false;
    if (!log_->stream()) return log_->commit(error);  // false, with the reason
  }
  if (!o_.frame_hashes.empty()) {
    hashes_ = std::make_unique<FrameHashFile>(o_.frame_hashes);
    if (!hashes_->open(error)) return false;
  }
  if (!o_.wav.empty()) {
    wav_ = std::make_unique<WavSink>(o_.wav);
    if (!wav_->prepare(error)) return false;
  }
  for (const Shot& s : o_.shots) {
    pending_shots_.push_back({s, std::make_unique<OutputFile>(s.path)});
    if (!pending_shots_.back().out->open(error)) return false;
  }
  std::stable_sort(pending_shots_.begin(), pending_shots_.end(),
                   [](const PendingShot& a, const PendingShot& b) { return a.shot.at_ns < b.shot.at_ns; });
  if (!o_.record.empty()) {
    recorder_ = std::make_unique<Recorder>(
        o_.record, ShareSettings{o_.video_size, o_.video_fps, o_.look.value_or(Look::kPlain)});
    if (!recorder_->start(error)) return false;
  }
  return true;
}

void Outputs::attach(machine::Machine& m) {
  if (opl_)
    m.opl2().setWriteObserver([this](machine::ns_t at, uint8_t reg, uint8_t value) {
      if (!stopped_ns_) opl_->write(at, reg, value);
    });
}

void Outputs::stopped(machine::ns_t at_ns) {
  if (!stopped_ns_) stopped_ns_ = at_ns;
}

std::vector<machine::AudioSink*> Outputs::soundSinks() const {
  std::vector<machine::AudioSink*> sinks;
  if (wav_) sinks.push_back(wav_.get());
  if (recorder_) sinks.push_back(recorder_.get());
  return sinks;
}

void Outputs::frame(const machine::Frame& f) {
  if (stopped_ns_) return;
  if (hashes_) hashes_->add(f);
  takeShotsBefore(f.time_ns);
  if (!pending_shots_.empty()) last_frame_ = f, have_frame_ = true;
  if (recorder_) recorder_->frame(f);
}

bool Outputs::keepsLog() const { return log_ && !log_->failed(); }

void Outputs::log(const std::string& fields) {
  if (keepsLog() && std::fprintf(log_->stream(), "{%s}\n", fields.c_str()) < 0) log_->fail(errno);
}

// Frames are taken at the start of each retrace; the frame shown at time t
// is the newest one taken at or before t. The PNG is written at once; a
// failure is told after the run, with the others (see finish()).
void Outputs::takeShotsBefore(machine::ns_t next_frame_ns) {
  while (!pending_shots_.empty() && have_frame_ && pending_shots_.front().shot.at_ns < next_frame_ns) {
    saveShot(pending_shots_.front());
    taken_shots_.push_back(std::move(pending_shots_.front().out));
    pending_shots_.erase(pending_shots_.begin());
  }
}

// With --video-size or --look the shot is the picture at that size (1080p
// unless given), plain or with the look, as RGB; else the exact picture the
// machine shows (a mode 13h frame indexed, with the DAC as its palette).
void Outputs::saveShot(PendingShot& s) {
  if (!have_frame_) {
    s.out->fail("no frame was shown before the run ended");
  } else if (o_.video_size.width > 0 || o_.look) {
    const VideoSize size = o_.video_size.width > 0 ? o_.video_size : kDefaultVideoSize;
    std::vector<uint8_t> rgb, canvas;
    machine::renderRgb(last_frame_, rgb);
    PictureMaker().draw(rgb.data(), last_frame_.width(), last_frame_.height(), o_.look.value_or(Look::kPlain),
                        size.width, size.height, canvas);
    writePngRgb(canvas.data(), size.width, size.height, *s.out);
  } else {
    writePng(last_frame_, *s.out);
  }
}

bool Outputs::finish(machine::Machine& m, std::string& error) {
  const machine::ns_t end_ns = stopped_ns_ ? *stopped_ns_ : m.clock.now_ns();
  bool ok = true;
  std::string why;
  for (PendingShot& s : pending_shots_) {
    // The frame shown at a moment the run did not reach is no frame.
    if (s.shot.at_ns > end_ns) {
      char what[96];
      std::snprintf(what, sizeof what, "the run ended at %.2f s, before %g s: ", double(end_ns) / 1e9,
                    double(s.shot.at_ns) / 1e9);
      ok = fail(error, what + shownName(s.shot.path) + " not written");
      s.out->discard();
    } else {
      saveShot(s);
      taken_shots_.push_back(std::move(s.out));
    }
  }
  pending_shots_.clear();
  for (auto& out : taken_shots_)
    if (!out->commit(why)) ok = fail(error, why);
  taken_shots_.clear();
  if (hashes_ && !hashes_->finish(why)) ok = fail(error, why);
  if (wav_) {
    wav_->close();
    if (!wav_->finish(why)) ok = fail(error, why);
  }
  if (recorder_ && !recorder_->finish(why)) ok = fail(error, why);
  if (log_ && !log_->commit(why)) ok = fail(error, why);
  log_.reset();
  if (opl_ && !opl_->finish(end_ns, why)) ok = fail(error, why);
  // --text: the text screen as the program left it.
  if (text_) {
    const std::string text = textScreen(m, true);
    std::FILE* f = text_->stream();
    if (f && std::fwrite(text.data(), 1, text.size(), f) != text.size()) text_->fail(errno);
    if (!text_->commit(why)) ok = fail(error, why);
  }
  return ok;
}

}  // namespace host
