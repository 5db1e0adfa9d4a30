#include "tavik/utils/digest.h"

#include <openssl/evp.h>

#include <memory>

#include "tavik/utils/channels.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/misc_fatal.h"

namespace tavik::Digest {

namespace {

struct ctx_free {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// An MD5 computation fed piece by piece. A failure of the library itself (out of memory, a
// provider without MD5) is an internal impossibility on the platforms the system runs on.
class md5 {
 public:
  md5() : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_md5(), nullptr) != 1)
      Misc::fatal_error("Digest: MD5 is not available");
  }
  void add(const void* data, size_t n) {
    if (EVP_DigestUpdate(ctx_.get(), data, n) != 1) Misc::fatal_error("Digest: MD5 update failed");
  }
  t finish() {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_DigestFinal_ex(ctx_.get(), out, &n) != 1 || n != length)
      Misc::fatal_error("Digest: MD5 final failed");
    return t(reinterpret_cast<const char*>(out), n);
  }

 private:
  std::unique_ptr<EVP_MD_CTX, ctx_free> ctx_;
};

}  // namespace

t string(std::string_view s) {
  md5 m;
  m.add(s.data(), s.size());
  return m.finish();
}

t file(const std::string& filename) {
  std::unique_ptr<in_channel> ic = open_in_bin(filename);
  md5 m;
  std::string buf(size_t{1} << 16, '\0');
  while (size_t n = ic->input(buf.data(), buf.size())) m.add(buf.data(), n);
  return m.finish();
}

std::string to_hex(std::string_view d) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * d.size());
  for (char c : d) {
    auto b = static_cast<unsigned char>(c);
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

}  // namespace tavik::Digest
