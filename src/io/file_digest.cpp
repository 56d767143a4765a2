// The SHA-256 digest of a file, to name exactly which table a run read.
#include "io/file_digest.h"

#include <array>
#include <memory>
#include <optional>

#include <openssl/evp.h>

#include "io/input_file.h"
#include "model/run_error.h"

namespace korv {

std::string sha256OfFile(const std::filesystem::path& path) {
  std::optional<InputFile> file = InputFile::ifPresent(path);
  if (!file) throw RunError(path.string() + ": cannot be opened to compute its SHA-256");
  std::istream& in = file->stream();
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    throw RunError(path.string() + ": SHA-256 unavailable");
  }
  std::array<char, 65536> buffer{};
  while (in) {
    in.read(buffer.data(), buffer.size());
    EVP_DigestUpdate(context.get(), buffer.data(), static_cast<size_t>(in.gcount()));
  }
  if (in.bad()) throw RunError(path.string() + ": read failed while computing its SHA-256");
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.get(), digest.data(), &length);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

}  // namespace korv
