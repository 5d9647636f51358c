// SDL2, opened when a run first wants it, not linked: a headless run never
// maps it, nor the forty or so display, sound and system libraries it
// brings (X11, Wayland, PulseAudio, D-Bus...), which took 7 ms of every
// start. Opened by Window::open, SdlAudioSink::available and versionText,
// before their first SDL call.
//
// Each SDL function the host calls is a pointer of the same name in
// namespace host, so the host's code calls SDL_CreateWindow(...) as it
// would the library's own and finds the pointer first. A function missing
// from the list below is an unresolved symbol when the host is linked, not
// a crash at run time.
#pragma once
#include <SDL.h>

#include <string>

// Every function of SDL2 that the host calls (SDL_BlitSurface and
// SDL_BlitScaled are macros for the two Upper ones).
#define HOST_SDL_FUNCTIONS(X)                                                                                   \
  X(SDL_ClearQueuedAudio) X(SDL_CloseAudioDevice) X(SDL_ComposeCustomBlendMode)                                 \
  X(SDL_CreateRGBSurfaceWithFormatFrom) X(SDL_CreateRenderer) X(SDL_CreateTexture) X(SDL_CreateWindow)          \
  X(SDL_DestroyRenderer) X(SDL_DestroyTexture) X(SDL_DestroyWindow) X(SDL_FillRect) X(SDL_FreeSurface)          \
  X(SDL_GL_GetProcAddress) X(SDL_GetCurrentAudioDriver) X(SDL_GetCurrentDisplayMode)                            \
  X(SDL_GetDesktopDisplayMode) X(SDL_GetError) X(SDL_GetNumAudioDevices) X(SDL_GetQueuedAudioSize)              \
  X(SDL_GetRendererInfo) X(SDL_GetRendererOutputSize) X(SDL_GetVersion) X(SDL_GetWindowDisplayIndex)            \
  X(SDL_GetWindowSurface) X(SDL_GetWindowTitle) X(SDL_InitSubSystem) X(SDL_LockSurface) X(SDL_OpenAudioDevice) \
  X(SDL_PauseAudioDevice) X(SDL_PollEvent) X(SDL_QueueAudio) X(SDL_QuitSubSystem) X(SDL_RenderClear)            \
  X(SDL_RenderCopy) X(SDL_RenderPresent) X(SDL_RenderReadPixels) X(SDL_SetHint) X(SDL_SetRenderDrawColor)       \
  X(SDL_SetRenderTarget) X(SDL_SetTextureBlendMode) X(SDL_SetTextureScaleMode) X(SDL_SetWindowFullscreen)       \
  X(SDL_SetWindowTitle) X(SDL_UnionRect) X(SDL_UnlockSurface) X(SDL_UpdateTexture) X(SDL_UpdateWindowSurface)   \
  X(SDL_UpdateWindowSurfaceRects) X(SDL_UpperBlit) X(SDL_UpperBlitScaled) X(SDL_WasInit)

namespace host {

#define HOST_SDL_POINTER(name) extern decltype(&::name) name;
HOST_SDL_FUNCTIONS(HOST_SDL_POINTER)
#undef HOST_SDL_POINTER

// Opens the library and finds every function above, once; later calls
// give the first answer. False, with the reason in one line, when it is
// not there or lacks one of them.
bool openSdl(std::string& why);
// Whether openSdl has succeeded (so that SDL may be called).
bool sdlOpen();

}  // namespace host
