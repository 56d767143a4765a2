// SDL2 loaded when a desktop window opens, so that runs without one never load it.
#pragma once

#include <SDL.h>

namespace korv {

// The SDL2 functions the desktop window calls, taken from the shared library at run time.
// Loading it (and the display libraries it brings: X11, Wayland, sound) costs a terminal
// run a third of its start-up, and only the window needs it.
class SdlLibrary {
 public:
  // Loads libSDL2 and resolves every function; throws RunError naming what is missing.
  SdlLibrary();
  ~SdlLibrary();
  SdlLibrary(const SdlLibrary&) = delete;
  SdlLibrary& operator=(const SdlLibrary&) = delete;

  decltype(&SDL_CreateRenderer) CreateRenderer = nullptr;
  decltype(&SDL_CreateTexture) CreateTexture = nullptr;
  decltype(&SDL_CreateWindow) CreateWindow = nullptr;
  decltype(&SDL_DestroyRenderer) DestroyRenderer = nullptr;
  decltype(&SDL_DestroyTexture) DestroyTexture = nullptr;
  decltype(&SDL_DestroyWindow) DestroyWindow = nullptr;
  decltype(&SDL_GetCurrentVideoDriver) GetCurrentVideoDriver = nullptr;
  decltype(&SDL_GetError) GetError = nullptr;
  decltype(&SDL_HideWindow) HideWindow = nullptr;
  decltype(&SDL_Init) Init = nullptr;
  decltype(&SDL_MaximizeWindow) MaximizeWindow = nullptr;
  decltype(&SDL_PollEvent) PollEvent = nullptr;
  decltype(&SDL_Quit) Quit = nullptr;
  decltype(&SDL_RenderClear) RenderClear = nullptr;
  decltype(&SDL_RenderCopy) RenderCopy = nullptr;
  decltype(&SDL_RenderPresent) RenderPresent = nullptr;
  decltype(&SDL_RenderSetLogicalSize) RenderSetLogicalSize = nullptr;
  decltype(&SDL_SetHint) SetHint = nullptr;
  decltype(&SDL_ShowMessageBox) ShowMessageBox = nullptr;
  decltype(&SDL_StartTextInput) StartTextInput = nullptr;
  decltype(&SDL_UpdateTexture) UpdateTexture = nullptr;
  decltype(&SDL_WaitEventTimeout) WaitEventTimeout = nullptr;

 private:
  void* handle_ = nullptr;
};

}  // namespace korv
