// The SHA-256 digest of a file, to name exactly which table a run read.
#include "io/file_digest.h"

#include <dlfcn.h>

#include <array>
#include <memory>
#include <optional>

#include <openssl/evp.h>

#include "io/input_file.h"
#include "model/run_error.h"

namespace korv {
namespace {

// OpenSSL's digest functions, taken from libcrypto when the first digest is asked for: the
// library is large, and binding it at every start cost a short run a fifth of its start-up.
struct Crypto {
  decltype(&EVP_MD_CTX_new) newContext = nullptr;
  decltype(&EVP_MD_CTX_free) freeContext = nullptr;
  decltype(&EVP_sha256) sha256 = nullptr;
  decltype(&EVP_DigestInit_ex) init = nullptr;
  decltype(&EVP_DigestUpdate) update = nullptr;
  decltype(&EVP_DigestFinal_ex) finish = nullptr;
  bool loaded = false;
};

// The run-time name of OpenSSL 3's libcrypto.
constexpr const char* kCryptoLibrary = "libcrypto.so.3";

template <typename Function>
bool resolve(void* handle, Function& into, const char* name) {
  into = reinterpret_cast<Function>(dlsym(handle, name));
  return into != nullptr;
}

Crypto loadCrypto() {
  Crypto c;
  // Kept loaded for the process: the functions are used for as long as it runs.
  void* handle = dlopen(kCryptoLibrary, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return c;
  c.loaded = resolve(handle, c.newContext, "EVP_MD_CTX_new") && resolve(handle, c.freeContext, "EVP_MD_CTX_free") &&
             resolve(handle, c.sha256, "EVP_sha256") && resolve(handle, c.init, "EVP_DigestInit_ex") &&
             resolve(handle, c.update, "EVP_DigestUpdate") && resolve(handle, c.finish, "EVP_DigestFinal_ex");
  return c;
}

const Crypto& crypto() {
  static const Crypto loaded = loadCrypto();
  return loaded;
}

}  // namespace

std::string sha256OfFile(const std::filesystem::path& path) {
  std::optional<InputFile> file = InputFile::ifPresent(path);
  if (!file) throw RunError(path.string() + ": cannot be opened to compute its SHA-256");
  std::istream& in = file->stream();
  const Crypto& c = crypto();
  if (!c.loaded) throw RunError(path.string() + ": SHA-256 unavailable (" + kCryptoLibrary + " cannot be loaded)");
  const std::unique_ptr<EVP_MD_CTX, decltype(c.freeContext)> context(c.newContext(), c.freeContext);
  if (!context || c.init(context.get(), c.sha256(), nullptr) != 1) {
    throw RunError(path.string() + ": SHA-256 unavailable");
  }
  std::array<char, 65536> buffer{};
  while (in) {
    in.read(buffer.data(), buffer.size());
    c.update(context.get(), buffer.data(), static_cast<size_t>(in.gcount()));
  }
  if (in.bad()) throw RunError(path.string() + ": read failed while computing its SHA-256");
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  c.finish(context.get(), digest.data(), &length);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

}  // namespace korv
