// The SDL2 window: the machine's frames at a 4:3 picture aspect, and host
// keys turned into PC scan codes. The picture is sharp at the largest 4:3
// size that fits (--scale-filter sharp, the default: every source row and
// column as tall and wide as the others), nearest at the largest whole step
// of 320 x 240 (--scale-filter nearest), or has the VGA monitor's look
// (--look crt). Pictures go through SDL's accelerated renderer when there is
// a GPU (host/window_look.h draws the sharp picture and the look there),
// else (no graphics device, no renderer, or OpenGL drawn by the processor)
// they are scaled here into the window's surface, in each row only the part
// that changed (the look, host/crt.h, the whole picture when any changed).
//
// The only place SDL appears (with host/window_look.h, its renderer's
// drawing, and host/sdl_audio.h, the sound device). Used by the real-time
// front-end (host/realtime.h), which is what runs when --headless is not
// given.
//
// The display refreshes at its own rate (60 Hz, most often), the machine
// shows 70 frames a second: the window holds the two newest machine frames,
// and at each display refresh the front-end asks it for the picture of that
// refresh's moment (host/presentation.h: RefreshSchedule says when,
// pickForRefresh which frame).
//
// Keys the host keeps for itself (never passed to the PC):
//   Ctrl+F5        screenshot (the front-end saves the frame and the window's picture)
//   Pause          pause / resume
//   Tab            held: the machine runs as fast as it can
//   F11, Alt+Enter fullscreen on / off
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <memory>

#include "host/crt.h"
#include "host/keys.h"
#include "host/picture.h"
#include "host/presentation.h"
#include "host/scaler.h"
#include "machine/vga.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Surface;
struct SDL_Rect;

namespace host {

class RendererLook;

// What the user asked of the host since the last pump().
struct WindowEvents {
  bool closed = false;      // the window was closed
  bool screenshot = false;  // Ctrl+F5
  bool pause = false;       // Pause was pressed (toggles)
};

// What the window shows over the picture: nothing, "Paused" (in the middle,
// while the run is paused) or the fast run's mark (in a corner, while Tab is
// held).
enum class WindowMark { kNone, kPaused, kFast };

// The columns x0..x1 of a picture row that changed (x0 > x1: none).
struct RowSpan {
  int16_t x0 = 1, x1 = 0;
};
// Whether rows a and b (n pixels) differ, and where: the first and last
// pixel that differ. Used by the window's surface path for every row of
// every picture it shows.
template <typename T>
bool changedSpan(const T* a, const T* b, int n, RowSpan& span);

class Window {
 public:
  Window();
  ~Window();
  // Opens the window; false, with the reason, when none can be opened: no
  // display named in the environment, or SDL refuses one. Where
  // SDL_VIDEODRIVER names no driver, SDL is given only the drivers whose
  // display the environment names (x11 for DISPLAY, wayland for
  // WAYLAND_DISPLAY), so that nothing probes for a display that is not there
  // (or writes to the terminal about it).
  // The picture is plain (nearest at whole steps of 320 x 240, or sharp at
  // the largest 4:3 size that fits) or has the monitor's look (sharp where
  // the window is too small for its beams).
  bool open(const std::string& title, bool fullscreen, int scale, Present present, ScaleFilter filter, Look look,
            std::string& error);
  // Every machine frame as the machine takes it (the real-time front-end
  // hands each over, while seeking too): the window keeps the two newest for
  // the refreshes that show them.
  void take(const machine::Frame& frame);
  // A display refresh at virtual moment at_ns (the front-end's pacing calls
  // it at each refresh): draws the picture pickForRefresh gives for it,
  // unless the window shows that picture already. Returns whether a new
  // picture was presented.
  bool refresh(machine::ns_t at_ns);
  // Shows the newest frame taken (after a seek, while running fast, paused).
  bool showNewest();
  // The newest frame taken (nullptr before the first): what Ctrl+F5 saves.
  const machine::Frame* newest() const { return count_ > 0 ? &held_[size_t(newer_)] : nullptr; }
  // The index of the (newer) machine frame in the picture shown last.
  uint64_t shownFrame() const { return shown_.newer; }
  // Passes the PC's keys on (none when keys is null: they are dropped)
  // and gathers the host's own. Called by the front-end at every sync, and
  // while it is paused.
  WindowEvents pump(KeyFeed* keys);
  // Whether Tab is held down.
  bool fastHeld() const { return fast_held_; }
  // The run's moment and the mark to show (the front-end calls it at every
  // sync and when the run pauses or resumes): the title names the program
  // and the moment to a tenth of a second ("intro - 40.2 s", then " - Paused"
  // or " - fast"), and a new mark is drawn at once.
  void setStatus(machine::ns_t moment_ns, WindowMark mark);
  std::string title() const;
  bool isOpen() const { return window_ != nullptr; }
  // The picture as the window shows it now: width x height RGB.
  bool readPicture(std::vector<uint8_t>& rgb, int& width, int& height);
  // Wall nanoseconds between two refreshes of the display the window is on,
  // as it says (60 Hz when it does not); read again when the window moves to
  // another display.
  int64_t refreshWallNs() const { return refresh_ns_; }
  // Whether presenting waits for the display's refresh (a renderer with
  // vsync); the front-end then presents a little before each refresh.
  bool vsync() const { return vsync_; }
  // Which way pictures reach the screen: "renderer" (SDL's accelerated
  // renderer, the GPU scales) or "surface" (scaled here into the window's
  // own surface: where the only renderer is OpenGL drawn by the processor).
  const char* path() const { return renderer_ ? "renderer" : "surface"; }

