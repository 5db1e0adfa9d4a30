// Small bytecode executables for tests, written through Bytesections.
#pragma once

#include <string>
#include <vector>

namespace tavik::test {

struct section {
  std::string name;
  std::string bytes;
  bool operator==(const section&) const = default;
};

// Writes preamble, then the sections in order, then their table and trailer.
void write_executable(const std::string& path, const std::vector<section>& sections,
                      const std::string& preamble = "");

// The table and trailer bytes of a file, built by hand: what a damaged file can hold.
std::string raw_trailer(const std::vector<std::pair<std::string, int>>& table, int count);

}  // namespace tavik::test
