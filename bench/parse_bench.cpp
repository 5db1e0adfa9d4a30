// Throughput of parsing on about 12 MB of generated source: the lexer's token loop alone, and
// lexing plus parsing through Parse::implementation into a tree, in a fresh arena and in one
// kept from parse to parse. The bytes the arena handed out per byte of source are a counter.
//
// The source is made by a seeded generator, so every run reads the same bytes: documented let
// definitions with nested expressions (operators, applications, conditionals, local lets,
// match and function cases with guards, anonymous functions, loops, exception handlers),
// records, variants, tuples, lists, arrays, strings and characters, comments, floating and
// item documentation, type declarations of every kind and type annotations; module types,
// functors and their applications, recursive modules, signatures with constraints, open,
// include, local modules and packed modules; classes with inheritance, values, virtual and
// private methods, initialisers, class types, objects, method calls, copies and coercions.
//
// The source printer prints the tree of the whole source back to text; its rate is counted in
// bytes of source, as the other contenders'.
//
// Yardsticks measured in the same run over the same bytes: memcpy, and a byte scan counting
// line feeds.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "bench/bench_support.h"
#include "tavik/parsing/ast_helper.h"
#include "tavik/parsing/docstrings.h"
#include "tavik/parsing/lexer.h"
#include "tavik/parsing/location.h"
#include "tavik/parsing/parse.h"
#include "tavik/parsing/pprintast.h"
#include "tavik/utils/arena.h"
#include "tavik/utils/format.h"

namespace tavik::parse_bench {

// ---- The source ----

class generator {
 public:
  std::string run(size_t at_least) {
    while (out_.size() < at_least) section();
    return std::move(out_);
  }

 private:
  int pick(int n) { return rng_.pick(n); }
  bool chance(int percent) { return pick(100) < percent; }
  template <size_t N>
  const char* one_of(const char* const (&xs)[N]) {
    return xs[pick(static_cast<int>(N))];
  }

  std::string num() { return std::to_string(pick(1000)); }
  std::string suffix() { return "_" + std::to_string(n_); }
  std::string var() {
    static const char* const names[] = {"x", "y", "acc", "count", "name", "items", "width", "env", "key", "value"};
    return one_of(names);
  }

  // An expression that is safe as an operand or an argument.
  std::string simple(int depth) {
    static const char* const atoms[] = {
        "None",   "[]",     "()",          "true", "false",        "\"a string\\n with escapes \\065\"",
        "'c'",    "'\\n'",  "{|quoted|}",  "0.5",  "1_000_000",    "0x1F",
        "3.14e2", "`Red",   "List.length", "max_int"};
    switch (depth <= 0 ? pick(3) : pick(6)) {
      case 0: return var();
      case 1: return num();
      case 2: return one_of(atoms);
      case 3: return var() + "." + one_of({"name", "size", "left"});
      case 4: return "(" + expr(depth - 1) + ")";
      default: return compound_atom(depth - 1);
    }
  }

  // Brackets of every kind.
  std::string compound_atom(int depth) {
    switch (pick(7)) {
      case 0: return "(" + simple(depth) + ", " + simple(depth) + ", " + simple(depth) + ")";
      case 1: return "[" + expr(depth) + "; " + simple(depth) + "; " + simple(depth) + "]";
      case 2: return "[|" + simple(depth) + "; " + simple(depth) + "|]";
      case 3:
        return "{ name = " + simple(depth) + "; size = " + simple(depth) + "; left = " + var() + " }";
      case 4: return "{ " + var() + " with size = " + simple(depth) + " }";
      case 5: return "(" + simple(depth) + " : int)";
      default: return "(Some " + simple(depth) + ")";
    }
  }

