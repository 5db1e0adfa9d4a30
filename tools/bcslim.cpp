// bcslim: copies a bytecode executable without its debug section (and without whatever
// precedes its first section). The copy is written through a temporary file that replaces the
// destination only when complete, so the source may be the destination itself and a failure
// leaves no partial output.
#include <string>
#include <vector>

#include "tavik/bytecomp/bytesections.h"
#include "tavik/driver/startup.h"
#include "tavik/utils/channels.h"
#include "tavik/utils/misc_files.h"
#include "tavik/utils/printf.h"
#include "tavik/utils/program.h"
#include "tavik/utils/sys.h"

namespace tavik::Bcslim {

namespace {

void bcslim(const std::string& source, const std::string& destination) {
  auto ic = open_in_bin(source);
  Bytesections::read_toc(*ic);
  std::vector<Bytesections::section_entry> sections = Bytesections::toc();
  int64_t first_section = Bytesections::pos_first_section(*ic);
  Misc::output_to_file_via_temporary(
      destination,
      [&](const std::string&, out_channel& oc) {
        ic->seek(first_section);
        Bytesections::init_record(oc);
        for (const Bytesections::section_entry& s : sections) {
          if (s.name == "DBUG") {
            ic->seek(ic->pos() + s.length);
          } else {
            Misc::copy_file_chunk(*ic, oc, s.length);
            Bytesections::record(oc, s.name);
          }
        }
        Bytesections::write_toc_and_trailer(oc);
        ic->close();
      },
      Open_binary, 0777);
}

void main() {
  const std::vector<std::string>& argv = Sys::argv();
  if (argv.size() != 3) {
    Printf::eprintf("Usage: bcslim <source file> <destination file>\n");
    tavik::exit(2);
  }
  bcslim(argv[1], argv[2]);
}

}  // namespace

}  // namespace tavik::Bcslim

int main(int argc, char** argv) { return tavik::run_program(argc, argv, tavik::Bcslim::main); }
