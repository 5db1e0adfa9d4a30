// bcview: prints the code of bytecode object files and executables as instructions with their
// operands, naming globals, constants and primitives from the relocations of an object file or
// from the primitive table, global data and symbol table of an executable, with the source
// locations of debug events. Options act on the files named after them.
#include <charconv>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "tavik/bytecomp/bytesections.h"
#include "tavik/bytecomp/instruct.h"
#include "tavik/bytecomp/opcodes.h"
#include "tavik/bytecomp/opnames.h"
#include "tavik/bytecomp/symtable.h"
#include "tavik/bytecomp/zqo_format.h"
#include "tavik/driver/startup.h"
#include "tavik/runtime/custom.h"
#include "tavik/runtime/intern.h"
#include "tavik/utils/arg.h"
#include "tavik/utils/channels.h"
#include "tavik/utils/config.h"
#include "tavik/utils/escape.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/printf.h"
#include "tavik/utils/program.h"
#include "tavik/utils/sys.h"

namespace tavik::Bcview {

namespace {

// What the global data and symbol table of an executable say of one global slot.
struct global_entry {
  enum kind_t { Unnamed_slot, Named_global, Constant_value };
  kind_t kind = Unnamed_slot;
  const Ident::t* id = nullptr;  // Named_global
  Obj::t value;                  // Constant_value
};

using reloc = std::pair<Zqo_format::reloc_info, int64_t>;

// ---- Module state ----

bool print_locations = true;
bool print_reloc_info = false;

int64_t start = 0;     // file offset of the code being printed
int64_t code_end = 0;  // file offset just after it

std::vector<reloc> relocs;  // of the current object file
// The first relocation at each code offset: what a search of `relocs` by offset finds, without
// a scan per operand.
std::unordered_map<int64_t, const Zqo_format::reloc_info*> reloc_at;

std::vector<global_entry> globals;    // of the current executable
std::vector<std::string> primitives;  // of the current executable
bool objfile = false;

// Debug events by code position, several per position, the latest recorded last.
std::unordered_map<int64_t, std::vector<Instruct::debug_event>> event_table(253);

bool first_file = true;

// Owners of what the current file's descriptors and global data point into.
std::unique_ptr<Arena> file_arena;
std::unique_ptr<Obj::heap> file_heap;

out_channel& out() {
  static out_channel& oc = std_out();
  return oc;
}

void put(std::string_view s) { out().output_string(s); }

void put_int(int64_t n) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  out().output(buf, static_cast<size_t>(r.ptr - buf));
}

// ---- Reading code ----

// One little-endian word of the code. The code's end is the end of the data: an operand that
// would lie past it is a truncated instruction, not a word of whatever follows the code.
uint32_t input_word(in_channel& ic) {
  if (ic.pos() + 4 > code_end) throw End_of_file();
  unsigned char b[4];
  ic.really_input(reinterpret_cast<char*>(b), 4);
  return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

int64_t inputu(in_channel& ic) { return input_word(ic); }
int64_t inputs(in_channel& ic) { return static_cast<int32_t>(input_word(ic)); }

int64_t currpos(in_channel& ic) { return ic.pos() - start; }
int64_t currpc(in_channel& ic) { return currpos(ic) / 4; }

void record_events(int64_t origin, std::vector<Instruct::debug_event>& evl) {
  for (Instruct::debug_event& ev : evl) {
    ev.pos += origin;
    event_table[ev.pos].push_back(std::move(ev));
  }
}

// The relocation that fills the operand word at the channel's position; null when none does.
const Zqo_format::reloc_info* find_reloc(in_channel& ic) {
  auto it = reloc_at.find(currpos(ic));
  return it == reloc_at.end() ? nullptr : it->second;
}

// ---- Printing constants and values ----

void print_float(std::string_view literal) {
  put(literal);
  if (literal.find('.') == std::string_view::npos) put(".");
}

// Prints a tree of blocks as "<tag>", "<tag>(f)" or "<tag>(f1, f2, ...)", with an explicit stack:
// values read from a file can be arbitrarily deep, and shared objects can form cycles, which
// are refused with `cycle_message`.
template <class Node, class Block, class Leaf>
void print_blocks(Node root, Block block, Leaf leaf, const char* cycle_message) {
  struct frame {
    Node node;
    const void* id;
    size_t size, next;
  };
  std::vector<frame> stack;
  std::unordered_set<const void*> on_path;
  // Prints the head of n; true when its fields are still to be printed.
  auto open = [&](Node n) {
    size_t size;
    int64_t tag;
    const void* id;
    if (!block(n, tag, size, id)) {
      leaf(n);
      return;
    }
    if (size > 0 && !on_path.insert(id).second) throw Failure(cycle_message);
    put("<");
    put_int(tag);
    put(">");
    if (size == 0) return;
    put("(");
    stack.push_back({n, id, size, 0});
  };
  open(root);
  while (!stack.empty()) {
    frame& f = stack.back();
    if (f.next == f.size) {
      put(")");
      on_path.erase(f.id);
      stack.pop_back();
      continue;
    }
    if (f.next > 0) put(", ");
    Node child = block.field(f.node, f.next++);
    open(child);
  }
}

void print_base_constant(const Asttypes::constant& c) {
  using namespace Asttypes;
  if (auto* i = std::get_if<Const_int>(&c)) {
    put_int(i->value);
  } else if (auto* ch = std::get_if<Const_char>(&c)) {
    put(char_literal(ch->value));
  } else if (auto* s = std::get_if<Const_string>(&c)) {
    put(string_literal(s->text));
  } else if (auto* f = std::get_if<Const_float>(&c)) {
    print_float(f->literal);
  } else if (auto* i32 = std::get_if<Const_int32>(&c)) {
    put_int(i32->value.value);
    put("l");
  } else if (auto* i64 = std::get_if<Const_int64>(&c)) {
    put_int(i64->value.value);
    put("L");
  } else if (auto* n = std::get_if<Const_nativeint>(&c)) {
    put_int(n->value.value);
    put("n");
  }
}

void print_struct_const(const Lambda::structured_constant* root) {
  using Lambda::structured_constant;
  struct blocks {
    bool operator()(const structured_constant* c, int64_t& tag, size_t& size,
                    const void*& id) const {
      if (c->kind != structured_constant::kind_t::Const_block) return false;
      const auto& b = as<Lambda::Const_block>(*c);
      tag = b.tag;
      size = b.fields.size();
      id = c;
      return true;
    }
    const structured_constant* field(const structured_constant* c, size_t i) const {
      return as<Lambda::Const_block>(*c).fields[i];
    }
  };
  auto leaf = [](const structured_constant* c) {
    switch (c->kind) {
      case structured_constant::kind_t::Const_base:
        print_base_constant(as<Lambda::Const_base>(*c).constant);
        break;
      case structured_constant::kind_t::Const_block: break;  // printed as a block
      case structured_constant::kind_t::Const_float_array:
        put("[|");
        for (const std::string& f : as<Lambda::Const_float_array>(*c).literals) {
          print_float(f);
          put("; ");
        }
        put("|]");
        break;
      case structured_constant::kind_t::Const_immstring:
        put(string_literal(as<Lambda::Const_immstring>(*c).text));
        break;
    }
  };
  print_blocks(root, blocks{}, leaf, "bcview: cyclic structured constant");
}

// True when v is a custom block with these operations.
bool same_custom(Obj::t v, const Obj::custom_ops& ops) {
  return v.is_block() && v.obj()->tag() == Obj::Custom_tag &&
         std::string_view(v.obj()->ops()->identifier) == ops.identifier;
}

void print_double(double d) { put(Printf::sprintf("%.12g", d)); }

void print_obj(Obj::t root) {
  struct blocks {
    bool operator()(Obj::t v, int64_t& tag, size_t& size, const void*& id) const {
      if (!v.is_block() || v.obj()->tag() >= Obj::Abstract_tag) return false;
      tag = v.obj()->tag();
      size = v.obj()->size();
      id = v.obj();
      return true;
    }
    Obj::t field(Obj::t v, size_t i) const { return v.obj()->fields()[i]; }
  };
  auto leaf = [](Obj::t v) {
    if (v.is_int()) return put_int(v.to_int());
    const Obj::object* o = v.obj();
    switch (o->tag()) {
      case Obj::String_tag: return put(string_literal(o->str()));
      case Obj::Double_tag: return print_double(o->doubles()[0]);
      case Obj::Double_array_tag:
        put("[|");
        for (size_t i = 0; i < o->size(); ++i) {
          if (i > 0) put(", ");
          print_double(o->doubles()[i]);
        }
        return put("|]");
      default: break;
    }
    if (same_custom(v, Obj::int32_ops)) {
      put_int(Obj::unbox_integer(o));
      put("l");
    } else if (same_custom(v, Obj::nativeint_ops)) {
      put_int(Obj::unbox_integer(o));
      put("n");
    } else if (same_custom(v, Obj::int64_ops)) {
      put_int(Obj::unbox_integer(o));
      put("L");
    } else {
      put("<tag ");
      put_int(o->tag());
      put(">");
    }
  };
  print_blocks(root, blocks{}, leaf, "bcview: cyclic value in the global data");
}

// ---- Printing operands ----

// Object file: the operand word at the channel's position printed through the relocation that
// fills it (`print` answers false for a relocation of the wrong kind); then the word is skipped.
template <class Print>
void print_relocated(in_channel& ic, Print print) {
  const Zqo_format::reloc_info* r = find_reloc(ic);
  if (!r)
    put("<no reloc>");
  else if (!print(*r))
    put("<wrong reloc>");
  inputu(ic);
}

// Executable: the entry of the global slot the operand word names; null, after printing the
// marker, when the slot lies past the table.
const global_entry* global_slot(in_channel& ic) {
  int64_t n = inputu(ic);
  if (n >= static_cast<int64_t>(globals.size())) {
    put("<global table overflow>");
    return nullptr;
  }
  return &globals[static_cast<size_t>(n)];
}

void print_getglobal_name(in_channel& ic) {
  if (objfile) {
    return print_relocated(ic, [](const Zqo_format::reloc_info& r) {
      if (auto* g = std::get_if<Zqo_format::Reloc_getglobal>(&r)) {
        put(Ident::name(g->id));
      } else if (auto* l = std::get_if<Zqo_format::Reloc_literal>(&r)) {
        print_struct_const(l->constant);
      } else {
        return false;
      }
      return true;
    });
  }
  const global_entry* g = global_slot(ic);
  if (!g) return;
  switch (g->kind) {
    case global_entry::Named_global: return put(Ident::name(g->id));
    case global_entry::Constant_value: return print_obj(g->value);
    case global_entry::Unnamed_slot: return put("???");
  }
}

void print_setglobal_name(in_channel& ic) {
  if (objfile) {
    return print_relocated(ic, [](const Zqo_format::reloc_info& r) {
      auto* g = std::get_if<Zqo_format::Reloc_setglobal>(&r);
      if (g) put(Ident::name(g->id));
      return g != nullptr;
    });
  }
  const global_entry* g = global_slot(ic);
  if (!g) return;
  put(g->kind == global_entry::Named_global ? std::string_view(Ident::name(g->id)) : "???");
}

void print_primitive(in_channel& ic) {
  if (objfile) {
    return print_relocated(ic, [](const Zqo_format::reloc_info& r) {
      auto* p = std::get_if<Zqo_format::Reloc_primitive>(&r);
      if (p) put(p->name);
      return p != nullptr;
    });
  }
  int64_t n = inputu(ic);
  if (n < static_cast<int64_t>(primitives.size()))
    put(primitives[static_cast<size_t>(n)]);
  else
    put_int(n);
}

// ---- Printing code ----

void print_event(const Instruct::debug_event& ev) {
  if (!print_locations) return;
  const Lexing::position ls = ev.loc.start_pos(), le = ev.loc.end_pos();
  Printf::printf("File \"%s\", line %d, characters %d-%d:\n", ls.file_name, ls.line_number,
                 int64_t{ls.char_offset} - ls.line_start, int64_t{le.char_offset} - ls.line_start);
}

void print_instr(in_channel& ic) {
  int64_t pos = currpos(ic);
  if (!event_table.empty()) {
    auto it = event_table.find(pos);
    if (it != event_table.end())
      for (auto ev = it->second.rbegin(); ev != it->second.rend(); ++ev) print_event(*ev);
  }
  char head[24];
  auto r = std::to_chars(head, head + sizeof head, pos / 4);
  size_t digits = static_cast<size_t>(r.ptr - head);
  if (digits < 8) out().output("        ", 8 - digits);
  out().output(head, digits);
  put("  ");

  int64_t op = inputu(ic);
  if (op >= Opcodes::count) {
    put("*** unknown opcode : ");
    put_int(op);
  } else {
    put(Opnames::names_of_instructions[op]);
  }
  using Opcodes::operand_shape;
  std::optional<operand_shape> shape =
      op < Opcodes::count ? Opcodes::shape_of(static_cast<int>(op)) : std::nullopt;
  if (!shape) {
    put(" (unknown arguments)");
  } else if (*shape != operand_shape::No_operand) {
    put(" ");
    // The target of a displacement is the word index of the displacement word plus it.
    auto target = [&] {
      int64_t pc = currpc(ic);
      return pc + inputs(ic);
    };
    auto sep = [] { put(", "); };
    switch (*shape) {
      case operand_shape::No_operand: break;
      case operand_shape::Unsigned: put_int(inputu(ic)); break;
      case operand_shape::Signed: put_int(inputs(ic)); break;
      case operand_shape::Unsigned_unsigned:
        put_int(inputu(ic));
        sep();
        put_int(inputu(ic));
        break;
      case operand_shape::Displacement: put_int(target()); break;
      case operand_shape::Unsigned_displacement:
        put_int(inputu(ic));
        sep();
        put_int(target());
        break;
      case operand_shape::Signed_displacement:
        put_int(inputs(ic));
        sep();
        put_int(target());
        break;
      case operand_shape::Global_read: print_getglobal_name(ic); break;
      case operand_shape::Global_read_unsigned:
        print_getglobal_name(ic);
        sep();
        put_int(inputu(ic));
        break;
      case operand_shape::Global_write: print_setglobal_name(ic); break;
      case operand_shape::Primitive_ref: print_primitive(ic); break;
      case operand_shape::Unsigned_primitive:
        put_int(inputu(ic));
        sep();
        print_primitive(ic);
        break;
      case operand_shape::Switch_table: {
        int64_t n = inputu(ic);
        int64_t orig = currpc(ic);
        for (int64_t i = 0; i < (n & 0xFFFF); ++i) {
          put("\n        int ");
          put_int(i);
          put(" -> ");
          put_int(orig + inputs(ic));
        }
        for (int64_t i = 0; i < (n >> 16); ++i) {
          put("\n        tag ");
          put_int(i);
          put(" -> ");
          put_int(orig + inputs(ic));
        }
        break;
      }
      case operand_shape::Recursive_closures: {
        int64_t nfuncs = inputu(ic);
        int64_t nvars = inputu(ic);
        int64_t orig = currpc(ic);
        put_int(nvars);
        for (int64_t i = 0; i < nfuncs; ++i) {
          sep();
          put_int(orig + inputs(ic));
        }
        break;
      }
      case operand_shape::Public_method: {
        int64_t tag = inputs(ic);
        inputu(ic);  // the cache slot
        put_int(tag);
        break;
      }
    }
  }
  put("\n");
}

void print_reloc(const reloc& r) {
  const auto& [info, pos] = r;
  Printf::printf("    %d    (%d)    ", pos, pos / 4);
  if (auto* l = std::get_if<Zqo_format::Reloc_literal>(&info)) {
    print_struct_const(l->constant);
    put("\n");
  } else if (auto* g = std::get_if<Zqo_format::Reloc_getglobal>(&info)) {
    Printf::printf("require    %s\n", Ident::name(g->id));
  } else if (auto* s = std::get_if<Zqo_format::Reloc_setglobal>(&info)) {
    Printf::printf("provide    %s\n", Ident::name(s->id));
  } else if (auto* p = std::get_if<Zqo_format::Reloc_primitive>(&info)) {
    Printf::printf("prim    %s\n", p->name);
  }
}

void print_code(in_channel& ic, int64_t len) {
  start = ic.pos();
  code_end = start + len;
  while (ic.pos() < code_end) print_instr(ic);
}

// ---- Dumping files ----

std::vector<std::string> read_primitive_table(in_channel& ic, int64_t len) {
  std::string p = ic.really_input_string(static_cast<size_t>(len));
  std::vector<std::string> names;
  size_t beg = 0;
  while (beg < p.size()) {
    size_t end = p.find('\0', beg);
    if (end == std::string::npos) end = p.size();
    if (end > beg) names.push_back(p.substr(beg, end - beg));
    beg = end + 1;
  }
  return names;
}

// The initial values of the globals: the elements of the "DATA" array.
std::vector<global_entry> initial_globals(Obj::t data, Obj::heap& h) {
  if (data.is_int() ||
      (data.obj()->tag() >= Obj::Abstract_tag && data.obj()->tag() != Obj::Double_array_tag))
    throw Failure("bcview: the DATA section does not hold an array");
  const Obj::object* o = data.obj();
  std::vector<global_entry> g(o->size());
  for (size_t i = 0; i < g.size(); ++i) {
    g[i].kind = global_entry::Constant_value;
    g[i].value = o->tag() == Obj::Double_array_tag ? Obj::t::of_object(h.float_(o->doubles()[i]))
                                                   : o->fields()[i];
  }
  return g;
}

void dump_exe(in_channel& ic) {
  Bytesections::read_toc(ic);
  int32_t prim_size = Bytesections::seek_section(ic, "PRIM");
  primitives = read_primitive_table(ic, prim_size);
  Bytesections::seek_section(ic, "DATA");
  Obj::t init_data = Obj::vesk_input_value(ic, *file_heap);
  globals = initial_globals(init_data, *file_heap);
  Obj::t symb = Bytesections::read_section_struct(ic, "SYMB", *file_heap);
  auto gmap = Symtable::global_map_of_value(symb, *file_arena);
  for (const auto& [id, slot] : gmap.map.bindings) {
    if (slot < 0 || slot >= static_cast<int64_t>(globals.size()))
      throw Invalid_argument("index out of bounds");
    globals[static_cast<size_t>(slot)] = {global_entry::Named_global, id, Obj::t()};
  }
  bool has_debug = true;
  try {
    Bytesections::seek_section(ic, "DBUG");
  } catch (const Not_found&) {
    has_debug = false;
  }
  if (has_debug) {
    int32_t units = ic.input_binary_int();
    for (int32_t i = 0; i < units; ++i) {
      int32_t orig = ic.input_binary_int();
      auto evl = Instruct::input_debug_events(ic, *file_arena);
      Obj::vesk_input_value(ic, *file_heap);
      record_events(orig, evl);
    }
  }
  int32_t code_size = Bytesections::seek_section(ic, "CODE");
  print_code(ic, code_size);
}

void dump_obj(in_channel& ic) {
  if (ic.really_input_string(Config::zqo_magic_number.size()) != Config::zqo_magic_number) {
    std_err().output_string("Not an object file\n");
    tavik::exit(2);
  }
  ic.seek(ic.input_binary_int());
  auto cu = Zqo_format::input_compilation_unit(ic, *file_arena);
  relocs = std::move(cu.relocs);
  for (const reloc& r : relocs) reloc_at.emplace(r.second, &r.first);
  if (print_reloc_info)
    for (const reloc& r : relocs) print_reloc(r);
  if (cu.debug_pos > 0) {
    ic.seek(cu.debug_pos);
    auto evl = Instruct::input_debug_events(ic, *file_arena);
    Obj::vesk_input_value(ic, *file_heap);
    record_events(0, evl);
  }
  ic.seek(cu.code_pos);
  print_code(ic, cu.code_size);
}

// Each file starts afresh: nothing an earlier file recorded (its events above all) names
// anything in this one.
void reset_file_state() {
  relocs.clear();
  reloc_at.clear();
  globals.clear();
  primitives.clear();
  event_table.clear();
  file_arena = std::make_unique<Arena>();
  file_heap = std::make_unique<Obj::heap>();
}

void arg_fun(const std::string& filename) {
  auto ic = open_in_bin(filename);
  if (!first_file) {
    put("\n");
    out().flush();
  }
  first_file = false;
  Printf::printf("## start of tavik dump of %S\n%!", filename);
  reset_file_state();
  objfile = false;
  try {
    dump_exe(*ic);
  } catch (const Bytesections::Bad_magic_number&) {
    objfile = true;
    ic->seek(0);
    dump_obj(*ic);
  }
  ic->close();
  Printf::printf("## end of tavik dump of %S\n%!", filename);
}

void main() {
  // Unaligned: the help lists the texts as they are.
  std::vector<Arg::option> options = {
      {"-noloc", Arg::Clear(print_locations), " : don't print source information"},
      {"-reloc", Arg::Set(print_reloc_info), " : print relocation information"},
      Arg::args_option(),
      Arg::args0_option(),
  };
  std::string usage =
      Printf::sprintf("%s [OPTIONS] FILES : dump content of bytecode files", Sys::argv()[0]);
  Arg::parse_expand(options, arg_fun, usage);
  tavik::exit(0);
}

}  // namespace

}  // namespace tavik::Bcview

int main(int argc, char** argv) { return tavik::run_program(argc, argv, tavik::Bcview::main); }
