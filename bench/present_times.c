/* Records the moment of every picture a program hands to SDL for the screen
 * (SDL_UpdateWindowSurface, SDL_UpdateWindowSurfaceRects, SDL_RenderPresent),
 * for bench/present_gaps.sh. Loaded with LD_PRELOAD beside any build of the
 * window host, old or new, so that both are measured the same way; the calls
 * go on to SDL unchanged. At exit it writes one line a picture to the file
 * named by PRESENT_TIMES_OUT (if it showed any): nanoseconds of
 * CLOCK_MONOTONIC, taken when SDL's call returns.
 *
 *   cc -O2 -shared -fPIC -o present_times.so present_times.c -ldl
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

enum { kMax = 1 << 20 };
static int64_t times_ns[kMax];
static int count;

static void note(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  if (count < kMax) times_ns[count++] = (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

static void* next(const char* name) {
  void* f = dlsym(RTLD_NEXT, name);
  if (!f) {
    fprintf(stderr, "present_times: %s not found\n", name);
    abort();
  }
  return f;
}

int SDL_UpdateWindowSurface(void* window) {
  static int (*real)(void*);
  if (!real) real = (int (*)(void*))next("SDL_UpdateWindowSurface");
  int r = real(window);
  note();
  return r;
}

int SDL_UpdateWindowSurfaceRects(void* window, const void* rects, int n) {
  static int (*real)(void*, const void*, int);
  if (!real) real = (int (*)(void*, const void*, int))next("SDL_UpdateWindowSurfaceRects");
  int r = real(window, rects, n);
  note();
  return r;
}

void SDL_RenderPresent(void* renderer) {
  static void (*real)(void*);
  if (!real) real = (void (*)(void*))next("SDL_RenderPresent");
  real(renderer);
  note();
}

__attribute__((destructor)) static void save(void) {
  const char* path = getenv("PRESENT_TIMES_OUT");
  /* Not for a process that showed nothing (/usr/bin/time around the run). */
  if (!path || count == 0) return;
  FILE* f = fopen(path, "w");
  if (!f) return;
  for (int i = 0; i < count; ++i) fprintf(f, "%lld\n", (long long)times_ns[i]);
  fclose(f);
}