  std::string expr(int depth) {
    if (depth <= 0) return simple(0);
    static const char* const binops[] = {" + ", " - ", " * ", " / ", " < ", " >= ", " = ",
                                         " <> ", " && ", " || ", " ^ ", " :: ", " @ ", " |> "};
    switch (pick(14)) {
      case 0:
      case 1: return simple(depth - 1) + one_of(binops) + simple(depth - 1);
      case 2:
      case 3: return "f" + suffix() + " " + simple(depth - 1) + " " + simple(depth - 1);
      case 4:
        return "if " + simple(depth - 1) + " then " + simple(depth - 1) + " else " + simple(depth - 1);
      case 5: return "let " + var() + " = " + expr(depth - 1) + " in\n    " + expr(depth - 1);
      case 6:
        return "match " + simple(depth - 1) + " with\n    | [] -> " + simple(depth - 1) +
               "\n    | x :: rest when x > " + num() + " -> " + simple(depth - 1) +
               "\n    | Some (a, b) | Ok (a, b) -> a + b\n    | _ -> " + simple(depth - 1);
      case 7: return "fun (x : int) ?(y = 1) ~z -> " + expr(depth - 1);
      case 8: return "List.fold_left (fun acc v -> acc + v) 0 " + simple(depth - 1);
      case 9: return "g" + suffix() + " ~width:" + simple(depth - 1) + " ?height:None " + simple(depth - 1);
      case 10: return "`Rgb (" + simple(depth - 1) + ", 0, 255)";
      case 11:
        return "try " + simple(depth - 1) + " with Not_found -> " + simple(depth - 1) +
               " | Failure msg -> String.length msg";
      case 12: return "Node (Leaf, " + simple(depth - 1) + ", Leaf)";
      default: return "begin " + var() + ".size <- " + simple(depth - 1) + "; " + simple(depth - 1) + " end";
    }
  }

  void line(const std::string& s) {
    out_ += s;
    out_ += '\n';
  }

  void type_declarations() {
    const std::string s = suffix();
    line("(** Trees of values, labelled by ['a]. *)");
    line("type 'a tree" + s + " = Leaf | Node of 'a tree" + s + " * 'a * 'a tree" + s);
    line("and 'a forest" + s + " = 'a tree" + s + " list");
    line("");
    line("type point" + s + " = {");
    line("  x : float;  (** abscissa *)");
    line("  mutable y : float;");
    line("  label : string option [@default None];");
    line("  id : 'a. 'a -> 'a;");
    line("}");
    line("");
    line("type (+'a, -'b) conv" + s + " = 'a -> ?base:int -> digits:bool -> 'b");
    line("type abstract" + s);
    line("type nonrec int_alias" + s + " = int");
    line("type 'a private_list" + s + " = private 'a list");
    line("type 'a constrained" + s + " = 'a constraint 'a = [> `A | `B ]");
    line("type shape" + s + " =");
    line("  | Circle of { radius : float; centre : float * float }  (** a disc *)");
    line("  | Rect of float * float");
    line("  | Empty");
    line("type _ term" + s + " =");
    line("  | Int : int -> int term" + s);
    line("  | Add : int term" + s + " * int term" + s + " -> int term" + s);
    line("  | Pair : 'a term" + s + " * 'b term" + s + " -> ('a * 'b) term" + s);
    line("type colour" + s + " = [ `Red | `Green | `Rgb of int * int * int ]");
    line("type 'a opened" + s + " = [< `A | `B of 'a > `A ]");
    line("type widget" + s + " = < name : string; resize : int -> int -> unit >");
    line("type event" + s + " = ..");
    line("type event" + s + " += Click of int * int | Key of char [@deprecated \"use Press\"]");
    line("type reexported" + s + " = shape" + s + " = | Circle of { radius : float; centre : float * float } | Rect of float * float | Empty");
    line("exception Parse_error" + s + " of string * int [@@warning \"-38\"]");
    line("");
  }

