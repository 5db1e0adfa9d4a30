/*
 * Turns an input file into a syntax tree, running the external commands around the parser and
 * keeping track of which source error reports quote. parse_file marks the unit as reading, sets
 * the input name, runs the preprocessor and hands the resulting file to file_aux. That function
 * looks at the first bytes to choose between loading a stored tree and parsing text, then sends
 * the tree through the rewriters, which exchange it as temporary files. The current input is
 * global: the Location cells and current_lexbuf change together, and units_reading lets nested
 * units set it aside and bring it back. init must have run before the two parse entry points are
 * called.
 */
#include "tavik/driver/pparse.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tavik/parsing/ast_helper.h"
#include "tavik/parsing/ast_invariants.h"
#include "tavik/parsing/ast_mapper.h"
#include "tavik/parsing/location.h"
#include "tavik/parsing/parse.h"
#include "tavik/runtime/marshal.h"
#include "tavik/utils/ccomp.h"
#include "tavik/utils/channels.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/config.h"
#include "tavik/utils/filename.h"
#include "tavik/utils/format.h"
#include "tavik/utils/lexing.h"
#include "tavik/utils/misc_cleanup.h"
#include "tavik/utils/misc_fatal.h"
#include "tavik/utils/misc_files.h"
#include "tavik/utils/profile.h"
#include "tavik/utils/program.h"
#include "tavik/utils/sys.h"
#include "tavik/utils/warnings.h"

