/*
 * Writes object files and libraries from in-memory units, and builds the identifiers, constants,
 * locations and code words that describe such units. Both writers emit a magic number, a
 * placeholder integer, the code and then the descriptor. The descriptor's position is known only
 * once the code is out, so they seek back at the end to fill the placeholder.
 */
#include "tests/support/objects.h"

#include "tavik/runtime/extern.h"
#include "tavik/runtime/obj.h"
#include "tavik/utils/channels.h"
#include "tavik/utils/config.h"

namespace tavik::test {

namespace {

// Positions are absolute file offsets taken by the caller before it writes the data. Fields not
// set here keep their defaults.
Zqo_format::compilation_unit descriptor(const object_unit& u, int64_t code_pos,
                                        int64_t debug_pos) {
  Zqo_format::compilation_unit cu{};
  cu.code_pos = code_pos;
  cu.code_size = static_cast<int64_t>(u.code.size());
  cu.relocs = u.relocs;
  cu.primitives = u.primitives;
  cu.debug_pos = debug_pos;
  return cu;
}

}  // namespace

void write_object_file(const std::string& path, const object_unit& u) {
  auto oc = open_out_bin(path);
  oc->output_string(Config::zqo_magic_number);
  oc->output_binary_int(0);  // patched below
  int64_t code_pos = oc->pos();
  oc->output_string(u.code);
  // Stays 0 for a unit without debug data; no real section starts there, since the header comes
  // first.
  int64_t debug_pos = 0;
  if (u.debug) {
    debug_pos = oc->pos();
    Instruct::output_debug_events(*oc, u.events);
    Obj::heap h;
    // Follows the events directly, with no position of its own recorded.
    Obj::vesk_output_value(*oc, h.of_string("extra"));
  }
  int64_t descr_pos = oc->pos();
  Zqo_format::output_compilation_unit(*oc, descriptor(u, code_pos, debug_pos));
  // Back to the placeholder, just after the magic number. With 8 bytes of code and no debug data,
  // it receives code_pos + 8.
  oc->seek(Config::zqo_magic_number.size());
  oc->output_binary_int(static_cast<int32_t>(descr_pos));
  oc->close();
}

void write_library(const std::string& path, const std::vector<object_unit>& units) {
  auto oc = open_out_bin(path);
  oc->output_string(Config::zqa_magic_number);
  oc->output_binary_int(0);
  Zqo_format::library lib;
  for (const object_unit& u : units) {
    // Code is laid end to end: after units of 8 and 12 bytes, the descriptor starts 20 bytes past
    // the first code_pos.
    int64_t code_pos = oc->pos();
    oc->output_string(u.code);
    lib.units.push_back(descriptor(u, code_pos, 0));
  }
  int64_t descr_pos = oc->pos();
  Zqo_format::output_library(*oc, lib);
  oc->seek(Config::zqa_magic_number.size());
  oc->output_binary_int(static_cast<int32_t>(descr_pos));
  oc->close();
}

const Ident::t* global_ident(Arena& a, const std::string& name) {
  auto* id = a.make<Ident::Global>();
  id->name = interned_string(name);
  return id;
}

const Ident::t* local_ident(Arena& a, const std::string& name, int64_t stamp) {
  auto* id = a.make<Ident::Local>();
  id->name = interned_string(name);
  id->stamp = stamp;
  return id;
}

const Lambda::structured_constant* base_constant(Arena& a, Asttypes::constant c) {
  auto* k = a.make<Lambda::Const_base>();
  k->constant = std::move(c);
  return k;
}

const Lambda::structured_constant* block_constant(
    Arena& a, int64_t tag, std::vector<const Lambda::structured_constant*> fields) {
  auto* k = a.make<Lambda::Const_block>();
  k->tag = tag;
  k->fields = std::move(fields);
  return k;
}

// Both ends share line and line_start, so the range stays on one line. Offsets count from the
// start of the text: line_start 10 and start 14 mean column 4.
Location::t loc(const std::string& file, int32_t line, int32_t line_start, int32_t start,
                int32_t end) {
  interned_string name(file);
  return {{name, line, line_start, start}, {name, line, line_start, end}, false};
}

Instruct::debug_event event(int64_t pos, const Location::t& l) {
  Instruct::debug_event e{};
  e.pos = pos;
  e.loc = l;
  return e;
}

// Keeps the low 32 bits of each value, least significant byte first: 258 gives bytes 2, 1, 0, 0,
// and -1 gives four 255 bytes.
std::string words(const std::vector<int64_t>& ws) {
  std::string out;
  for (int64_t w : ws) {
    uint32_t u = static_cast<uint32_t>(w);
    for (int i = 0; i < 4; ++i) out += static_cast<char>(u >> (8 * i));
  }
  return out;
}

}  // namespace tavik::test
