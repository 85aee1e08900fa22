/*
 * Shows frames of 32-bit pixels in a single SDL window and feeds that window's key presses to the
 * host key queue. Its state sits in one global record: Open starts the video subsystem on first
 * use and builds window, renderer and texture, Present copies a frame through them to the screen,
 * and PumpEvents drains the SDL event queue. A failed start sets a flag that makes later Open
 * calls return false at once, while Present and PumpEvents then do nothing.
 */
#include <SDL.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/display_window.h"
#include "platform/host_terminal.h"
#include "platform/process.h"
#include "platform/text_screen.h"

namespace display {
namespace {

// Width and height are those of the texture in source pixels, not of the window on screen, which
// may be twice as large.
struct Window {
  bool video_started = false;
  bool unavailable = false;  // no display: tried once and said so
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int width = 0;
  int height = 0;
};
Window g_window;

// SDL_VIDEODRIVER counts too, because it can choose a driver that needs neither an X nor a Wayland
// server.
bool DisplayNamed() {
  return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr ||
         std::getenv("SDL_VIDEODRIVER") != nullptr;
}

void SayUnavailable(const char* why) {
  g_window.unavailable = true;
  bios::WriteNote(std::string("No display (") + why + "): the graphics screen is drawn without a window.");
}

// Goes from texture to renderer to window, since destroying a renderer also frees its textures.
// The null checks let it clean up a half-built set.
void DestroyWindow() {
  if (g_window.texture) SDL_DestroyTexture(g_window.texture);
  if (g_window.renderer) SDL_DestroyRenderer(g_window.renderer);
  if (g_window.window) SDL_DestroyWindow(g_window.window);
  g_window.texture = nullptr;
  g_window.renderer = nullptr;
  g_window.window = nullptr;
  g_window.width = g_window.height = 0;
}

// Clearing video_started makes a second call harmless and lets PumpEvents return early afterwards.
void Shutdown() {
  DestroyWindow();
  if (g_window.video_started) SDL_Quit();
  g_window.video_started = false;
}

// Key code (scan code high, character low) of an SDL key press; 0xFFFF for none.
unsigned short KeyOf(const SDL_KeyboardEvent& event) {
  const SDL_Keycode sym = event.keysym.sym;
  const bool ctrl = (event.keysym.mod & KMOD_CTRL) != 0;
  const bool shift = (event.keysym.mod & KMOD_SHIFT) != 0;
  switch (sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return 0x1C0D;
    case SDLK_ESCAPE: return 0x011B;
    case SDLK_BACKSPACE: return 0x0E08;
    case SDLK_TAB: return 0x0F09;
    case SDLK_UP: return 0x4800;
    case SDLK_DOWN: return 0x5000;
    case SDLK_LEFT: return 0x4B00;
    case SDLK_RIGHT: return 0x4D00;
    case SDLK_HOME: return 0x4700;
    case SDLK_END: return 0x4F00;
    default: break;
  }
  // Letters carry no scan code: Ctrl-C gives 3, Shift-A gives 0x41 and a plain A key gives 0x61.
  if (sym >= SDLK_a && sym <= SDLK_z) {
    const int letter = sym - SDLK_a;
    if (ctrl) return static_cast<unsigned short>(letter + 1);
    return static_cast<unsigned short>((shift ? 'A' : 'a') + letter);
  }
  if (sym >= 32 && sym < 127) return static_cast<unsigned short>(sym);
  return 0xFFFF;
}

}  // namespace

bool Open(int width, int height) {
  if (g_window.unavailable) return false;
  if (!g_window.video_started) {
    if (!DisplayNamed()) {
      SayUnavailable("none named");
      return false;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      SayUnavailable(SDL_GetError());
      return false;
    }
    g_window.video_started = true;
    dos::AtTerminate(Shutdown);
  }
  // A repeated request for the same size keeps the window; another size rebuilds it.
  if (g_window.window && g_window.width == width && g_window.height == height) return true;
  DestroyWindow();
  // Small modes (320 x 200) are shown at twice their size.
  const int scale = width <= 400 ? 2 : 1;
  // Only the window is scaled: 320 x 200 opens as 640 x 400 while the texture stays 320 x 200 and
  // is stretched when copied.
  g_window.window = SDL_CreateWindow("vector", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                     width * scale, height * scale, SDL_WINDOW_SHOWN);
  if (g_window.window) g_window.renderer = SDL_CreateRenderer(g_window.window, -1, SDL_RENDERER_SOFTWARE);
  if (g_window.renderer)
    g_window.texture = SDL_CreateTexture(g_window.renderer, SDL_PIXELFORMAT_ARGB8888,
                                         SDL_TEXTUREACCESS_STREAMING, width, height);
  // One test covers the three creations, because each is skipped when the one before it gave null.
  if (!g_window.texture) {
    DestroyWindow();
    Shutdown();
    SayUnavailable(SDL_GetError());
    return false;
  }
  g_window.width = width;
  g_window.height = height;
  return true;
}

// Leaves the video subsystem running, so the next Open only has to build the window.
void Close() { DestroyWindow(); }

bool IsOpen() { return g_window.window != nullptr; }

void Present(const std::uint32_t* pixels, int width, int height) {
  // A frame of another size is dropped, as the texture update reads exactly the texture's rows
  // from the buffer.
  if (!g_window.texture || width != g_window.width || height != g_window.height) return;
  // The pitch is in bytes, four to a pixel: 1280 for a width of 320.
  SDL_UpdateTexture(g_window.texture, nullptr, pixels, width * 4);
  SDL_RenderClear(g_window.renderer);
  SDL_RenderCopy(g_window.renderer, g_window.texture, nullptr, nullptr);
  SDL_RenderPresent(g_window.renderer);
}

void PumpEvents() {
  if (!g_window.video_started) return;
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (event.type == SDL_QUIT) {
      // Closing the window asks the program to stop, as Ctrl-Break does.
      std::raise(SIGINT);
    } else if (event.type == SDL_KEYDOWN) {
      const unsigned short key = KeyOf(event.key);
      if (key != 0xFFFF) host::PushKey(key);
    }
  }
}

}  // namespace display