  void definitions() {
    const std::string s = suffix();
    line("(** [f" + s + " a b] combines [a] and [b]. *)");
    line("let f" + s + " a b = (* nested comment (* with (* depth *) *) and \"a string\" *)");
    line("  " + expr(4));
    line("");
    line("let g" + s + " ~width ?(height = 1.5e3) ?base (v : int) : int =");
    line("  let area = float_of_int width *. height in");
    line("  let rec loop i acc = if i > v then acc else loop (i + 1) (acc + i) in");
    line("  ignore (area, base);");
    line("  loop 0 " + simple(2));
    line("");
    line("let rec sum" + s + " = function");
    line("  | Leaf -> 0");
    line("  | Node (l, v, r) when v > " + num() + " -> sum" + s + " l + v + sum" + s + " r");
    line("  | Node (l, _, r) -> sum" + s + " l + sum" + s + " r");
    line("");
    line("let rec eval" + s + " : type a. a term" + s + " -> a = function");
    line("  | Int n -> n");
    line("  | Add (a, b) -> eval" + s + " a + eval" + s + " b");
    line("  | Pair (a, b) -> (eval" + s + " a, eval" + s + " b)");
    line("");
    line("let describe" + s + " (p : point" + s + ") : string =");
    line("  match p with");
    line("  | { x = 0.; y; _ } -> \"on the axis at \" ^ string_of_float y");
    line("  | { label = Some l; _ } -> Printf.sprintf \"%s at (%g, %g)\" l p.x p.y");
    line("  | { x; y = (1. | 2. as y); label = None; _ } -> string_of_float (x +. y)");
    line("  | _ -> \"elsewhere\"");
    line("");
    line("let table" + s + " = [");
    for (int i = 0; i < 4; ++i) line("  (\"" + var() + "\", " + num() + ", [| " + num() + "; " + num() + " |]);");
    line("]");
    line("");
    line("let process" + s + " items =");
    line("  let total = ref 0 in");
    line("  for i = 0 to Array.length items - 1 do");
    line("    total := !total + items.(i)");
    line("  done;");
    line("  while !total > " + num() + " do decr total done;");
    line("  assert (!total >= 0);");
    line("  let lazy_v = lazy (" + expr(2) + ") in");
    line("  match Lazy.force lazy_v with");
    line("  | exception Not_found -> None");
    line("  | `Rgb (r, g, b) -> Some (r + g + b)");
    line("  | v -> Some " + simple(2));
    line("");
    line("let ( let* ) x f = match x with Some v -> f v | None -> None");
    line("let ( +! ) a b = a + b + " + num());
    line("let pipeline" + s + " xs =");
    line("  let* first = List.nth_opt xs 0 in");
    line("  let* second = List.nth_opt xs 1 in");
    line("  Some (first +! second, fun (y : int list) -> " + expr(3) + ")");
    line("");
    line("let () = " + expr(3) + " |> ignore");
    line("let value" + s + " = " + expr(3));
    line("");
  }

  void modules() {
    const std::string s = suffix();
    line("(** Ordered types. *)");
    line("module type ORDERED" + s + " = sig");
    line("  type t");
    line("  val compare : t -> t -> int");
    line("  (** [compare a b] is negative when [a] comes first. *)");
    line("  val name : string");
    line("  external length : string -> int = \"tavik_string_length\"");
    line("end");
    line("");
    line("module Make" + s + " (O : ORDERED" + s + ") : sig");
    line("  type elt = O.t");
    line("  type t");
    line("  val empty : t");
    line("  val add : elt -> t -> t");
    line("  module Inner : sig val size : t -> int end");
    line("end = struct");
    line("  type elt = O.t");
    line("  type t = elt list");
    line("  let empty = []");
    line("  let add x s = if List.exists (fun y -> O.compare x y = 0) s then s else x :: s");
    line("  module Inner = struct let size = List.length end");
    line("end");
    line("");
    line("module Int" + s + " = struct");
    line("  type t = int");
    line("  let compare (a : int) b = compare a b");
    line("  let name = \"int\"");
    line("  external length : string -> int = \"tavik_string_length\"");
    line("end");
    line("");
    line("module Set" + s + " = Make" + s + " (Int" + s + ")");
    line("module type SET" + s + " = module type of Set" + s);
    line("module Alias" + s + " = Set" + s);
    line("module Checked" + s + " : ORDERED" + s + " with type t = int = Int" + s);
    line("module rec Even" + s + " : sig val is : int -> bool end = struct");
    line("  let is n = n = 0 || Odd" + s + ".is (n - 1)");
    line("end");
    line("and Odd" + s + " : sig val is : int -> bool end = struct");
    line("  let is n = n <> 0 && Even" + s + ".is (n - 1)");
    line("end");
    line("open Set" + s);
    line("include struct let hidden" + s + " = " + num() + " end");
    line("");
    line("let use" + s + " xs =");
    line("  let open List in");
    line("  let module M = Make" + s + " (Int" + s + ") in");
    line("  let packed = (module Int" + s + " : ORDERED" + s + ") in");
    line("  let module P = (val packed : ORDERED" + s + ") in");
    line("  M.Inner.size (fold_left (fun s x -> M.add x s) M.empty xs) + String.(length P.name)");
    line("");
  }

