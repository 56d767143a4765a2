// SDL2 loaded when a desktop window opens, so that runs without one never load it.
#include "window/sdl_library.h"

#include <dlfcn.h>

#include <string>

#include "model/run_error.h"

namespace korv {
namespace {

// The run-time name of SDL2's shared library (its ABI version 0).
constexpr const char* kLibraryName = "libSDL2-2.0.so.0";

template <typename Function>
void resolve(void* handle, Function& into, const char* name) {
  void* symbol = dlsym(handle, name);
  if (symbol == nullptr) {
    throw RunError(std::string("cannot open the window: ") + kLibraryName + " has no " + name);
  }
  into = reinterpret_cast<Function>(symbol);
}

}  // namespace

// RTLD_NOW binds the library's undefined functions at load, so one that cannot be bound fails here
// and not at a later call.
SdlLibrary::SdlLibrary() : handle_(dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL)) {
  if (handle_ == nullptr) {
    // dlerror() clears its message when read, so it is called once and the result kept.
    const char* why = dlerror();
    throw RunError(std::string("cannot open the window: ") + (why != nullptr ? why : kLibraryName));
  }
  try {
// One word names both member and symbol: CreateWindow is filled from "SDL_CreateWindow".
#define KORV_RESOLVE(name) resolve(handle_, name, "SDL_" #name)
    KORV_RESOLVE(CreateRenderer);
    KORV_RESOLVE(CreateTexture);
    KORV_RESOLVE(CreateWindow);
    KORV_RESOLVE(DestroyRenderer);
    KORV_RESOLVE(DestroyTexture);
    KORV_RESOLVE(DestroyWindow);
    KORV_RESOLVE(GetCurrentVideoDriver);
    KORV_RESOLVE(GetError);
    KORV_RESOLVE(HideWindow);
    KORV_RESOLVE(Init);
    KORV_RESOLVE(MaximizeWindow);
    KORV_RESOLVE(PollEvent);
    KORV_RESOLVE(Quit);
    KORV_RESOLVE(RenderClear);
    KORV_RESOLVE(RenderCopy);
    KORV_RESOLVE(RenderPresent);
    KORV_RESOLVE(RenderSetLogicalSize);
    KORV_RESOLVE(SetHint);
    KORV_RESOLVE(ShowMessageBox);
    KORV_RESOLVE(StartTextInput);
    KORV_RESOLVE(UpdateTexture);
    KORV_RESOLVE(WaitEventTimeout);
#undef KORV_RESOLVE
  } catch (...) {
    // A constructor that throws gets no destructor call, so the handle is released here.
    dlclose(handle_);
    throw;
  }
}

// Unloading leaves the function pointers dangling, so no call through them may follow.
SdlLibrary::~SdlLibrary() { dlclose(handle_); }

}  // namespace korv
