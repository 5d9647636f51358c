#include "host/version.h"

#include "host/sdl_library.h"

namespace host {

std::string versionText(const Program& program) {
  std::string text = std::string(program.name) + " (" PCDEMOS_PROJECT ") " PCDEMOS_VERSION "\n";
  if (program.libraries) text += program.libraries() + "\n";
  // The library loaded, which may be newer than the one built against.
  std::string why;
  if (!openSdl(why)) return text + "SDL: " + why + "\n";
  SDL_version sdl;
  SDL_GetVersion(&sdl);
  text += "SDL " + std::to_string(sdl.major) + "." + std::to_string(sdl.minor) + "." + std::to_string(sdl.patch) + "\n";
  return text;
}

}  // namespace host