namespace tavik::Pparse {

using Parsetree::signature;
using Parsetree::structure;

// Raised and handled inside open_and_check_magic only.
class Outdated_version : public Constant_exn {
 public:
  Outdated_version() : Constant_exn("Pparse.Outdated_version") {}
};

namespace {

// The buffer Location::input_lexer_buffer points at: the one of the last source read, kept until
// the next one so that error reports can quote its lines.
std::unique_ptr<Lexing::lexbuf> current_lexbuf;

// The current input, as it is moved aside and back.
struct input_state {
  std::string name;
  std::unique_ptr<Lexing::lexbuf> lexbuf;
  // A non-owning pointer. It stays valid while the state is aside because moving the unique_ptr
  // leaves the buffer object itself at the same address.
  std::optional<Lexing::lexbuf*> lexer_buffer;
  std::optional<const std::string*> phrase;
};
// Empties the cells as it copies them, so a unit that fails before reading its source reports
// under "_none_" and not under the outer unit's name.
input_state take_input() {
  return {.name = std::exchange(Location::input_name, "_none_"),
          .lexbuf = std::move(current_lexbuf),
          .lexer_buffer = std::exchange(Location::input_lexer_buffer, std::nullopt),
          .phrase = std::exchange(Location::input_phrase_text, std::nullopt)};
}
void put_input(input_state s) {
  Location::input_name = std::move(s.name);
  current_lexbuf = std::move(s.lexbuf);
  Location::input_lexer_buffer = s.lexer_buffer;
  Location::input_phrase_text = s.phrase;
}

// The units being typed, outermost first: whether each read its source, and its input while a
// unit started from its continuation has the current one.
struct unit_input {
  // Set by unit_reads and not cleared afterwards. A unit that has not read yet has no input of its
  // own to protect, so input_scope takes nothing aside for it.
  bool read = false;
  std::optional<input_state> aside;
};
// Used as a stack: input_scope pushes on construction and pops on destruction, so scopes must end
// in the reverse of the order they began.
std::vector<unit_input> units_reading;

// The innermost unit reads a source: the current input is its own.
void unit_reads() {
  // With no scope open there is nothing to restore later, so the read goes unrecorded.
  if (units_reading.empty()) return;
  units_reading.back().read = true;
  // A unit that reads again after an inner one ended makes the new source its own; a state kept
  // from its earlier read would otherwise replace it when the scope ends.
  units_reading.back().aside.reset();
}

// A new empty file of the temporary directory, created exclusively.
std::string new_temp_file(std::string_view prefix) {
  Filename::temp_file f =
      Filename::open_temp_file(Filename::get_temp_dir_name(), prefix, "", Open_binary);
  // Only the name is needed from here on: the external command or write_ast opens the file again
  // by that name.
  f.channel->close();
  return f.name;
}

// Runs the command line; a command the shell cannot start (Sys_error) removes the step's files
// first.
int run_removing_on_failure(const std::string& cmdline, std::initializer_list<std::string> files) {
  // Only exceptions are handled here. A non-zero status is returned normally, and the caller then
  // has to remove the files itself.
  try {
    return Ccomp::command(cmdline);
  } catch (...) {
    for (const std::string& f : files) Misc::remove_file(f);
    throw;
  }
}

// The first n bytes of the channel, fewer when it ends before.
std::string read_prefix(in_channel& ic, size_t n) {
  std::string buffer(n, '\0');
  size_t got = 0;
  // One input call may deliver fewer bytes than asked, so the loop continues until n bytes or the
  // end of the file. With n = 12 and a 5-byte file, got reaches 5, the next call gives 0, and the
  // result is cut to 5 bytes.
  while (got < n) {
    size_t k = ic.input(buffer.data() + got, n - got);
    if (k == 0) break;
    got += k;
  }
  buffer.resize(got);
  return buffer;
}

const std::string& command_of(const error& err) {
  // Works for every alternative that has a command member. The explicit reference return type
  // matters: without it the lambda would return a copy, and the function a reference to a
  // destroyed temporary.
  return std::visit([](const auto& e) -> const std::string& { return e.command; }, err);
}

}  // namespace

std::string_view magic_of_kind(ast_kind kind) {
  switch (kind) {
    case ast_kind::Structure:
      return Config::ast_impl_magic_number;
    case ast_kind::Signature:
      return Config::ast_intf_magic_number;
  }
  // Reached only with a value outside the enumeration, since both kinds return above.
  Misc::fatal_error("Pparse.magic_of_kind");
}

// The payload is printed as opaque; the command line reaches the user through report_error, which
// init registers.
std::string Error::to_string() const { return exn_form("Pparse.Error", {Exn_arg::opaque()}); }

void report_error(Format::formatter& ppf, const error& err) {
  if (const auto* e = std::get_if<Cannot_run>(&err))
    Format::fprintf(ppf, "Error while running external preprocessor@.Command line: %s@.",
                    e->command);
  else
    Format::fprintf(ppf, "External preprocessor does not produce a valid file@.Command line: %s@.",
                    command_of(err));
}

// ---- The source preprocessor ----

std::string call_external_preprocessor(const std::string& sourcefile, const std::string& pp) {
  const std::string tmpfile = new_temp_file("tavikpp");
  const std::string comm =
      pp + " " + Filename::quote(sourcefile) + " > " + Filename::quote(tmpfile);
  // The shell creates the output through the redirection even when the command fails, so the file
  // has to be removed on a non-zero status too.
  if (run_removing_on_failure(comm, {tmpfile}) != 0) {
    Misc::remove_file(tmpfile);
    throw Error(Cannot_run{comm});
  }
  return tmpfile;
}

std::string preprocess(const std::string& sourcefile) {
  // Without a preprocessor the result is the user's own file, not a temporary one, which is why
  // remove_preprocessed tests the same flag before deleting.
  if (!Clflags::preprocessor) return sourcefile;
  const std::string& pp = *Clflags::preprocessor;
  return Profile::record_call("-pp", [&] { return call_external_preprocessor(sourcefile, pp); });
}

// The flag must not change between preprocess and this call: if it were set in between, inputfile
// would be the source itself and would be deleted.
void remove_preprocessed(const std::string& inputfile) {
  if (Clflags::preprocessor) Misc::remove_file(inputfile);
}

// ---- Tree files and rewriters ----

opened_input open_and_check_magic(const std::string& inputfile, std::string_view magic) {
  std::unique_ptr<in_channel> ic = open_in_bin(inputfile);
  bool is_ast_file = false;
  try {
    const std::string prefix = read_prefix(*ic, magic.size());
    // Three outcomes. When "Vesk1999M031" is expected, that exact prefix means a tree file;
    // "Vesk1999M030" shares the first 9 characters and is fatal; anything else, including
    // "Vesk1999N031" or a file shorter than the magic number, counts as source text.
    if (prefix == magic)
      is_ast_file = true;
    else if (prefix.size() == magic.size() && prefix.compare(0, 9, magic.substr(0, 9)) == 0)
      throw Outdated_version();
  } catch (const Outdated_version&) {
    Misc::fatal_error("Tavik and preprocessor have incompatible versions");
  }
  return {std::move(ic), is_ast_file};
}

namespace {

void write_tree(out_channel& oc, const structure& str) { Parsetree::output_structure(oc, str); }
void write_tree(out_channel& oc, const signature& sg) { Parsetree::output_signature(oc, sg); }
void read_tree(in_channel& ic, structure& str) {
  str = Parsetree::input_structure(ic, Ast_helper::arena());
}
void read_tree(in_channel& ic, signature& sg) {
  sg = Parsetree::input_signature(ic, Ast_helper::arena());
}

}  // namespace

// The order of the three parts is the file format: read_ast and the tree branch of file_aux read
// them back in the same sequence, so a change here must be made there as well.
template <ast_kind K>
void write_ast(kind_tag<K>, const std::string& fn, const ast<K>& tree) {
  Misc::protect_writing_to_file(fn, [&](out_channel& oc) {
    oc.output_string(magic_of_kind(K));
    Marshal::output_value(oc, Location::input_name);
    write_tree(oc, tree);
  });
}

template <ast_kind K>
ast<K> read_ast(kind_tag<K>, const std::string& fn) {
  // Declared outside the body so the clean-up can reach it. It is still null when opening the file
  // fails, hence the test before close.
  std::unique_ptr<in_channel> ic;
  return Misc::try_finally(
      {.always =
           [&] {
             if (ic) ic->close();
             Misc::remove_file(fn);
           }},
      [&] {
        ic = open_in_bin(fn);
        // Skips the magic number without comparing it; apply_rewriter has already checked the file
        // it returned, and with no rewriter the file comes straight from write_ast.
        ic->really_input_string(magic_of_kind(K).size());
        Location::input_name = Marshal::input_value<std::string>(*ic, Ast_helper::arena());
        ast<K> tree;
        read_tree(*ic, tree);
        return tree;
      });
}

template <ast_kind K>
std::string apply_rewriter(kind_tag<K>, const std::string& fn_in, const std::string& ppx) {
  const std::string fn_out = new_temp_file("veskppx");
  const std::string comm = ppx + " " + Filename::quote(fn_in) + " " + Filename::quote(fn_out);
  const int ok = run_removing_on_failure(comm, {fn_in, fn_out});
  // The input is finished with whatever the status says, so it goes before the status is examined;
  // each step of rewrite thus leaves one tree file behind.
  Misc::remove_file(fn_in);
  if (ok != 0) {
    Misc::remove_file(fn_out);
    throw Error(Cannot_run{comm});
  }
  // The output was created empty beforehand, so it can be absent only if something removed it
  // during the command. A command that leaves it empty is caught below, as the prefix read is then
  // shorter than the magic number.
  if (!Sys::file_exists(fn_out)) throw Error(Wrong_magic{comm});
  const std::string_view magic = magic_of_kind(K);
  std::string prefix;
  try {
    prefix = read_prefix(*open_in_bin(fn_out), magic.size());
  } catch (...) {
    Misc::remove_file(fn_out);
    throw;
  }
  // Stricter than open_and_check_magic: a tree of another version or of the other kind is an error
  // of this command, not a fatal stop or source text.
  if (prefix != magic) {
    Misc::remove_file(fn_out);
    throw Error(Wrong_magic{comm});
  }
  return fn_out;
}

template <ast_kind K>
ast<K> rewrite(kind_tag<K> kind, const std::vector<std::string>& ppxs, const ast<K>& tree) {
  std::string fn = new_temp_file("veskppx");
  write_ast(kind, fn, tree);
  // Walks the list backwards because it is newest first: {"b", "a"} runs a on the original tree,
  // then b on a's output. Each call consumes the file named by fn and yields the next, and
  // read_ast removes the last.
  for (auto it = ppxs.rbegin(); it != ppxs.rend(); ++it) fn = apply_rewriter(kind, fn, *it);
  return read_ast(kind, fn);
}

structure apply_rewriters_str(bool restore, const std::string& tool_name, const structure& str) {
  // Returns before the well-formedness check, so a tree loaded from a file is checked in file_aux
  // when no rewriter is set.
  if (Clflags::ppx_commands.empty()) return str;
  structure with_context = Ast_mapper::add_ppx_context_str(tool_name, str);
  structure rewritten = rewrite(Structure, Clflags::ppx_commands, with_context);
  structure result = Ast_mapper::drop_ppx_context_str(restore, rewritten);
  // Checked after the context is dropped, so the check sees the tree that callers receive.
  Ast_invariants::structure(result);
  return result;
}

// Follows the same steps as apply_rewriters_str with the signature versions of the helpers; keep
// the two in line.
signature apply_rewriters_sig(bool restore, const std::string& tool_name, const signature& sg) {
  if (Clflags::ppx_commands.empty()) return sg;
  signature with_context = Ast_mapper::add_ppx_context_sig(tool_name, sg);
  signature rewritten = rewrite(Signature, Clflags::ppx_commands, with_context);
  signature result = Ast_mapper::drop_ppx_context_sig(restore, rewritten);
  Ast_invariants::signature(result);
  return result;
}

template <ast_kind K>
ast<K> apply_rewriters(const std::string& tool_name, kind_tag<K>, const ast<K>& tree,
                       bool restore) {
  // The branch is chosen at compile time because the two calls take and return different types,
  // and only the one for K would compile.
  if constexpr (K == ast_kind::Structure)
    return apply_rewriters_str(restore, tool_name, tree);
  else
    return apply_rewriters_sig(restore, tool_name, tree);
}

// ---- Reading a file ----

template <ast_kind K>
ast<K> parse(kind_tag<K>, Lexing::lexbuf& lexbuf) {
  if constexpr (K == ast_kind::Structure)
    return Parse::implementation(lexbuf);
  else
    return Parse::interface(lexbuf);
}

template <ast_kind K>
ast<K> file_aux(const std::string& tool_name, const std::string& inputfile,
                std::type_identity_t<parse_function<K>> parse_fun,
                const invariant_check<K>* invariant_fun, kind_tag<K> kind) {
  opened_input input = open_and_check_magic(inputfile, magic_of_kind(K));
  in_channel& ic = *input.channel;
  ast<K> tree;
  // The channel dies with input at the end of this function, while current_lexbuf lives on for
  // reports. Its read function is therefore cleared on success and failure alike, so that later
  // use cannot reach the channel.
  Misc::try_finally({.always = [&] {
                      ic.close();
                      // What the buffer holds stays readable for reports; nothing more comes.
                      if (current_lexbuf) current_lexbuf->read = nullptr;
                    }},
                    [&] {
                      if (input.is_ast_file) {
                        // The recorded name replaces the one set by parse_file, so reports name
                        // the file the tree was made from. It must be read before the tree, which
                        // follows it in the file.
                        Location::input_name =
                            Marshal::input_value<std::string>(ic, Ast_helper::arena());
                        if (Clflags::unsafe)
                          Location::prerr_warning(Location::in_file(Location::input_name),
                                                  Warnings::Unsafe_array_syntax_without_parsing{});
                        read_tree(ic, tree);
                        // With rewriters set the check is left to apply_rewriters, which runs it
                        // on their result; checking here too would examine a tree that is about to
                        // be replaced.
                        if (Clflags::ppx_commands.empty() && invariant_fun) (*invariant_fun)(tree);
                      } else {
                        // The magic test has already consumed the start of the text; without going
                        // back, the parser would miss up to the first 12 characters.
                        ic.seek(0);
                        current_lexbuf =
                            std::make_unique<Lexing::lexbuf>(Lexing::from_channel(ic));
                        Lexing::lexbuf& lexbuf = *current_lexbuf;
                        Location::init(lexbuf, inputfile);
                        Location::input_lexer_buffer = &lexbuf;
                        tree = Profile::record_call("parser", [&] { return parse_fun(lexbuf); });
                      }
                    });
  // Runs after the clean-up above, so the input channel is already closed while the external
  // rewriters work.
  return Profile::record_call("-ppx",
                              [&] { return apply_rewriters(tool_name, kind, tree, false); });
}

template <ast_kind K>
ast<K> file(const std::string& tool_name, const std::string& inputfile,
            std::type_identity_t<parse_function<K>> parse_fun, kind_tag<K> kind) {
  // The null check means a tree file read with no rewriter set is returned without a
  // well-formedness check.
  return file_aux<K>(tool_name, inputfile, parse_fun, nullptr, kind);
}

template <ast_kind K>
ast<K> parse_file(const std::string& tool_name,
                  std::type_identity_t<invariant_check<K>> invariant_fun,
                  std::type_identity_t<parse_function<K>> parse_fun, kind_tag<K> kind,
                  const std::string& sourcefile) {
  // Comes before the input name is set and the preprocessor runs, so a failure in the preprocessor
  // is already reported against this unit's own source.
  unit_reads();
  Location::input_name = sourcefile;
  // Stays outside the try_finally: if preprocessing fails there is no output name to clean up
  // here, and call_external_preprocessor removes its own file when the command fails.
  const std::string inputfile = preprocess(sourcefile);
  return Misc::try_finally({.always = [&] { remove_preprocessed(inputfile); }}, [&] {
    return Profile::record_call("parsing", [&] {
      return file_aux<K>(tool_name, inputfile, parse_fun, &invariant_fun, kind);
    });
  });
}

structure parse_implementation(const std::string& tool_name, const std::string& sourcefile) {
  require_initialised("Pparse.parse_implementation");
  return parse_file<ast_kind::Structure>(
      tool_name, [](const structure& s) { Ast_invariants::structure(s); },
      [](Lexing::lexbuf& lb) { return Parse::implementation(lb); }, Structure, sourcefile);
}

signature parse_interface(const std::string& tool_name, const std::string& sourcefile) {
  require_initialised("Pparse.parse_interface");
  return parse_file<ast_kind::Signature>(
      tool_name, [](const signature& s) { Ast_invariants::signature(s); },
      [](Lexing::lexbuf& lb) { return Parse::interface(lb); }, Signature, sourcefile);
}

namespace {
// Clears the Location pointer only when it points at this buffer, so one installed by other code
// is left alone. The pointer goes first, since it would dangle once the buffer is freed.
void drop_lexbuf() {
  if (Location::input_lexer_buffer && current_lexbuf &&
      *Location::input_lexer_buffer == current_lexbuf.get())
    Location::input_lexer_buffer.reset();
  current_lexbuf.reset();
}
}  // namespace

void between_units() {
  drop_lexbuf();
  Location::input_name = "_none_";
}

input_scope::input_scope() {
  if (!units_reading.empty()) {
    unit_input& outer = units_reading.back();
    // Taken only once per read. If A reads, B runs inside it and then C starts, A's input is
    // already aside and the current one is B's; taking again would overwrite A's state with B's.
    if (outer.read && !outer.aside) outer.aside = take_input();
  }
  units_reading.emplace_back();
}

input_scope::~input_scope() {
  // Moved out before pop_back destroys the entry. It is empty for a unit that had no inner unit
  // since its last read, and the current input then stays for that unit's report. For B inside A,
  // B's end changes nothing and A's end brings A's source back.
  std::optional<input_state> own = std::move(units_reading.back().aside);
  units_reading.pop_back();
  if (own) {
    drop_lexbuf();
    put_input(std::move(*own));
  }
}

void init() {
  drop_lexbuf();
  // Location::init drops registered converters, so this has to run again after each such reset.
  // Returning nullopt for other exceptions declines them.
  Location::register_error_of_exn([](const Exn& e) -> std::optional<Location::report> {
    const auto* err = dynamic_cast<const Error*>(&e);
    if (!err) return std::nullopt;
    return Location::error_of_printer_file(report_error, err->err());
  });
}

// The template bodies are visible only here, so other translation units link against these
// explicit instances. A new template declared in the header needs a line in this list, which is
// expanded once for each kind.
#define TAVIK_PPARSE_INSTANCES(K)                                                              \
  template void write_ast(kind_tag<K>, const std::string&, const ast<K>&);                     \
  template ast<K> read_ast(kind_tag<K>, const std::string&);                                  \
  template std::string apply_rewriter(kind_tag<K>, const std::string&, const std::string&);    \
  template ast<K> rewrite(kind_tag<K>, const std::vector<std::string>&, const ast<K>&);        \
  template ast<K> apply_rewriters(const std::string&, kind_tag<K>, const ast<K>&, bool);       \
  template ast<K> parse(kind_tag<K>, Lexing::lexbuf&);                                        \
  template ast<K> file_aux(const std::string&, const std::string&, parse_function<K>,          \
                           const invariant_check<K>*, kind_tag<K>);                            \
  template ast<K> file(const std::string&, const std::string&, parse_function<K>, kind_tag<K>); \
  template ast<K> parse_file(const std::string&, invariant_check<K>, parse_function<K>,        \
                             kind_tag<K>, const std::string&);
TAVIK_PPARSE_INSTANCES(ast_kind::Structure)
TAVIK_PPARSE_INSTANCES(ast_kind::Signature)
#undef TAVIK_PPARSE_INSTANCES

}  // namespace tavik::Pparse
