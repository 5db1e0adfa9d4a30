// The dependency tool's readers of source and map files, the lexical approximation of files that
// do not parse, and its command line.
#include "tavik/driver/makedepend.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "tavik/driver/compenv.h"
#include "tavik/driver/pparse.h"
#include "tavik/parsing/ast_helper.h"
#include "tavik/parsing/lexer.h"
#include "tavik/parsing/location.h"
#include "tavik/parsing/parse.h"
#include "tavik/utils/arena.h"
#include "tavik/utils/arg.h"
#include "tavik/utils/channels.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/config.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/filename.h"
#include "tavik/utils/format.h"
#include "tavik/utils/program.h"
#include "tavik/utils/sys.h"

namespace tavik::Makedepend {

namespace {

using Parsetree::signature;
using Parsetree::structure;

// Passed to the tree reader as the name of the running tool and printed by "-version".
constexpr std::string_view tool_name = "diduvovo";

// The parse tree of one file lives in its own arena, freed once its names are extracted.
class source_arena {
 public:
  // Members are built in declaration order, so the arena exists before the scope that refers to
  // it. The lexer is pointed at the same arena, which keeps names from tokens and tree nodes
  // together.
  source_arena() : scope_(arena_) { Lexer::use_arena(arena_); }
  // The body runs before the members are destroyed, so the lexer has left the arena by the time
  // its memory goes away. Copying is disabled because the scope and the lexer refer to this very
  // object's arena.
  ~source_arena() { Lexer::use_default_arena(); }
  source_arena(const source_arena&) = delete;
  source_arena& operator=(const source_arena&) = delete;

