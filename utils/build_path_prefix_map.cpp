/*
 * Converts prefix maps to and from text and applies them to paths. The work is layered: a map is
 * split into pairs, a pair into two prefixes, and the prefix functions alone handle escapes. This
 * holds together because an encoded prefix contains no raw ':' or '=', so the outer layers can
 * split on those bytes before anything is unescaped. The first decoding error is passed up as a
 * result value and ends the decoding.
 */
#include "tavik/utils/build_path_prefix_map.h"

#include "tavik/utils/printf.h"

namespace tavik::Build_path_prefix_map {

std::string encode_prefix(std::string_view prefix) {
  std::string out;
  out.reserve(prefix.size());
  for (char c : prefix) {
    switch (c) {
      // The escape byte needs an escape of its own: a prefix holding the two bytes "%+" would
      // otherwise be written unchanged and read back as "=".
      case '%': out += "%#"; break;
      case '=': out += "%+"; break;
      case ':': out += "%."; break;
      default: out += c;
    }
  }
  return out;
}

result<std::string, error_message> decode_prefix(std::string_view encoded) {
  std::string out;
  out.reserve(encoded.size());
  for (size_t i = 0; i < encoded.size(); ++i) {
    char c = encoded[i];
    // This also catches surplus separators. In "a=b=c" the pair is cut at the first '=', so the
    // old prefix arrives here as "b=c" and is refused.
    if (c == ':' || c == '=')
      return Error(Printf::sprintf("invalid character '%c' in key or value", c));
    if (c != '%') {
      out += c;
      continue;
    }
    if (i + 1 == encoded.size())
      return Error(Printf::sprintf("invalid encoded string %S (trailing '%%')", encoded));
    // The increment consumes the escape letter, so a decoded '%' is not scanned again: "%#+" gives
    // "%+".
    switch (char e = encoded[++i]) {
      case '#': out += '%'; break;
      case '+': out += '='; break;
      case '.': out += ':'; break;
      default: return Error(Printf::sprintf("invalid %%-escaped character '%c'", e));
    }
  }
  return Ok(std::move(out));
}

std::string encode_pair(const pair& p) {
  return encode_prefix(p.new_prefix) + "=" + encode_prefix(p.old_prefix);
}

result<pair, error_message> decode_pair(std::string_view encoded) {
  size_t eq = encoded.find('=');
  if (eq == std::string_view::npos)
    return Error(Printf::sprintf("invalid key/value pair %S, no '=' separator", encoded));
  auto new_prefix = decode_prefix(encoded.substr(0, eq));
  if (new_prefix.is_error()) return Error(std::move(new_prefix.error()));
  auto old_prefix = decode_prefix(encoded.substr(eq + 1));
  if (old_prefix.is_error()) return Error(std::move(old_prefix.error()));
  return Ok(pair{std::move(new_prefix.value()), std::move(old_prefix.value())});
}

std::string encode_map(const map& m) {
  std::string out;
  for (size_t i = 0; i < m.size(); ++i) {
    if (i > 0) out += ':';
    if (m[i]) out += encode_pair(*m[i]);
  }
  return out;
}

result<map, error_message> decode_map(std::string_view encoded) {
  map m;
  // The empty text is one empty piece: a map of one absent pair.
  for (size_t from = 0;;) {
    size_t colon = encoded.find(':', from);
    // Without a further colon the length is huge and substr clamps it to the end. After a trailing
    // colon, from equals the size, which substr accepts, so "a=b:" yields a pair and then an
    // absent one.
    std::string_view piece = encoded.substr(from, colon - from);
    if (piece.empty()) {
      m.emplace_back();
    } else {
      auto p = decode_pair(piece);
      if (p.is_error()) return Error(std::move(p.error()));
      m.emplace_back(std::move(p.value()));
    }
    if (colon == std::string_view::npos) break;
    from = colon + 1;
  }
  return Ok(std::move(m));
}

std::optional<std::string> rewrite_opt(const map& m, std::string_view path) {
  // Walking backwards lets later entries override earlier ones: with "/x=/a:/y=/a/b", the path
  // "/a/b/c" becomes "/y/c". An empty old prefix matches every path.
  for (auto p = m.rbegin(); p != m.rend(); ++p)
    if (*p && path.starts_with((*p)->old_prefix))
      return (*p)->new_prefix + std::string(path.substr((*p)->old_prefix.size()));
  return std::nullopt;
}

std::string rewrite(const map& m, std::string_view path) {
  return rewrite_opt(m, path).value_or(std::string(path));
}

}  // namespace tavik::Build_path_prefix_map