  void classes() {
    const std::string s = suffix();
    line("(** Shapes that draw themselves. *)");
    line("class virtual ['a] shape" + s + " (name : string) = object (self)");
    line("  val mutable count = 0");
    line("  val virtual area : float");
    line("  method name = name");
    line("  method virtual draw : 'a -> unit");
    line("  method private bump = count <- count + 1");
    line("  method describe = (self#bump; Printf.sprintf \"%s #%d\" self#name count)");
    line("  initializer count <- count + " + num());
    line("end");
    line("");
    line("class circle" + s + " r = object");
    line("  inherit [int] shape" + s + " \"circle\" as super");
    line("  val area = 3.14 *. r *. r");
    line("  method draw (_ : int) = ()");
    line("  method! describe = \"round \" ^ super#describe");
    line("  method poly : 'b. 'b -> 'b = fun x -> x");
    line("end");
    line("");
    line("class type printable" + s + " = object");
    line("  method print : unit -> string");
    line("  val label : string");
    line("end");
    line("class counter" + s + " : printable" + s + " = object");
    line("  val label = \"counter\"");
    line("  method print () = label");
    line("end");
    line("and ['a] cell" + s + " (init : 'a) = object");
    line("  val mutable v = init");
    line("  method get = v");
    line("  method set x = v <- x");
    line("end");
    line("");
    line("module type WITH_CLASSES" + s + " = sig");
    line("  class counter : int -> object method next : int end");
    line("  class type named = object method name : string end");
    line("end");
    line("");
    line("let objects" + s + " (p : #printable" + s + ") =");
    line("  let c = new circle" + s + " " + simple(1) + " in");
    line("  let o = object (self) val x = " + num() + " method get = x method copy = {< x = 2 >} end in");
    line("  ignore (c :> int shape" + s + ");");
    line("  (o#get, c#describe, (o : < get : int; .. >)#get, p#print ())");
    line("");
  }

  void section() {
    ++n_;
    line("(** {1 Section " + std::to_string(n_) + "} *)");
    line("");
    line("(* A section of generated declarations and definitions. *)");
    type_declarations();
    definitions();
    modules();
    classes();
  }

  std::string out_;
  bench_support::xorshift64 rng_{0x9e3779b97f4a7c15u};
  int n_ = 0;
};

const std::string& source() {
  static const std::string text = generator{}.run(12u << 20);
  return text;
}

// The tree of the whole source, built in `arena`; nullptr after printing the syntax error.
const Parsetree::structure* parse(Arena& arena, Lexing::lexbuf& lb) {
  Lexer::use_arena(arena);
  Ast_helper::arena_scope scope(arena);
  Location::init(lb, "generated.qx");
  const Parsetree::structure* tree = nullptr;
  try {
    tree = arena.make<Parsetree::structure>(Parse::implementation(lb));
  } catch (...) {
    Location::report_exception(Format::err_formatter(), std::current_exception());
    Format::pp_print_flush(Format::err_formatter());
  }
  Lexer::use_default_arena();
  return tree;
}

// ---- Benchmarks ----

// Bytes per second, and the bytes the arena handed out per byte of source.
void report(benchmark::State& state, size_t arena_bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source().size()));
  state.counters["arena_bytes_per_byte"] =
      static_cast<double>(arena_bytes) / static_cast<double>(source().size());
}

// Runs `work` (arena, buffer) on the whole source once per iteration, with a fresh arena and
// buffer made before the clock runs and the arena freed after it stops, as a compiler reads a
// file; `work` answers false when the source does not parse. A compiler reads file after file:
// the clock starts once a first run is over and its arena gone, as those of the files before.
template <class Work>
void in_fresh_arenas(benchmark::State& state, Work work) {
  {
    Lexing::lexbuf lb = Lexing::from_string(source());
    Arena arena;
    if (!work(arena, lb)) {
      state.SkipWithError("the generated source does not parse");
      return;
    }
  }
  size_t arena_bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Lexing::lexbuf lb = Lexing::from_string(source());
    auto arena = std::make_unique<Arena>();
    state.ResumeTiming();
    if (!work(*arena, lb)) {
      state.SkipWithError("the generated source does not parse");
      return;
    }
    arena_bytes = arena->allocated_bytes();
    state.PauseTiming();
    arena.reset();  // freeing what the work made is no part of it
    state.ResumeTiming();
  }
  report(state, arena_bytes);
}