 private:
  Arena arena_;
  Ast_helper::arena_scope scope_;
};

// Reads the source (the preprocessor's output under "-pp") with `parse`, through the tree
// rewriters, and hands the tree to `use`; the preprocessor's output is removed afterwards, also
// on failure.
template <class Tree, class Use>
auto with_source_tree(const std::string& source, Tree (*parse)(Lexing::lexbuf&), Use&& use) {
  // The kind follows from the tree type at compile time, so a caller cannot pair a structure
  // parser with the signature kind.
  constexpr auto kind = [] {
    if constexpr (std::is_same_v<Tree, Parsetree::structure>)
      return Pparse::Structure;
    else
      return Pparse::Signature;
  }();
  // Stands outside the try block: until it returns there is no input name that could be handed to
  // remove_preprocessed.
  const std::string input = Pparse::preprocess(source);
  try {
    // The result is held by value so the input can be removed before returning. What `use` returns
    // must not point into the tree, whose arena the caller frees.
    auto result = use(Pparse::file(std::string(tool_name), input, parse, kind));
    Pparse::remove_preprocessed(input);
    return result;
  } catch (...) {
    Pparse::remove_preprocessed(input);
    throw;
  }
}

// The scope of a file: the map files' modules, then the "-open" modules in command-line order.
Depend::scope starting_scope() {
  Depend::scope s = module_map;
  // The list is newest first, so walking it backwards gives command-line order. Each path is
  // opened in the scope built so far, which lets a second "-open" name a module made visible by
  // the first.
  for (auto m = Clflags::open_modules.rbegin(); m != Clflags::open_modules.rend(); ++m) {
    Lexing::lexbuf lb = Lexing::from_string(*m);
    Location::init(lb, "command line argument: -open " + Format::asprintf("%S", *m));
    s = Depend::open_module(s, Parse::simple_module_path(lb));
  }
  return s;
}

// Returns the free names of one file with whatever `extract` yields. Failures are reported here
// instead of passed on, so one bad file does not stop the others: the caller gets approximated
// names or an empty set, together with default_result.
template <class Tree, class Result>
std::pair<Depend::name_set, Result> read_parse_and_extract(
    Tree (*parse)(Lexing::lexbuf&), Result (*extract)(const Depend::scope&, const Tree&),
    Result default_result, const std::string& file) {
  // The names are collected in a global set that `extract` adds to, so it must be emptied first or
  // names of the previous file would leak into this one.
  Depend::free_structure_names = {};
  source_arena arena;
  try {
    return with_source_tree(file, parse, [&](const Tree& tree) {
      Result result = extract(starting_scope(), tree);
      return std::pair<Depend::name_set, Result>(Depend::free_structure_names, std::move(result));
    });
  } catch (...) {
    Location::report_exception(Format::err_formatter(), std::current_exception());
  }
  // With approximation allowed, the parse failure was reported above but does not by itself mark
  // the run as failed; otherwise Error_occurred makes run_main return 2.
  if (allow_approximation) return {read_and_approximate(file), std::move(default_result)};
  Error_occurred::set();
  return {{}, std::move(default_result)};
}

// The script parser: the items of the definitions, the directives dropped.
structure parse_script(Lexing::lexbuf& lb) {
  std::vector<const Parsetree::structure_item*> items;
  for (const Parsetree::toplevel_phrase* phrase : Parse::use_file(lb))
    if (auto* def = dyn_as<Parsetree::Ptop_def>(phrase))
      items.insert(items.end(), def->items.begin(), def->items.end());
  // The list is made in the current tree arena, so it lives exactly as long as the items it refers
  // to.
  return Ast_helper::arena().make_list(items);
}

// The names are left in the global set, so there is nothing to return; the empty value lets
// dependency reading and map reading share read_parse_and_extract, where a map's result is a
// scope.
std::monostate extract_implementation(const Depend::scope& s, const structure& str) {
  Depend::add_implementation(s, str);
  return {};
}
std::monostate extract_signature(const Depend::scope& s, const signature& sg) {
  Depend::add_signature(s, sg);
  return {};
}
Depend::scope extract_implementation_binding(const Depend::scope& s, const structure& str) {
  return Depend::add_implementation_binding(s, str);
}
Depend::scope extract_signature_binding(const Depend::scope& s, const signature& sg) {
  return Depend::add_signature_binding(s, sg);
}

void add_record(const std::string& file, file_kind kind, Depend::name_set names) {
  files.push_back({file, kind, std::move(names)});
}

// The token scanner: the first component of each dotted path that starts with a capitalised
// name, and a capitalised name right after `x.`; nothing after a backquote.
void lexical_approximation(Lexing::lexbuf& lb) {
  using Parser::terminal;
  // `after_lower` means the last token was a lowercase name, so a following dot is a field access;
  // `skipping` means the next token belongs to a path already counted or to a tag. For
  // `List.Map.x` just List is added; for `r.Foo.bar` the dot after r clears after_lower without
  // skipping, so Foo is added and bar is not.
  bool after_lower = false;
  bool skipping = false;
  for (;;) {
    Parser::token t;
    try {
      t = Lexer::token(lb);
    } catch (const Lexer::Error&) {
      // A bad token ends any path in progress, and scanning goes on with the next one; stopping
      // here would lose the rest of a file that is already known not to parse.
      skipping = false;
      after_lower = false;
      continue;
    }
    if (t.kind == terminal::END_OF_INPUT) return;
    if (skipping) {
      // A further dot or backquote keeps the skipping state; any other token uses it up, and is
      // itself ignored.
      if (t.kind != terminal::DOT && t.kind != terminal::BACKQUOTE) skipping = false;
      after_lower = false;
      continue;
    }
    switch (t.kind) {
      case terminal::UPPER_IDENT:
        Depend::free_structure_names =
            Depend::free_structure_names.add(t.value.get<arena_string>().str());
        after_lower = false;
        break;
      case terminal::LOWER_IDENT: after_lower = true; break;
      case terminal::DOT:
        if (after_lower)
          after_lower = false;
        else
          skipping = true;
        break;
      case terminal::BACKQUOTE: skipping = true; break;
      default: after_lower = false; break;
    }
  }
}

}  // namespace

// Returns the names seen so far even if reading breaks off midway; in that case the error is
// reported and the run is marked as failed. The set is cleared first, which drops names left by a
// parse that failed partway.
Depend::name_set read_and_approximate(const std::string& file) {
  Depend::free_structure_names = {};
  std::unique_ptr<in_channel> ic = open_in_bin(file);
  try {
    ic->seek(0);
    Location::input_name = file;
    source_arena arena;
    Lexing::lexbuf lb = Lexing::from_channel(*ic);
    Location::init(lb, file);
    // Resets the lexer, because a failed parse may have stopped it in the middle of a comment or
    // string.
    Lexer::init();
    lexical_approximation(lb);
  } catch (...) {
    ic->close();
    Error_occurred::set();
    Location::report_exception(Format::err_formatter(), std::current_exception());
    return Depend::free_structure_names;
  }
  ic->close();
  return Depend::free_structure_names;
}

void qx_file_dependencies(const std::string& file) {
  auto read = read_parse_and_extract(&parse_script, &extract_implementation, {}, file);
  add_record(file, file_kind::Impl, std::move(read.first));
}

void qxi_file_dependencies(const std::string& file) {
  auto read = read_parse_and_extract(&Parse::interface, &extract_signature, {}, file);
  add_record(file, file_kind::Intf, std::move(read.first));
}

// Hands back the names and the scope the map file binds. If the file cannot be read as a tree, the
// scope is an empty one.
map_result process_qx_map(const std::string& file) {
  return read_parse_and_extract(&Parse::implementation, &extract_implementation_binding,
                                Depend::scope{}, file);
}

map_result process_qxi_map(const std::string& file) {
  return read_parse_and_extract(&Parse::interface, &extract_signature_binding, Depend::scope{},
                                file);
}

// ---- The tool ----

namespace {

void read_as(file_kind kind, const std::string& file) {
  switch (kind) {
    case file_kind::Impl: return qx_file_dependencies(file);
    case file_kind::Intf: return qxi_file_dependencies(file);
  }
}

// Options act while the command line is read; file arguments wait here.
std::vector<dep_arg> deferred_args;

Arg::spec defer_file(std::optional<file_kind> kind) {
  return Arg::String(
      [kind](const std::string& f) { deferred_args.push_back(Source_file{f, kind}); });
}

// The text is produced when the option is met, not when the table is built. It is flushed before
// the exception, which run_main turns into the return value 0; files already deferred are then not
// processed.
Arg::spec print_and_exit(std::function<std::string()> text) {
  return Arg::Unit([text = std::move(text)] {
    out_channel& out = std_out();
    out.output_string(text());
    out.flush();
    throw Compenv::Exit_with_status(0);
  });
}

Clflags::argument_list tool_options() {
  using Arg::Set;
  using Arg::String;
  return {
      {"-absname", Set(Clflags::absname), " Show absolute filenames in error messages"},
      {"-all", Set(all_dependencies), " Generate dependencies on all files"},
      {"-allow-approx", Set(allow_approximation),
       " Fallback to a lexer-based approximation on unparsable files"},
      {"-as-map", Set(Clflags::transparent_modules),
       " Omit delayed dependencies for module aliases (-no-alias-deps -w -49)"},
      {"-debug-map", Set(debug), " Dump the delayed dependency map for each map file"},
      {"-I", String([](const std::string& d) {
         Clflags::include_dirs.insert(Clflags::include_dirs.begin(), d);
       }),
       "<dir>  Add <dir> to the list of include directories"},
      {"-nocwd", Set(nocwd),
       " Do not add current working directory to the list of include directories"},
      {"-impl", defer_file(file_kind::Impl), "<f>  Process <f> as a .qx file"},
      {"-intf", defer_file(file_kind::Intf), "<f>  Process <f> as a .qxi file"},
      {"-map", String([](const std::string& f) { deferred_args.push_back(Map_file{f}); }),
       "<f>  Read <f> and propagate delayed dependencies to following files"},
      {"-qx-synonym", String([](const std::string& s) { add_to_synonym_list(qx_synonyms, s); }),
       "<e>  Consider <e> as a synonym of the .qx extension"},
      {"-qxi-synonym",
       String([](const std::string& s) { add_to_synonym_list(qxi_synonyms, s); }),
       "<e>  Consider <e> as a synonym of the .qxi extension"},
      {"-modules", Set(raw_dependencies),
       " Print module dependencies in raw form (not suitable for make)"},
      {"-native", Set(native_only),
       " Generate dependencies for native-code only (no .zqo files)"},
      {"-bytecode", Set(bytecode_only),
       " Generate dependencies for bytecode-code only (no .zqx files)"},
      {"-one-line", Set(one_line), " Output one line per file, regardless of the length"},
      {"-open", String([](const std::string& m) {
         // Added at the front to match starting_scope, which reads the list from the back.
         Clflags::open_modules.insert(Clflags::open_modules.begin(), m);
       }),
       "<module>  Opens the module <module> before typing"},
      {"-plugin", String([](const std::string&) {}), "<plugin>  (no longer supported)"},
      {"-pp", String([](const std::string& c) { Clflags::preprocessor = c; }),
       "<cmd>  Pipe sources through preprocessor <cmd>"},
      {"-ppx", String([](const std::string& c) {
         Compenv::first_ppx.insert(Compenv::first_ppx.begin(), c);
       }),
       "<cmd>  Pipe abstract syntax trees through preprocessor <cmd>"},
      {"-shared", Set(shared), " Generate dependencies for native plugin files (.zqxs targets)"},
      {"-slash", Set(Clflags::force_slash),
       " (Windows) Use forward slash / instead of backslash \\ in file paths"},
      {"-sort", Set(sort_files), " Sort files according to their dependencies"},
      {"-version", print_and_exit([] {
         return std::string(tool_name) + ", version " + std::string(Config::version) + "\n";
       }),
       " Print version and exit"},
      {"-vnum", print_and_exit([] { return std::string(Config::version) + "\n"; }),
       " Print version number and exit"},
      Arg::args_option(),
      Arg::args0_option(),
  };
}

}  // namespace

void file_dependencies_as(file_kind kind, const std::string& file) {
  // The wrapped function returns nothing, while process_file_as expects a result and a default of
  // the same type; the comma expression supplies the empty value.
  process_file_as(
      [kind](const std::string& f) { return read_as(kind, f), std::monostate{}; }, std::monostate{},
      file);
}

void file_dependencies(const std::string& file) {
  process_file(
      file, [](const std::string& f) { return qx_file_dependencies(f), std::monostate{}; },
      [](const std::string& f) { return qxi_file_dependencies(f), std::monostate{}; },
      std::monostate{});
}

// An argument is either a map or a source file, so the std::get below cannot fail once the map
// case has returned. A source without a kind goes to file_dependencies, which gives process_file
// both readers.
void process_dep_arg(const dep_arg& arg) {
  if (auto* map = std::get_if<Map_file>(&arg)) return parse_map(map->file);
  const Source_file& source = std::get<Source_file>(arg);
  if (source.kind)
    file_dependencies_as(*source.kind, source.file);
  else
    file_dependencies(source.file);
}

// Order matters: starting_scope reads module_map afresh for each source, so a map affects the
// files listed after it.
void process_dep_args(const std::vector<dep_arg>& args) {
  for (const dep_arg& arg : args) process_dep_arg(arg);
}

int run_main(std::vector<std::string> argv) {
  // Clears arguments left by an earlier call in the same process.
  deferred_args.clear();
  try {
    Format::formatter& err = Format::err_formatter();
    // The environment is read in two steps: this one before the command line and the Pos_link one
    // after the files, ahead of printing.
    Compenv::readenv(err, Compenv::Pos_args{});
    Clflags::reset_arguments();
    Clflags::add_arguments(__FILE__ ":run_main", tool_options());
    const std::string program =
        Filename::basename(Sys::argv().empty() ? argv.at(0) : Sys::argv().front());
    Compenv::parse_arguments(nullptr, argv,
                             [](const std::string& f) {
                               deferred_args.push_back(Source_file{f, std::nullopt});
                             },
                             program);
    // Begins after parsing has finished, so the files see the final state of the flags.
    process_dep_args(deferred_args);
    Compenv::readenv(err, Compenv::Pos_link{});
    print_results();
    return Error_occurred::get() ? 2 : 0;
  } catch (const Compenv::Exit_with_status& e) {
    return e.status;
  } catch (const Exn&) {
    // A failure no report knows escapes from here.
    Location::report_exception(Format::err_formatter(), std::current_exception());
    return 2;
  }
}

void main() { tavik::exit(run_main(Sys::argv())); }

void main_from_option() {
  const std::vector<std::string>& args = Sys::argv();
  if (args.size() < 2 || args[1] != "-depend") {
    out_channel& err = std_err();
    err.output_string("Fatal error: argument -depend must be used as first argument.\n");
    err.flush();
    tavik::exit(2);
  }
  // The compiler's name and "-depend" are joined into one program name: from {tavikc, -depend,
  // a.qx} this makes {"tavikc -depend", a.qx}. The size check above guarantees that begin() + 2 is
  // a valid position.
  std::vector<std::string> argv{args[0] + " -depend"};
  argv.insert(argv.end(), args.begin() + 2, args.end());
  // A copy, since `args` refers to the process's own list, which set_argv replaces. It keeps
  // "-depend" as its second element and changes the first, from which run_main takes the program
  // name.
  std::vector<std::string> process_args = args;
  process_args[0] = argv[0];
  Sys::set_argv(std::move(process_args));
  tavik::exit(run_main(std::move(argv)));
}

}  // namespace tavik::Makedepend
