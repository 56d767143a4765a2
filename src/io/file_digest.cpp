// The SHA-256 digest of a file, to name exactly which table a run read.
#include "io/file_digest.h"

#include <dlfcn.h>

#include <array>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include <openssl/evp.h>

#include "io/input_file.h"
#include "model/run_error.h"

namespace korv {
namespace {

constexpr std::size_t kDigestChunkBytes = std::size_t{1} << 16;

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

namespace {

// An SHA-256 being computed; `name` is what a failure names.
class Sha256 {
 public:
  explicit Sha256(std::string name) : name_(std::move(name)), context_(nullptr, nullptr) {
    const Crypto& c = crypto();
    if (!c.loaded) throw RunError(name_ + ": SHA-256 unavailable (" + kCryptoLibrary + " cannot be loaded)");
    context_ = {c.newContext(), c.freeContext};
    if (!context_ || c.init(context_.get(), c.sha256(), nullptr) != 1) throw RunError(name_ + ": SHA-256 unavailable");
  }
  void add(const char* data, std::size_t size) { crypto().update(context_.get(), data, size); }
  std::string hex() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    crypto().finish(context_.get(), digest.data(), &length);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
      text += kHex[digest[i] >> 4];
      text += kHex[digest[i] & 15];
    }
    return text;
  }

 private:
  std::string name_;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context_;
};

}  // namespace

std::string sha256OfFile(const std::filesystem::path& path) {
  std::optional<InputFile> file = InputFile::ifPresent(path);
  if (!file) throw RunError(path.string() + ": cannot be opened to compute its SHA-256");
  std::istream& in = file->stream();
  Sha256 digest(path.string());
  // On the heap: a run may have a small stack (ulimit -s).
  std::vector<char> buffer(kDigestChunkBytes);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    digest.add(buffer.data(), static_cast<size_t>(in.gcount()));
  }
  if (in.bad()) throw RunError(path.string() + ": read failed while computing its SHA-256");
  return digest.hex();
}

std::string sha256OfBytes(std::string_view bytes, const std::string& name) {
  Sha256 digest(name);
  digest.add(bytes.data(), bytes.size());
  return digest.hex();
}

std::future<void> prepareDigests() {
  try {
    // The library is loaded once, as a function-local static (a digest asked for meanwhile
    // waits for this load), and its first digest sets up its providers.
    return std::async(std::launch::async, [] {
      try {
        sha256OfBytes({}, "");
      } catch (const RunError&) {
        // The digest the run asks for says so.
      }
    });
  } catch (const std::system_error&) {
    return {};
  }
}

}  // namespace korv
