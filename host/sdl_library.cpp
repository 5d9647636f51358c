#include "host/sdl_library.h"

#include <dlfcn.h>

namespace host {

#define HOST_SDL_POINTER(name) decltype(&::name) name = nullptr;
HOST_SDL_FUNCTIONS(HOST_SDL_POINTER)
#undef HOST_SDL_POINTER

namespace {

// The shared object's name as the linker would have recorded it.
constexpr const char* kSdlLibrary = "libSDL2-2.0.so.0";

struct Opened {
  bool ok = false;
  std::string why;
};

Opened openOnce() {
  Opened o;
  void* lib = dlopen(kSdlLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* e = dlerror();
    o.why = e ? e : std::string(kSdlLibrary) + " does not load";
    return o;
  }
  // The library stays loaded to the end of the process: SDL's own threads
  // and exit handlers may run from it.
#define HOST_SDL_FIND(name)                                                 \
  name = reinterpret_cast<decltype(&::name)>(dlsym(lib, #name));          \
  if (!name) {                                                            \
    o.why = std::string(kSdlLibrary) + " has no " #name " (SDL too old)"; \
    return o;                                                             \
  }
  HOST_SDL_FUNCTIONS(HOST_SDL_FIND)
#undef HOST_SDL_FIND
  o.ok = true;
  return o;
}

const Opened& opened() {
  static const Opened o = openOnce();
  return o;
}

bool asked = false;

}  // namespace

bool openSdl(std::string& why) {
  asked = true;
  why = opened().why;
  return opened().ok;
}

bool sdlOpen() { return asked && opened().ok; }

}  // namespace host
