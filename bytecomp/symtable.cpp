#include "tavik/bytecomp/symtable.h"

#include <optional>

#include "tavik/bytecomp/bytesections.h"
#include "tavik/bytecomp/dll.h"
#include "tavik/bytecomp/meta.h"
#include "tavik/lambda/lambda.h"
#include "tavik/lambda/runtimedef.h"
#include "tavik/parsing/location.h"
#include "tavik/runtime/custom.h"
#include "tavik/runtime/marshal.h"
#include "tavik/typing/types/predef.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/arg.h"
#include "tavik/utils/channels.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/config.h"
#include "tavik/utils/filename.h"
#include "tavik/utils/format.h"
#include "tavik/utils/misc_cleanup.h"
#include "tavik/utils/misc_fatal.h"
#include "tavik/utils/misc_files.h"
#include "tavik/utils/stack_check.h"
#include "tavik/utils/sys.h"

namespace tavik::Symtable {

const global_map empty_global_map{};

global_map global_table;
std::deque<pending_literal> literal_table;
prim_table c_prim_table;

namespace {

// The name of each primitive number. The map alone would lose the first number of a name
// numbered twice, and the tables written from it would then hold an empty name.
std::vector<std::string> prim_names;

// Values read from the running program's sections, kept for the process.
Obj::heap& toplevel_heap() {
  static Obj::heap h;
  return h;
}

[[noreturn]] void raise(error e) { throw Error(std::move(e)); }

int64_t enter_primitive(const std::string& name) {
  const int64_t n = Num_tbl<PrimMap>::enter(c_prim_table, name);
  prim_names.push_back(name);
  return n;
}

bool is_c_identifier(const std::string& s) {
  if (s.empty()) return false;
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!letter(s[0])) return false;
  for (char c : s)
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

double float_of_string(const std::string& s) {
  std::optional<double> v = Arg::float_of_string_opt(s);
  if (!v) throw Failure("float_of_string");
  return *v;
}

using relocation_list = std::vector<std::pair<Zqo_format::reloc_info, int64_t>>;

template <class Reloc>
std::vector<const Ident::t*> reloc_idents(const relocation_list& relocs) {
  std::vector<const Ident::t*> ids;
  for (auto it = relocs.rbegin(); it != relocs.rend(); ++it)
    if (auto* r = std::get_if<Reloc>(&it->first)) ids.push_back(r->id);
  return ids;
}

// The interpreter's global data: a block of one value per slot.
Obj::object* global_data() {
  Obj::t data = Meta::get_global_data();
  return data.is_block() ? data.obj() : nullptr;
}

Obj::t& global_data_slot(const Ident::t* id) {
  const int64_t slot = slot_for_getglobal(id);
  Obj::object* data = global_data();
  if (!data || slot < 0 || static_cast<uint64_t>(slot) >= data->size())
    throw Invalid_argument("index out of bounds");
  return data->fields()[slot];
}

// The literals' values, oldest first, made before the queue is emptied so that a failure leaves
// it as it was.
std::vector<std::pair<int64_t, Obj::t>> literal_values(Obj::heap& h) {
  std::vector<std::pair<int64_t, Obj::t>> values;
  values.reserve(literal_table.size());
  for (auto it = literal_table.rbegin(); it != literal_table.rend(); ++it)
    values.emplace_back(it->slot, transl_const(h, it->constant));
  return values;
}

}  // namespace

// ---- Errors ----

std::string Error::to_string() const { return exn_form("Symtable.Error", {Exn_arg::opaque()}); }

void report_error(Format::formatter& ppf, const error& e) {
  if (auto* u = std::get_if<Undefined_global>(&e))
    Format::fprintf(ppf, "Reference to undefined global `%s'", u->name);
  else if (auto* p = std::get_if<Unavailable_primitive>(&e))
    Format::fprintf(ppf, "The external function `%s' is not available", p->name);
  else if (auto* w = std::get_if<Wrong_runtime>(&e))
    Format::fprintf(ppf, "Cannot find or execute the runtime system %s", w->command);
  else
    Format::fprintf(ppf, "The value of the global `%s' is not yet computed",
                    std::get<Uninitialized_global>(e).name);
}

// ---- Globals and literals ----

bool is_global_defined(const Ident::t* id) { return global_table.map.mem(id); }

int64_t slot_for_getglobal(const Ident::t* id) {
  if (const int64_t* n = global_table.map.find_opt(id)) return *n;
  raise(Undefined_global{std::string(Ident::name(id))});
}

int64_t slot_for_setglobal(const Ident::t* id) {
  return Num_tbl<GlobalMap>::enter(global_table, id);
}

int64_t slot_for_literal(const Lambda::structured_constant* c) {
  const int64_t n = Num_tbl<GlobalMap>::incr(global_table);
  literal_table.push_front({n, c});
  return n;
}

// ---- Primitives ----

void set_prim_table(const std::string& name) { enter_primitive(name); }

int64_t of_prim(const std::string& name) {
  if (const int64_t* n = c_prim_table.map.find_opt(name)) return *n;
  if (Clflags::custom_runtime || Config::host != Config::target || Clflags::no_check_prims)
    return enter_primitive(name);
  std::optional<Dll::primitive_address> address = Dll::find_primitive(name);
  if (!address) raise(Unavailable_primitive{name});
  const int64_t n = enter_primitive(name);
  if (std::holds_alternative<Dll::Prim_at>(*address))
    Dll::synchronize_primitive(static_cast<int>(n), *address);
  return n;
}

void require_primitive(const std::string& name) {
  if (name.empty()) throw Invalid_argument("index out of bounds");
  if (name[0] != '%') of_prim(name);
}

std::vector<std::string> all_primitives() { return prim_names; }

// ---- Initialisation and state ----

void set_prim_table_from_file(const std::string& file) {
  std::unique_ptr<in_channel> ic = open_in(file);
  Misc::try_finally({.always = [&] { ic->close(); }}, [&] {
    for (;;) {
      std::string line;
      try {
        line = ic->input_line();
      } catch (const End_of_file&) {
        return;
      }
      set_prim_table(line);
    }
  });
}

void init() {
  const std::vector<std::string>& exceptions = Runtimedef::builtin_exceptions;
  for (size_t i = 0; i < exceptions.size(); ++i) {
    const std::string& name = exceptions[i];
    const Ident::t* id = nullptr;
    for (const auto& [n, ident] : Predef::builtin_values)
      if (n == name) {
        id = ident;
        break;
      }
    if (!id) Misc::fatal_error("Symtable.init");
    const int64_t c = slot_for_setglobal(id);
    auto* text = Lambda::make(Lambda::Const_base{
        .constant = Asttypes::Const_string{.text = name, .loc = Location::none, .delimiter = {}}});
    auto* number = Lambda::make(
        Lambda::Const_base{.constant = Asttypes::Const_int{-static_cast<int64_t>(i + 1)}});
    literal_table.push_front(
        {c, Lambda::make(Lambda::Const_block{.tag = Obj::Object_tag, .fields = {text, number}})});
  }
  if (!Clflags::use_prims.empty()) {
    set_prim_table_from_file(Clflags::use_prims);
  } else if (!Clflags::use_runtime.empty()) {
    Filename::temp_file tmp =
        Filename::open_temp_file(Filename::get_temp_dir_name(), "veskprims", "");
    tmp.channel->close();
    const std::string primfile = tmp.name;
    Misc::try_finally({.always = [&] { Misc::remove_file(primfile); }}, [&] {
      const std::string cmd = Clflags::use_runtime + " -p > " + Filename::quote(primfile);
      if (Sys::command(cmd) != 0) raise(Wrong_runtime{Clflags::use_runtime});
      set_prim_table_from_file(primfile);
    });
  } else {
    for (const std::string& name : Runtimedef::builtin_primitives) set_prim_table(name);
  }
}

void reset() {
  global_table = empty_global_map;
  literal_table.clear();
  c_prim_table = Num_tbl<PrimMap>::empty();
  prim_names.clear();
}

void init_module() {
  reset();
  Location::register_error_of_exn([](const Exn& e) -> std::optional<Location::report> {
    if (auto* err = dynamic_cast<const Error*>(&e))
      return Location::error_of_printer_file(report_error, err->err());
    return std::nullopt;
  });
}

global_map current_state() { return global_table; }

void restore_state(const global_map& m) { global_table = m; }

void hide_additions(const global_map& saved) {
  if (saved.count > global_table.count) Misc::fatal_error("Symtable.hide_additions");
  global_table = {global_table.count, saved.map};
}

global_map filter_global_map(const std::function<bool(const Ident::t*)>& keep,
                             const global_map& m) {
  return {m.count, m.map.filter([&](const Ident::t* id, int64_t) { return keep(id); })};
}

void iter_global_map(const std::function<void(const Ident::t*, int64_t)>& f,
                     const global_map& m) {
  m.map.iter(f);
}

bool is_defined_in_global_map(const global_map& m, const Ident::t* id) { return m.map.mem(id); }

// ---- Linking ----

void patch_int(Misc::LongString::t& buf, int64_t pos, int64_t n) {
  for (int i = 0; i < 4; ++i) Misc::LongString::set(buf, pos + i, static_cast<char>(n >> (8 * i)));
}

void patch_object(Misc::LongString::t& buf, const relocation_list& relocs) {
  for (const auto& [reloc, pos] : relocs) {
    int64_t n = 0;
    if (auto* l = std::get_if<Zqo_format::Reloc_literal>(&reloc)) n = slot_for_literal(l->constant);
    else if (auto* g = std::get_if<Zqo_format::Reloc_getglobal>(&reloc)) n = slot_for_getglobal(g->id);
    else if (auto* s = std::get_if<Zqo_format::Reloc_setglobal>(&reloc)) n = slot_for_setglobal(s->id);
    else n = of_prim(std::get<Zqo_format::Reloc_primitive>(reloc).name);
    patch_int(buf, pos, n);
  }
}

Obj::t transl_const(Obj::heap& h, const Lambda::structured_constant* c) {
  switch (c->kind) {
    case Lambda::Const_base::kind_v: {
      const Asttypes::constant& k = as<Lambda::Const_base>(c)->constant;
      if (auto* i = std::get_if<Asttypes::Const_int>(&k)) return Obj::t::of_int(i->value);
      if (auto* ch = std::get_if<Asttypes::Const_char>(&k))
        return Obj::t::of_int(static_cast<unsigned char>(ch->value));
      if (auto* s = std::get_if<Asttypes::Const_string>(&k)) return h.of_string(s->text);
      if (auto* f = std::get_if<Asttypes::Const_float>(&k))
        return Obj::t::of_object(h.float_(float_of_string(f->literal)));
      if (auto* i32 = std::get_if<Asttypes::Const_int32>(&k))
        return Obj::box_int32(h, i32->value.value);
      if (auto* i64 = std::get_if<Asttypes::Const_int64>(&k))
        return Obj::box_int64(h, i64->value.value);
      return Obj::box_nativeint(h, std::get<Asttypes::Const_nativeint>(k).value.value);
    }
    case Lambda::Const_block::kind_v: {
      auto* b = as<Lambda::Const_block>(c);
      check_stack();
      std::vector<Obj::t> fields;
      fields.reserve(b->fields.size());
      for (const Lambda::structured_constant* f : b->fields) fields.push_back(transl_const(h, f));
      if (fields.empty()) return Obj::atom(static_cast<uint8_t>(b->tag));
      Obj::object* o = h.block(static_cast<uint8_t>(b->tag), fields.size());
      for (size_t i = 0; i < fields.size(); ++i) o->fields()[i] = fields[i];
      return Obj::t::of_object(o);
    }
    case Lambda::Const_float_array::kind_v: {
      const std::vector<std::string>& literals = as<Lambda::Const_float_array>(c)->literals;
      std::vector<double> values;
      values.reserve(literals.size());
      for (const std::string& l : literals) values.push_back(float_of_string(l));
      if (values.empty()) return Obj::atom(0);
      Obj::object* o = h.float_array(values.size());
      for (size_t i = 0; i < values.size(); ++i) o->doubles()[i] = values[i];
      return Obj::t::of_object(o);
    }
    case Lambda::Const_immstring::kind_v:
      return h.of_string(as<Lambda::Const_immstring>(c)->text);
  }
  Misc::fatal_error("Symtable.transl_const");
}

Obj::t initial_global_table(Obj::heap& h) {
  std::vector<std::pair<int64_t, Obj::t>> values = literal_values(h);
  const int64_t count = global_table.count;
  Obj::t data = count == 0 ? Obj::atom(0) : Obj::t::of_object(h.block(0, count));
  for (const auto& [slot, v] : values) data.obj()->fields()[slot] = v;
  literal_table.clear();
  return data;
}

namespace {
stored_global_map stored_current_map() {
  stored_global_map m{Obj::t::of_int(global_table.count), {}};
  m.map.bindings = global_table.map.bindings();
  return m;
}
}  // namespace

void output_global_map(out_channel& oc) { output_global_map(oc, stored_current_map()); }

Obj::t data_global_map(Obj::heap& h) { return Marshal::to_value(h, stored_current_map()); }

std::string data_primitive_names() {
  std::string out;
  for (const std::string& name : prim_names) {
    out += name;
    out += '\0';
  }
  return out;
}

void output_primitive_names(out_channel& oc) { oc.output_string(data_primitive_names()); }

void output_primitive_table(out_channel& oc) {
  for (const std::string& name : prim_names)
    if (!is_c_identifier(name)) raise(Unavailable_primitive{name});
  for (const std::string& name : prim_names) oc.output_string("extern value " + name + "(void);\n");
  oc.output_string("typedef value (*c_primitive)(void);\n");
  oc.output_string("c_primitive vesk_builtin_cprim[] = {\n");
  for (const std::string& name : prim_names) oc.output_string("  " + name + ",\n");
  oc.output_string("  0 };\n");
  oc.output_string("const char * vesk_names_of_builtin_cprim[] = {\n");
  for (const std::string& name : prim_names) oc.output_string("  \"" + name + "\",\n");
  oc.output_string("  0 };\n");
}

// ---- A toplevel inside the interpreter ----

void update_global_table() {
  const int64_t count = global_table.count;
  Obj::object* data = global_data();
  if (!data || static_cast<uint64_t>(count) > data->size()) {
    Meta::realloc_global(count);
    data = global_data();
  }
  std::vector<std::pair<int64_t, Obj::t>> values = literal_values(toplevel_heap());
  for (const auto& [slot, v] : values) {
    if (!data || static_cast<uint64_t>(slot) >= data->size())
      throw Invalid_argument("index out of bounds");
    data->fields()[slot] = v;
  }
  literal_table.clear();
}

section_reader read_sections() {
  try {
    auto sections = std::make_shared<std::vector<std::pair<std::string, Obj::t>>>(
        Meta::get_section_table());
    auto find = [sections](const std::string& name) {
      for (const auto& [n, v] : *sections)
        if (n == name) return v;
      throw Not_found();
    };
    return {.read_string =
                [find](const std::string& name) {
                  Obj::t v = find(name);
                  if (!v.is_block() || v.obj()->tag() != Obj::String_tag)
                    throw Failure("Symtable.read_sections: not a string");
                  return std::string(v.obj()->str());
                },
            .read_struct = find,
            .close_reader = [] {}};
  } catch (const Not_found&) {
    std::shared_ptr<in_channel> ic = open_in_bin(Sys::executable_name());
    Bytesections::read_toc(*ic);
    return {.read_string =
                [ic](const std::string& name) {
                  return Bytesections::read_section_string(*ic, name);
                },
            .read_struct =
                [ic](const std::string& name) {
                  return Bytesections::read_section_struct(*ic, name, toplevel_heap());
                },
            .close_reader = [ic] { ic->close(); }};
  }
}

Obj::t init_toplevel() { return init_toplevel_from(read_sections()); }

Obj::t init_toplevel_from(const section_reader& reader) {
  try {
    stored_global_map stored =
        global_map_of_value(reader.read_struct("SYMB"), Typing_arena::current());
    if (!stored.count.is_int()) throw Failure("Symtable.init_toplevel: the count is no integer");
    global_map table{stored.count.to_int(), {}};
    for (const auto& [id, slot] : stored.map.bindings) table.map = table.map.add(id, slot);
    global_table = table;
    const std::string prims = reader.read_string("PRIM");
    c_prim_table = Num_tbl<PrimMap>::empty();
    prim_names.clear();
    for (size_t p = 0; p < prims.size();) {
      const size_t nul = prims.find('\0', p);
      if (nul == std::string::npos) throw Not_found();
      set_prim_table(prims.substr(p, nul - p));
      p = nul + 1;
    }
    std::string dllpath;
    try {
      dllpath = reader.read_string("DLPT");
    } catch (const Not_found&) {
    }
    Dll::init_toplevel(dllpath);
    Obj::t crcs = Obj::t::of_int(0);
    try {
      crcs = reader.read_struct("CRCS");
    } catch (const Not_found&) {
    }
    reader.close_reader();
    return crcs;
  } catch (const Bytesections::Bad_magic_number&) {
    Misc::fatal_error("Toplevel bytecode executable is corrupted");
  } catch (const Not_found&) {
    Misc::fatal_error("Toplevel bytecode executable is corrupted");
  } catch (const Failure&) {
    Misc::fatal_error("Toplevel bytecode executable is corrupted");
  }
}

int64_t get_global_position(const Ident::t* id) { return slot_for_getglobal(id); }

Obj::t get_global_value(const Ident::t* id) { return global_data_slot(id); }

void assign_global_value(const Ident::t* id, Obj::t v) { global_data_slot(id) = v; }

std::vector<const Ident::t*> defined_globals(const relocation_list& relocs) {
  return reloc_idents<Zqo_format::Reloc_setglobal>(relocs);
}

std::vector<const Ident::t*> required_globals(const relocation_list& relocs) {
  return reloc_idents<Zqo_format::Reloc_getglobal>(relocs);
}

void check_global_initialized(const relocation_list& relocs) {
  const std::vector<const Ident::t*> defined = defined_globals(relocs);
  for (const auto& [reloc, pos] : relocs) {
    auto* g = std::get_if<Zqo_format::Reloc_getglobal>(&reloc);
    if (!g) continue;
    bool is_defined = false;
    for (const Ident::t* d : defined) is_defined = is_defined || Ident::structurally_equal(d, g->id);
    if (!is_defined && get_global_value(g->id).is_int())
      raise(Uninitialized_global{std::string(Ident::name(g->id))});
  }
}

// ---- The SYMB section as stored ----

stored_global_map global_map_of_value(Obj::t v, Arena& a) {
  return Marshal::from_value<stored_global_map>(v, a);
}

void output_global_map(out_channel& oc, const stored_global_map& m) { Marshal::output_value(oc, m); }

std::string global_map_to_bytes(const stored_global_map& m) { return Marshal::to_bytes(m); }

}  // namespace tavik::Symtable
