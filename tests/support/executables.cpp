/*
 * Makes test executables in two ways: written through Bytesections, which records each section
 * after its bytes go out, or as a hand-built table and trailer whose lengths and count are taken
 * as given, with no check that they agree.
 */
#include "tests/support/executables.h"

#include "tavik/bytecomp/bytesections.h"
#include "tavik/utils/channels.h"
#include "tavik/utils/config.h"

namespace tavik::test {

void write_executable(const std::string& path, const std::vector<section>& sections,
                      const std::string& preamble) {
  auto oc = open_out_bin(path);
  oc->output_string(preamble);
  Bytesections::init_record(*oc);
  for (const section& s : sections) {
    oc->output_string(s.bytes);
    Bytesections::record(*oc, s.name);
  }
  Bytesections::write_toc_and_trailer(*oc);
  oc->close();
}

static void put_int(std::string& out, int n) {
  uint32_t u = static_cast<uint32_t>(n);
  // The highest byte goes first: 258 is appended as 0, 0, 1, 2.
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(u >> shift);
}

std::string raw_trailer(const std::vector<std::pair<std::string, int>>& table, int count) {
  std::string out;
  for (const auto& [name, length] : table) {
    out += name;
    put_int(out, length);
  }
  put_int(out, count);
  out += Config::exec_magic_number;
  return out;
}

}  // namespace tavik::test
