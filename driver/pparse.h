// From a source file named by a driver to a parse tree: the external source preprocessor
// ("-pp"), tree files accepted in place of source text, the parser, and the external tree
// rewriters ("-ppx"), which receive and return the tree through tree files.
//
// External commands run through the shell (Ccomp::command) with every file name quoted; the
// commands themselves are the user's and go in unchanged. Their temporary files live in the
// temporary directory ("tavikpp..." for a preprocessor's output, "veskppx..." for tree files),
// are created exclusively, and are gone when a parse returns or fails.
//
// Trees are made in the builders' arena (Ast_helper::arena()) and their texts also in the
// lexer's (Lexer::arena()): a caller that owns the tree points both at its arena.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "tavik/parsing/parsetree.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/function_ref.h"

namespace tavik {
class in_channel;
namespace Format {
class formatter;
}
namespace Lexing {
struct lexbuf;
}
}  // namespace tavik

namespace tavik::Pparse {

// ---- Kinds of tree ----

enum class ast_kind { Structure, Signature };

template <ast_kind K>
struct kind_tag {
  static constexpr ast_kind value = K;
};
// The kind arguments: an implementation (a structure) or an interface (a signature).
inline constexpr kind_tag<ast_kind::Structure> Structure{};
inline constexpr kind_tag<ast_kind::Signature> Signature{};

template <ast_kind K>
using ast = std::conditional_t<K == ast_kind::Structure, Parsetree::structure, Parsetree::signature>;

// "Vesk1999M031" for implementations, "Vesk1999N031" for interfaces.
std::string_view magic_of_kind(ast_kind kind);

template <ast_kind K>
using parse_function = function_ref<ast<K>(Lexing::lexbuf&)>;
template <ast_kind K>
using invariant_check = function_ref<void(const ast<K>&)>;

// ---- Errors ----

struct Cannot_run {  // an external command ended with a non-zero status
  std::string command;
};
struct Wrong_magic {  // a rewriter did not produce a tree file of the kind
  std::string command;
};
using error = std::variant<Cannot_run, Wrong_magic>;

class Error : public Exn {
 public:
  explicit Error(error e) : err_(std::move(e)) {}
  const error& err() const { return err_; }
  std::string to_string() const override;

 private:
  error err_;
};

// "Error while running external preprocessor@.Command line: %s@." or "External preprocessor
// does not produce a valid file@.Command line: %s@.".
void report_error(Format::formatter& ppf, const error& err);

// ---- The source preprocessor ----

// Runs "pp 'source' > 'output'" with a new temporary output file and returns its name; a
// non-zero status removes it and raises Cannot_run.
std::string call_external_preprocessor(const std::string& sourcefile, const std::string& pp);
// The file to read: the source itself, or the preprocessor's output under "-pp" (profiled as
// "-pp").
std::string preprocess(const std::string& sourcefile);
// Removes what `preprocess` made: the file, when a preprocessor is set; nothing otherwise.
void remove_preprocessed(const std::string& inputfile);

// ---- Tree files and rewriters ----

// The channel on the file, opened in binary mode, and whether the file starts with the magic
// number. A prefix of another format version of the same kind stops with the fatal error
// "Tavik and preprocessor have incompatible versions".
struct opened_input {
  std::unique_ptr<in_channel> channel;
  bool is_ast_file;
};
opened_input open_and_check_magic(const std::string& inputfile, std::string_view magic);

// Magic number, Location::input_name, tree. The file is removed when the writing fails.
template <ast_kind K>
void write_ast(kind_tag<K> kind, const std::string& fn, const ast<K>& tree);
// The tree of a tree file the rewriter step checked; sets Location::input_name to the name the
// file carries. The file is closed and removed afterwards, also on failure.
template <ast_kind K>
ast<K> read_ast(kind_tag<K> kind, const std::string& fn);
// Runs "ppx 'fn_in' 'fn_out'" with a new temporary output file and returns its name; fn_in is
// removed whatever happens, fn_out when the command fails or did not write a tree file.
template <ast_kind K>
std::string apply_rewriter(kind_tag<K> kind, const std::string& fn_in, const std::string& ppx);
// The tree through every command, oldest first (ppxs holds them newest first, as
// Clflags::ppx_commands does).
template <ast_kind K>
ast<K> rewrite(kind_tag<K> kind, const std::vector<std::string>& ppxs, const ast<K>& tree);

// The tree through the rewriters of Clflags::ppx_commands, unchanged when there are none. The
// tree travels with the rewriter context naming tool_name; the context that comes back is
// dropped, its settings restored only under `restore`. The result passes the well-formedness
// check before it is returned.
Parsetree::structure apply_rewriters_str(bool restore, const std::string& tool_name,
                                         const Parsetree::structure& str);
Parsetree::signature apply_rewriters_sig(bool restore, const std::string& tool_name,
                                         const Parsetree::signature& sg);
template <ast_kind K>
ast<K> apply_rewriters(const std::string& tool_name, kind_tag<K> kind, const ast<K>& tree,
                       bool restore = true);

// ---- Reading a file ----

// Parse::implementation or Parse::interface.
template <ast_kind K>
ast<K> parse(kind_tag<K> kind, Lexing::lexbuf& lexbuf);

// Reads a tree file of the kind (its recorded name becomes Location::input_name; warning 64
// under "-unsafe"; invariant_fun, when given, runs on it if no rewriter is set) or parses the
// file as source text with parse_fun ("parser"), then applies the rewriters (restore off,
// "-ppx").
template <ast_kind K>
ast<K> file_aux(const std::string& tool_name, const std::string& inputfile,
                std::type_identity_t<parse_function<K>> parse_fun,
                const invariant_check<K>* invariant_fun, kind_tag<K> kind);
// file_aux with no invariant check: what the dependency tool reads a (preprocessed) file with.
template <ast_kind K>
ast<K> file(const std::string& tool_name, const std::string& inputfile,
            std::type_identity_t<parse_function<K>> parse_fun, kind_tag<K> kind);

// The whole road of a source file: Location::input_name := sourcefile, the preprocessor, then
// file_aux under "parsing"; the preprocessor's output is removed afterwards, also on failure.
template <ast_kind K>
ast<K> parse_file(const std::string& tool_name,
                  std::type_identity_t<invariant_check<K>> invariant_fun,
                  std::type_identity_t<parse_function<K>> parse_fun, kind_tag<K> kind,
                  const std::string& sourcefile);

Parsetree::structure parse_implementation(const std::string& tool_name,
                                          const std::string& sourcefile);
Parsetree::signature parse_interface(const std::string& tool_name, const std::string& sourcefile);

// Start-up: registers the report of Error (located in the current input file); the lexer buffer
// of the last source read is dropped.
void init();
// Between units: the last source's lexer buffer dropped, and the input name back to its start-up
// value, so that what a unit reports before it reads its source names no earlier one.
void between_units();

// The source a unit reads (its name and lexer buffer, from which reports quote it) is the current
// input from then on, until the next unit starts. A unit started from another's continuation
// reads its own, which stays current once it ends, for its report; when the outer unit ends, its
// own source is current again. with_info keeps one scope around each unit.
class input_scope {
 public:
  input_scope();
  ~input_scope();
  input_scope(const input_scope&) = delete;
  input_scope& operator=(const input_scope&) = delete;
};

}  // namespace tavik::Pparse
