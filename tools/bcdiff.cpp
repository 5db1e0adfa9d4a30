// bcdiff: compares two bytecode executables section by section, ignoring the debug section,
// the preamble and the table itself, and reports the first difference on standard error.
// Exit status: 0 equal, 1 different, 2 wrong usage or failure.
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tavik/bytecomp/bytesections.h"
#include "tavik/driver/startup.h"
#include "tavik/utils/channels.h"
#include "tavik/utils/printf.h"
#include "tavik/utils/program.h"
#include "tavik/utils/sys.h"

namespace tavik::Bcdiff {

namespace {

using sections = std::vector<Bytesections::section_entry>;

struct toc_info {
  sections entries;  // in file order
  int64_t first_section;
};

toc_info readtoc(in_channel& ic) {
  Bytesections::read_toc(ic);
  return {Bytesections::toc(), Bytesections::pos_first_section(ic)};
}

// The offset of the first differing byte among the next len bytes of both channels (counted
// from `offset`), or none when they agree.
std::optional<int64_t> bcdiffes(in_channel& ic1, in_channel& ic2, int64_t len, int64_t offset) {
  constexpr size_t chunk = 65536;
  std::vector<char> buf1(chunk), buf2(chunk);
  while (len > 0) {
    size_t n = static_cast<size_t>(std::min<int64_t>(len, chunk));
    ic1.really_input(buf1.data(), n);
    ic2.really_input(buf2.data(), n);
    if (std::memcmp(buf1.data(), buf2.data(), n) != 0) {
      size_t k = 0;
      while (buf1[k] == buf2[k]) ++k;
      return offset + static_cast<int64_t>(k);
    }
    offset += static_cast<int64_t>(n);
    len -= static_cast<int64_t>(n);
  }
  return std::nullopt;
}

bool skip_section(std::string_view name) { return name == "DBUG"; }

struct files {
  const std::string& name1;
  const std::string& name2;
  in_channel& ic1;
  in_channel& ic2;
};

// Both channels stand at the start of the first section of their list.
bool cmpsections(const files& f, const sections& s1, const sections& s2) {
  size_t i = 0, j = 0;
  for (;;) {
    if (i < s1.size() && skip_section(s1[i].name)) {
      f.ic1.seek(f.ic1.pos() + s1[i++].length);
      continue;
    }
    if (j < s2.size() && skip_section(s2[j].name)) {
      f.ic2.seek(f.ic2.pos() + s2[j++].length);
      continue;
    }
    if (i == s1.size() && j == s2.size()) return true;
    if (i == s1.size()) {
      Printf::eprintf("%s has more sections than %s\n", f.name2, f.name1);
      return false;
    }
    if (j == s2.size()) {
      Printf::eprintf("%s has more sections than %s\n", f.name1, f.name2);
      return false;
    }
    const Bytesections::section_entry& a = s1[i];
    const Bytesections::section_entry& b = s2[j];
    if (a.name != b.name) {
      Printf::eprintf("Section mismatch: %s (in %s) / %s (in %s)\n", a.name, f.name1, b.name,
                      f.name2);
      return false;
    }
    if (a.length != b.length) {
      Printf::eprintf("Length of section %s differ: %d (in %s) / %d (in %s)\n", a.name, a.length,
                      f.name1, b.length, f.name2);
      return false;
    }
    if (std::optional<int64_t> k = bcdiffes(f.ic1, f.ic2, a.length, 0)) {
      Printf::eprintf("Files %s and %s differ: section %s, offset %d\n", f.name1, f.name2, a.name,
                      *k);
      return false;
    }
    ++i;
    ++j;
  }
}

bool bcdiff(const std::string& file1, const std::string& file2) {
  auto ic1 = open_in_bin(file1);
  auto ic2 = open_in_bin(file2);
  toc_info toc1 = readtoc(*ic1);
  toc_info toc2 = readtoc(*ic2);
  ic1->seek(toc1.first_section);
  ic2->seek(toc2.first_section);
  bool equal = cmpsections({file1, file2, *ic1, *ic2}, toc1.entries, toc2.entries);
  ic1->close();
  ic2->close();
  return equal;
}

void main() {
  const std::vector<std::string>& argv = Sys::argv();
  if (argv.size() != 3) {
    Printf::eprintf("Usage: bcdiff <file 1> <file 2>\n");
    tavik::exit(2);
  }
  tavik::exit(bcdiff(argv[1], argv[2]) ? 0 : 1);
}

}  // namespace

}  // namespace tavik::Bcdiff

int main(int argc, char** argv) { return tavik::run_program(argc, argv, tavik::Bcdiff::main); }