 private:
  // The picture the window shows: one frame (older == newer) or a blend.
  struct Shown {
    uint64_t older = ~0ull, newer = ~0ull;
    uint32_t newer_share = 0;
    bool operator==(const Shown&) const = default;
  };
  // Draws the frame held in slot, unless the window shows its picture
  // already.
  bool show(int slot);
  // Draws what the window shows again, whole (the window exposed or resized).
  void redraw();
  // The RGB picture of held frame slot (rendered once a frame).
  const std::vector<uint8_t>& rgbOf(int slot);
  // The same as 0x00RRGGBB pixels (the surface path's blends).
  const std::vector<uint32_t>& pixelsOf(int slot);
  void readRefreshRate();
  void toggleFullscreen();
  bool upload(const uint8_t* rgb, int w, int h);
  void draw();
  // The surface path: the picture as 0x00RRGGBB pixels in px_, then drawn
  // scaled into the window surface where it differs from the picture shown
  // (shown_px_). Each returns whether it presented anything.
  void toPixels(const uint8_t* rgb, int w, int h);
  bool showPixels();
  // A blend of two held frames, newer_share of 256 from the newer, made in
  // px_ and shown as showPixels shows it.
  bool showBlend(int older, int newer, uint32_t newer_share);
  // A mode 13h frame a, or its blend with the newer b (newer_share of 256;
  // both with one palette): only what differs from the picture shown is
  // made and drawn (new indices, a blend's spans, colours a new palette
  // changed).
  bool showIndexed(const machine::Frame& a, const machine::Frame* b, uint32_t newer_share);
  // Draws the spans_ of shown_px_ that changed (whole: all of it and the
  // border) and marks them drawn.
  bool drawShown(bool whole);
  // Where the picture goes in an out_w x out_h window (4:3: nearest, whole
  // steps of 320 x 240 when it fits; else the largest that fits).
  void placePicture(int out_w, int out_h, int& x, int& y, int& w, int& h) const;
  bool nearest() const { return filter_ == ScaleFilter::kNearest && look_ == Look::kPlain; }
  // The surface path's sharp picture and monitor's look (into the surface's
  // pixels at x, y, dw x dh; opaque: the alpha a pixel needs).
  bool drawLook(SDL_Surface* surface, int x, int y, int dw, int dh, uint32_t opaque, bool whole);
  // The end of a surface pass: the spans taken, the mark painted, the
  // surface unlocked and sent (whole, or the bands drawn).
  bool sendSurface(SDL_Surface* surface, std::vector<SDL_Rect>& bands, bool whole);
  // The mark over the picture: where it goes (and its font's scale) for a
  // picture at x, y, w x h; drawn through the renderer, or painted into the
  // locked surface (its rectangle added to the bands to update).
  void markPlace(int x, int y, int w, int h, SDL_Rect& at, int& scale) const;
  const char* markText() const;
  void drawMark(const SDL_Rect& picture);
  void paintMark(SDL_Surface* surface, std::vector<SDL_Rect>& bands);

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int texture_w_ = 0, texture_h_ = 0;
  // The surface path's new and shown pictures, and the mapping of window
  // columns to picture columns, remade when the window's size changes.
  std::vector<uint32_t> px_, shown_px_;
  // When indexed_shown_: shown_px_ is shown_idx_ through shown_dac_, but for
  // a span of each row (blend_spans_) where it is a blend of two frames.
  std::vector<uint8_t> shown_idx_;
  std::array<uint8_t, 768> shown_dac_{};
  std::vector<RowSpan> blend_spans_;
  bool indexed_shown_ = false;
  std::vector<uint32_t> row_a_, row_b_;  // a row's new pixels, made before they are drawn
  int px_w_ = 0, px_h_ = 0, shown_px_w_ = 0, shown_px_h_ = 0, cleared_w_ = 0, cleared_h_ = 0;
  std::vector<int> column_of_;
  int columns_for_w_ = 0, columns_dst_w_ = 0;
  std::vector<uint32_t> scaled_;
  std::vector<RowSpan> spans_;  // per picture row: what changed since it was drawn
  static constexpr size_t kMaxBands = 16;
  std::vector<SDL_Rect> bands_;
  // The look, and what draws it: through a renderer, and on the surface path
  // the sharp plans (the picture scaled across, wide_, and the window rows
  // and columns each source row and column reaches) and the monitor's look.
  ScaleFilter filter_ = ScaleFilter::kSharp;
  Look look_ = Look::kPlain;
  std::unique_ptr<RendererLook> renderer_look_;
  ScaleAxis cols_, rows_;
  std::vector<int> col_from_, col_to_, row_from_, row_to_, dirty_c0_, dirty_c1_;
  std::vector<uint32_t> wide_;
  CrtLook crt_;
  std::vector<uint8_t> crt_src_, crt_rgb_, changed_rows_;
  std::string title_;
  uint64_t title_tenths_ = ~0ull;
  WindowMark mark_ = WindowMark::kNone;
  SDL_Texture* mark_texture_ = nullptr;
  WindowMark mark_texture_for_ = WindowMark::kNone;
  int mark_texture_scale_ = 0;
  bool fullscreen_ = false;
  bool fast_held_ = false;
  bool vsync_ = false;
  Present present_ = Present::kNewest;
  int64_t refresh_ns_ = 16'666'667;
  // The two newest frames (slot newer_ and the other one; count_ of them
  // held), their RGB pictures and (for the surface path's blends) pixels
  // when made, and a copy of the last single frame shown (a new frame with
  // the same picture is not drawn again).
  std::array<machine::Frame, 2> held_;
  std::array<std::vector<uint8_t>, 2> held_rgb_;
  std::array<bool, 2> held_rgb_made_{};
  std::array<std::vector<uint32_t>, 2> held_px_;
  std::array<bool, 2> held_px_made_{};
  int newer_ = 0, count_ = 0;
  machine::Frame shown_frame_;
  bool shown_frame_valid_ = false;
  Shown shown_;
  std::vector<uint8_t> blend_;
};

}  // namespace host
