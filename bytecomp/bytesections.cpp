/*
 * Writes and reads a file made of named sections laid end to end, followed by a table of names and
 * lengths and a fixed-size trailer. One shared table serves both directions: a writer calls
 * init_record, then record after each section's bytes, then write_toc_and_trailer, while a reader
 * calls read_toc before any lookup. The table holds no offsets, so positions are worked out
 * backwards from the end of the file.
 */
#include "tavik/bytecomp/bytesections.h"

#include <limits>

#include "tavik/runtime/intern.h"
#include "tavik/utils/channels.h"
#include "tavik/utils/config.h"

namespace tavik::Bytesections {

namespace {

constexpr int64_t trailer_size = 16;
constexpr int64_t entry_size = 8;
constexpr size_t name_size = 4;

std::vector<section_entry> section_table;  // in file order
int64_t section_beginning = 0;

[[noreturn]] void malformed(const char* what) {
  throw Failure(std::string("Bytesections.read_toc: malformed file (") + what + ")");
}

// Where the table starts, which is where the last section ends. The file's own numbers are
// checked before anything is sought with them: a damaged table must not send a reader outside
// the file.
int64_t table_offset(in_channel& ic) {
  // A 100-byte file with two entries has its table at 100 - 16 - 16 = 68.
  int64_t offset = ic.length() - trailer_size - entry_size * int64_t(section_table.size());
  if (offset < 0) malformed("the section table reaches before the start of the file");
  int64_t total = 0;
  for (const section_entry& s : section_table) {
    if (s.length < 0) malformed("negative section length");
    total += s.length;
  }
  // A smaller total is accepted, since other bytes may precede the first section.
  if (total > offset) malformed("the sections reach before the start of the file");
  return offset;
}

}  // namespace

void init_record(out_channel& oc) {
  section_beginning = oc.pos();
  section_table.clear();
}

void record(out_channel& oc, std::string_view name) {
  int64_t pos = oc.pos();
  int64_t length = pos - section_beginning;
  // Names are written without a length, so one of another size would shift every later entry.
  if (name.size() != name_size || length < 0 || length > std::numeric_limits<int32_t>::max())
    throw Invalid_argument("Bytesections.record");
  section_table.push_back({std::string(name), static_cast<int32_t>(length)});
  // Bytes written from here on count towards the next section recorded.
  section_beginning = pos;
}

void write_toc_and_trailer(out_channel& oc) {
  for (const section_entry& s : section_table) {
    oc.output_string(s.name);
    oc.output_binary_int(s.length);
  }
  oc.output_binary_int(static_cast<int32_t>(section_table.size()));
  oc.output_string(Config::exec_magic_number);
  section_table.clear();
}

void read_toc(in_channel& ic) {
  int64_t len = ic.length();
  if (len < trailer_size) throw End_of_file();
  ic.seek(len - trailer_size);
  int32_t count = ic.input_binary_int();
  if (ic.really_input_string(Config::exec_magic_number.size()) != Config::exec_magic_number)
    throw Bad_magic_number();
  if (count < 0) malformed("negative section count");
  // Checked before the reserve below, so a damaged count cannot ask for a huge table.
  if (len - trailer_size - entry_size * count < 0)
    malformed("the section table reaches before the start of the file");
  ic.seek(len - trailer_size - entry_size * count);
  section_table.clear();
  section_table.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    std::string name = ic.really_input_string(name_size);
    int32_t length = ic.input_binary_int();
    section_table.push_back({std::move(name), length});
  }
  // Called for its checks on the lengths; the offset is dropped.
  table_offset(ic);
}

std::vector<section_entry> toc() { return section_table; }

int32_t seek_section(in_channel& ic, std::string_view name) {
  int64_t end = table_offset(ic);
  // Going backwards, a duplicate name finds the last section recorded. With the table at 68 and
  // lengths 30 and 20, the sections start at 18 and 48.
  for (auto s = section_table.rbegin(); s != section_table.rend(); ++s) {
    end -= s->length;
    if (s->name == name) {
      ic.seek(end);
      return s->length;
    }
  }
  throw Not_found();
}

std::string read_section_string(in_channel& ic, std::string_view name) {
  int32_t length = seek_section(ic, name);
  return ic.really_input_string(static_cast<size_t>(length));
}

Obj::t read_section_struct(in_channel& ic, std::string_view name, Obj::heap& h) {
  seek_section(ic, name);
  return Obj::vesk_input_value(ic, h);
}

int64_t pos_first_section(in_channel& ic) {
  int64_t pos = table_offset(ic);
  for (const section_entry& s : section_table) pos -= s.length;
  return pos;
}

void reset() {
  section_table.clear();
  section_beginning = 0;
}

}  // namespace tavik::Bytesections