// Every token of the source through the token loop; the tokens' texts go to the arena.
void BM_Lex(benchmark::State& state) {
  in_fresh_arenas(state, [](Arena& arena, Lexing::lexbuf& lb) {
    Lexer::use_arena(arena);
    Docstrings::init();
    Lexer::init();
    int64_t tokens = 0;
    while (Lexer::token(lb).kind != Parser::terminal::END_OF_INPUT) ++tokens;
    benchmark::DoNotOptimize(tokens);
    Lexer::use_default_arena();
    return true;
  });
}
BENCHMARK(BM_Lex)->Unit(benchmark::kMillisecond);

// The whole source into a tree.
void BM_LexAndParse(benchmark::State& state) {
  in_fresh_arenas(state, [](Arena& arena, Lexing::lexbuf& lb) { return parse(arena, lb) != nullptr; });
}
BENCHMARK(BM_LexAndParse)->Unit(benchmark::kMillisecond);

// The same into one arena reset between parses, as a compiler that keeps its arena from one
// file to the next: the parser's own cost, without the system's for fresh pages.
void BM_LexAndParseReusedArena(benchmark::State& state) {
  Arena arena;
  Lexing::lexbuf first = Lexing::from_string(source());
  if (parse(arena, first) == nullptr) {  // the arena's pages are touched before the clock runs
    state.SkipWithError("the generated source does not parse");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    Lexing::lexbuf lb = Lexing::from_string(source());
    arena.reset();
    state.ResumeTiming();
    benchmark::DoNotOptimize(parse(arena, lb));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source().size()));
}
BENCHMARK(BM_LexAndParseReusedArena)->Unit(benchmark::kMillisecond);

// The tree of the whole source printed back to text, counted in bytes of source.
void BM_PrintSource(benchmark::State& state) {
  Arena arena;
  Lexing::lexbuf lb = Lexing::from_string(source());
  const Parsetree::structure* tree = parse(arena, lb);
  if (tree == nullptr) {
    state.SkipWithError("the generated source does not parse");
    return;
  }
  std::string out;
  for (auto _ : state) {
    out.clear();
    Format::formatter ppf(out);
    Pprintast::structure(ppf, *tree);
    Format::pp_print_flush(ppf);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source().size()));
  state.counters["text_per_source_byte"] =
      static_cast<double>(out.size()) / static_cast<double>(source().size());
}
BENCHMARK(BM_PrintSource)->Unit(benchmark::kMillisecond);

// The cost of documentation comments: 100,000 items `let x = 1`, each after a comment, against
// the same items alone (the Arg). The counters are per item; the difference of the two runs is
// what a comment costs.
const std::string& items_source(bool documented) {
  static const auto make = [](bool doc) {
    std::string s;
    for (int i = 0; i < 100000; ++i) s += doc ? "(** The value [x]. *)\nlet x = 1\n" : "let x = 1\n";
    return s;
  };
  static const std::string with = make(true), without = make(false);
  return documented ? with : without;
}

void BM_DocumentedItems(benchmark::State& state) {
  const std::string& text = items_source(state.range(0) != 0);
  size_t arena_bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Lexing::lexbuf lb = Lexing::from_string(text);
    auto arena = std::make_unique<Arena>();
    state.ResumeTiming();
    if (parse(*arena, lb) == nullptr) {
      state.SkipWithError("the items do not parse");
      return;
    }
    arena_bytes = arena->allocated_bytes();
    state.PauseTiming();
    arena.reset();
    state.ResumeTiming();
  }
  state.counters["arena_bytes_per_item"] = static_cast<double>(arena_bytes) / 100000.0;
  state.counters["items_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 100000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DocumentedItems)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_MemcpyYardstick(benchmark::State& state) { bench_support::memcpy_bytes(state, source()); }
BENCHMARK(BM_MemcpyYardstick)->Unit(benchmark::kMillisecond);

void BM_ByteScanYardstick(benchmark::State& state) { bench_support::scan_bytes(state, source()); }
BENCHMARK(BM_ByteScanYardstick)->Unit(benchmark::kMillisecond);

}  // namespace tavik::parse_bench

// `--dump_source=FILE` writes the generated source and exits, to look at or profile it.
int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--dump_source=", 14) != 0) continue;
    const std::string& s = tavik::parse_bench::source();
    std::FILE* f = std::fopen(argv[i] + 14, "wb");
    if (f == nullptr || std::fwrite(s.data(), 1, s.size(), f) != s.size() || std::fclose(f) != 0) return 1;
    return 0;
  }
  return tavik::bench_support::run_initialised(argc, argv);
}
