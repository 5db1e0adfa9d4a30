// The section table of bytecode executables.
//
// An executable ends with its sections, a table of (4-byte name, 4-byte big-endian length) per
// section in file order, the number of sections (4 bytes big-endian) and the executable magic
// number; whatever precedes the first section (an interpreter line) is not part of it. Writers
// record sections as they write them; readers read the table back from the end of the file and
// position a channel on a section by name. The table is module state: the latest read_toc or
// the recording in progress.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tavik/utils/exn.h"

namespace tavik {
class in_channel;
class out_channel;
namespace Obj {
class t;
class heap;
}  // namespace Obj
}  // namespace tavik

namespace tavik::Bytesections {

// The file does not end with the executable trailer.
class Bad_magic_number : public Constant_exn {
 public:
  Bad_magic_number() : Constant_exn("Bytesections.Bad_magic_number") {}
};

struct section_entry {
  std::string name;  // exactly 4 bytes
  int32_t length;
  bool operator==(const section_entry&) const = default;
};

// Writing: init_record once after any preamble, record after each section, then
// write_toc_and_trailer.
void init_record(out_channel& oc);
// Closes the section ending at the current position. The name must be 4 bytes and the section
// at most 2^31 - 1 bytes (Invalid_argument otherwise): the table could not hold anything else.
void record(out_channel& oc, std::string_view name);
// Writes the table and trailer, then empties the table.
void write_toc_and_trailer(out_channel& oc);

// Reads the table from the end of the file. Bad_magic_number without the trailer; End_of_file
// for a file shorter than the trailer; Failure for a table whose count or lengths do not fit
// in the file.
void read_toc(in_channel& ic);
// The sections in file order.
std::vector<section_entry> toc();
// Positions ic at the start of the named section (the one nearest the end of the file when
// the name occurs twice) and returns its length; Not_found if there is none.
int32_t seek_section(in_channel& ic, std::string_view name);
// The named section's bytes; Not_found if there is none.
std::string read_section_string(in_channel& ic, std::string_view name);
// The serialised value that starts the named section, its objects in h; Not_found if there is
// no such section.
Obj::t read_section_struct(in_channel& ic, std::string_view name, Obj::heap& h);
// The file offset of the first section.
int64_t pos_first_section(in_channel& ic);

// Empties the table; the section beginning becomes 0.
void reset();

}  // namespace tavik::Bytesections
