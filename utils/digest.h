// MD5 digests (RFC 1321), the platform's digest of texts and files: the digests of compiled
// interfaces and of sources. Computed by OpenSSL's libcrypto.
#pragma once

#include <string>
#include <string_view>

namespace tavik::Digest {

// The 16 bytes of a digest; two digests are the same when all their bytes are.
using t = std::string;

inline constexpr size_t length = 16;

// The digest of the bytes of s.
t string(std::string_view s);
// The digest of a file's whole contents; Sys_error (naming the file) when it cannot be read.
t file(const std::string& filename);
// The 32 lowercase hexadecimal digits of a digest (two per byte, in order).
std::string to_hex(std::string_view d);

}  // namespace tavik::Digest
