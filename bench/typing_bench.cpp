// Typing whole implementations against parsing them: generated programs of several shapes are
// parsed, then typed as a structure with the initial environment, in the same run over the same
// source. The cost per byte should stay that of parsing times a small factor, and linear in the
// program's size for every shape (the fitted complexity is printed).
//
// Shapes, each at sizes from 2^8 to 2^14 (items, constructors, fields, modules, classes or
// nesting levels; lets up to 2^20 lines, classes and constrained from 2^6 to 2^10, deeptype and
// deepobject to 2^12):
//  0 "lets": a long chain of lets using the ones before;
//  1 "nesting": one definition whose let/match/fun nest n deep;
//  2 "variant": a variant of n constructors, matched whole;
//  3 "record": a record of n fields, built, read and updated;
//  4 "functors": n modules, each a functor applied to the one before;
//  5 "classes": a class hierarchy n deep, each class inheriting the one before;
//  6 "deeppattern": a constructor pattern n deep, `Some (Some (... x))`, then a wildcard case;
//  7 "nestedor": an or-pattern of n constants nested n deep, `(0 | (1 | (...)))`, then a
//    wildcard case;
//  8 "deeptype": a type expression n deep in a declaration (a type applied n times);
//  9 "deepobject": an object type n deep in a declaration (each method's type the next one);
// 10 "signatures": a module type n deep and a structure n deep;
// 11 "polyvariant": a polymorphic-variant expression n deep;
// 12 "constrained": a structure n deep constrained by a signature n deep, used by its path;
// 13 "nestedobjects": an immediate object n deep, `object method m = object ... end end`;
// 14 "freevars": a function of n parameters of n distinct type variables, `fun x0 ... -> x0`,
//    typed, then its signature printed (the printer names every variable).
// 15 "realcode": n lines of ordinary code (records, variants, matches, a functor and its
//    application, polymorphic and labelled functions, exceptions), a block of 53 lines repeated
//    with its names numbered, each block using the one before;
// 16 "nestedlist": a list literal nested n deep, `[[[ ... [0] ... ]]]`, whose element type at
//    each level holds the one below (typed, and typed then printed).
//
// Yardstick in the same run: parsing alone. Typing runs with the warnings off, and for the
// shapes of matches (2, 6, 7) once more with the default warnings on, which adds the check for
// unused cases. The typing runs also report the bytes the unit's arena holds per line of source.
// The printing runs (ParseTypeAndPrint) add the signature printed as "-i" prints it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "tavik/driver/startup.h"
#include "tavik/parsing/ast_helper.h"
#include "tavik/parsing/lexer.h"
#include "tavik/parsing/location.h"
#include "tavik/parsing/parse.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/printing/printtyp_env.h"
#include "tavik/typing/printing/printtyp_modules.h"
#include "tavik/typing/typers/typemod.h"
#include "tavik/typing/typers/typemod_names.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/arena.h"
#include "tavik/utils/format.h"
#include "tavik/utils/lexing.h"
#include "tavik/utils/program.h"
#include "tavik/utils/warnings.h"

namespace tavik::typing_bench {

// The block of the "realcode" shape: "@" stands for the block's number, "#" for the one before.
constexpr const char* realcode_prelude = R"(external ( - ) : int -> int -> int = "%subint"
external ( * ) : int -> int -> int = "%mulint"
external ( = ) : 'a -> 'a -> bool = "%equal"
external ( < ) : 'a -> 'a -> bool = "%lessthan"
external ( || ) : bool -> bool -> bool = "%sequor"
external ( ^ ) : string -> string -> string = "%string_concat"
external raise : exn -> 'a = "%raise"
let total0 = 0
)";
constexpr const char* realcode_block = R"(type shape@ = Circle@ of float | Rect@ of { w : int; h : int } | Named@ of string * shape@ list
type point@ = { x@ : int; y@ : int; mutable tag@ : string option }
exception Bad_shape@ of string
module type ORD@ = sig type t val compare : t -> t -> int end
module Make_set@ (O : ORD@) = struct
  type elt = O.t
  type t = Empty | Node of t * elt * t
  let empty = Empty
  let rec add x = function
    | Empty -> Node (Empty, x, Empty)
    | Node (l, y, r) as s ->
      let c = O.compare x y in
      if c = 0 then s else if c < 0 then Node (add x l, y, r) else Node (l, y, add x r)
  let rec mem x = function
    | Empty -> false
    | Node (l, y, r) -> let c = O.compare x y in c = 0 || mem x (if c < 0 then l else r)
  let rec fold f s acc =
    match s with
    | Empty -> acc
    | Node (l, y, r) -> fold f r (f y (fold f l acc))
end
module Int_set@ = Make_set@ (struct
  type t = int
  let compare (a : int) b = if a < b then -1 else if a = b then 0 else 1
end)
let rec length@ = function [] -> 0 | _ :: tl -> 1 + length@ tl
let rec map@ f = function [] -> [] | x :: tl -> let y = f x in y :: map@ f tl
let rec fold_left@ ~f ~init = function
  | [] -> init
  | x :: tl -> fold_left@ ~f ~init:(f init x) tl
let area@ = function
  | Circle@ _ -> 3
  | Rect@ { w; h } -> w * h
  | Named@ (name, parts) ->
    if name = "" then raise (Bad_shape@ "unnamed")
    else fold_left@ ~f:(fun acc s -> acc + (match s with Rect@ r -> r.w | _ -> 1)) ~init:0 parts
let move@ ?(dx = 1) ?(dy = 0) p = { p with x@ = p.x@ + dx; y@ = p.y@ + dy }
let label@ p =
  match p.tag@ with
  | Some t -> t
  | None -> p.tag@ <- Some "origin"; "origin"
let safe_area@ s = try area@ s with Bad_shape@ msg -> length@ [msg] | Not_found -> 0
let pair@ (type a) (x : a) (f : a -> int) = (x, f x)
let compose@ f g x = f (g x)
let points@ = map@ (fun i -> move@ ~dx:i { x@ = i; y@ = 0; tag@ = None }) [1; 2; 3]
let names@ = map@ (compose@ (fun s -> s ^ "!") label@) points@
let set@ = fold_left@ ~f:(fun s p -> Int_set@.add p.x@ s) ~init:Int_set@.empty points@
let snd_int@ (_, n) = n
let total@ =
  total#
  + Int_set@.fold (fun x acc -> x + acc) set@ 0
  + safe_area@ (Named@ ("n", [Rect@ { w = 2; h = 3 }; Circle@ 1.5]))
  + snd_int@ (pair@ names@ length@)
)";

std::string realcode_block_numbered(int i) {
  std::string out;
  const std::string self = std::to_string(i), before = std::to_string(i - 1);
  for (const char* p = realcode_block; *p != '\0'; ++p) {
    if (*p == '@') out += self;
    else if (*p == '#') out += before;
    else out += *p;
  }
  return out;
}

std::string generate(int shape, int n) {
  std::string s = "external ( + ) : int -> int -> int = \"%addint\"\n";
  auto num = [](int i) { return std::to_string(i); };
  switch (shape) {
    case 0:
      s += "let v0 x = x\n";
      for (int i = 1; i < n; ++i)
        s += "let v" + num(i) + " x = v" + num(i - 1) + " (x + " + num(i) + ")\n";
      break;
    case 1:
      s += "let deep x =\n";
      for (int i = 0; i < n; ++i) {
        switch (i % 3) {
          case 0: s += "let y" + num(i) + " = x + 1 in\n"; break;
          case 1: s += "match y" + num(i - 1) + " with 0 -> x | _ ->\n"; break;
          default: s += "(fun z" + num(i) + " ->\n"; break;
        }
      }
      s += "x";
      for (int i = 0; i < n; ++i)
        if (i % 3 == 2) s += ") 1";
      s += "\n";
      break;
    case 2: {
      // Constructors with arguments are at most 246 (their block tags); the rest are constant.
      auto with_arg = [](int i) { return i % 2 == 1 && i < 400; };
      s += "type t =\n";
      for (int i = 0; i < n; ++i)
        s += with_arg(i) ? "  | C" + num(i) + " of int\n" : "  | C" + num(i) + "\n";
      s += "let f = function\n";
      for (int i = 0; i < n; ++i)
        s += with_arg(i) ? "  | C" + num(i) + " k -> k + " + num(i) + "\n"
                         : "  | C" + num(i) + " -> " + num(i) + "\n";
      break;
    }
    case 3:
      s += "type r = {";
      for (int i = 0; i < n; ++i) s += " mutable f" + num(i) + " : int;";
      s += " }\nlet make x = {";
      for (int i = 0; i < n; ++i) s += " f" + num(i) + " = x + " + num(i) + ";";
      s += " }\nlet sum r = 0";
      for (int i = 0; i < n; ++i) s += " + r.f" + num(i);
      s += "\nlet bump r =";
      for (int i = 0; i < n; ++i) s += " r.f" + num(i) + " <- r.f" + num(i) + " + 1;";
      s += " r\n";
      break;
    case 4:
      s += "module type S = sig type t val x : t val f : t -> int end\n"
           "module F (X : S) = struct type t = X.t * int let x = (X.x, 1)\n"
           "  let f (a, b) = X.f a + b end\n"
           "module M0 = struct type t = int let x = 0 let f x = x end\n";
      for (int i = 1; i < n; ++i)
        s += "module M" + num(i) + " = F (M" + num(i - 1) + ")\nlet r" + num(i) + " = M" + num(i) +
             ".f M" + num(i) + ".x\n";
      break;
    case 6:
      s += "let f = function\n  | ";
      for (int i = 0; i < n; ++i) s += "Some (";
      s += "x";
      s += std::string(static_cast<size_t>(n), ')');
      s += " -> x\n  | _ -> 0\n";
      break;
    case 7:
      s += "let f = function\n  | ";
      for (int i = 0; i < n; ++i) s += "(" + num(i) + " | ";
      s += num(n);
      s += std::string(static_cast<size_t>(n), ')');
      s += " -> 1\n  | _ -> 0\n";
      break;
    case 8:
      s += "type 'a box = { v : 'a }\ntype t = int";
      for (int i = 0; i < n; ++i) s += " box";
      s += "\nlet f (x : t) = x.v\n";
      break;
    case 9:
      s += "type t = ";
      for (int i = 0; i < n; ++i) s += "< m" + num(i) + " : ";
      s += "int";
      for (int i = 0; i < n; ++i) s += " >";
      s += "\nlet f (o : t) = o#m0\n";
      break;
    case 10:
      s += "module type S = ";
      for (int i = 1; i < n; ++i) s += "sig module M" + num(i) + " : ";
      s += "sig val x : int end";
      for (int i = 1; i < n; ++i) s += " end";
      s += "\nmodule M0 = ";
      for (int i = 1; i < n; ++i) s += "struct module M" + num(i) + " = ";
      s += "struct let x = 1 end";
      for (int i = 1; i < n; ++i) s += " end";
      s += "\n";
      break;
    case 11:
      s += "let v = ";
      for (int i = 0; i < n; ++i) s += "`A (";
      s += "0";
      for (int i = 0; i < n; ++i) s += ")";
      s += "\n";
      break;
    case 12:
      s += "module M0 : ";
      for (int i = 1; i < n; ++i) s += "sig module M" + num(i) + " : ";
      s += "sig val x : int end";
      for (int i = 1; i < n; ++i) s += " end";
      s += " = ";
      for (int i = 1; i < n; ++i) s += "struct module M" + num(i) + " = ";
      s += "struct let x = 1 end";
      for (int i = 1; i < n; ++i) s += " end";
      s += "\nlet r = M0";
      for (int i = 1; i < n; ++i) s += ".M" + num(i);
      s += ".x\n";
      break;
    case 13:
      s += "let o = ";
      for (int i = 0; i < n; ++i) s += "object method m = ";
      s += "0";
      for (int i = 0; i < n; ++i) s += " end";
      s += "\n";
      break;
    case 14:
      s += "let f";
      for (int i = 0; i < n; ++i) s += " x" + num(i);
      s += " = x0\n";
      break;
    case 15: {
      s += realcode_prelude;
      long lines = std::count(s.begin(), s.end(), '\n');
      for (int i = 1; lines < n; ++i) {
        std::string b = realcode_block_numbered(i);
        lines += std::count(b.begin(), b.end(), '\n');
        s += b;
      }
      break;
    }
    case 16:
      s += "let v = " + std::string(static_cast<size_t>(n), '[') + "0" +
           std::string(static_cast<size_t>(n), ']') + "\n";
      break;
    default:
      s += "class c0 = object method m0 = 0 end\n";
      for (int i = 1; i < n; ++i)
        s += "class c" + num(i) + " = object (self) inherit c" + num(i - 1) + " method m" + num(i) +
             " = self#m" + num(i - 1) + " + 1 end\n";
      break;
  }
  return s;
}

const std::string& source(int shape, int n) {
  static std::string cache[17][32];
  int bits = 0;
  while ((1 << bits) < n) ++bits;
  std::string& s = cache[shape][bits];
  if (s.empty()) s = generate(shape, n);
  return s;
}

Parsetree::structure parse(Arena& arena, const std::string& text) {
  Lexing::lexbuf lb = Lexing::from_string(text);
  Location::init(lb, "bench.qx");
  Lexer::use_arena(arena);
  Ast_helper::arena_scope scope(arena);
  Parsetree::structure str = Parse::implementation(lb);
  Lexer::use_default_arena();
  return str;
}

// With `warned`, the default warnings are on (the match analyses' unused-case check runs only
// then) and printed into a text that is dropped.
void reset_all(bool warned) {
  for (const startup_module& m : startup_modules())
    if (m.reset) m.reset();
  Warnings::warnings_disabled = !warned;
  static std::string dropped;
  static Format::formatter sink(dropped);
  if (warned) {
    Format::pp_print_flush(sink);
    dropped.clear();
    Location::warning_formatter = &sink;
  }
}

void parse_only(benchmark::State& state, int shape) {
  const std::string& text = source(shape, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Arena arena;
    benchmark::DoNotOptimize(parse(arena, text).size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.SetComplexityN(state.range(0));
}

// The signature as "-i" prints it, into a text that is dropped.
void print_signature(const Typemod::structure_result& r) {
  static std::string text;
  text.clear();
  Format::formatter ppf(text);
  Printtyp::wrap_printing_env(false, r.env, [&] {
    Printtyp::printed_signature("bench.qx", ppf, Typemod::simplify(r.env, r.names, r.sig));
  });
  Format::pp_print_flush(ppf);
  benchmark::DoNotOptimize(text.size());
}

void parse_and_type(benchmark::State& state, int shape, bool warned, bool printed) {
  const std::string& text = source(shape, static_cast<int>(state.range(0)));
  reset_all(warned);
  size_t arena_bytes = 0;
  for (auto _ : state) {
    {
      Arena arena;
      Typing_arena::scope unit(arena);
      Parsetree::structure str = parse(arena, text);
      const Env::t* env = Typemod::initial_env(Location::none, true, std::nullopt, {});
      Typemod::structure_result r = Typemod::type_structure(false, false, std::nullopt, env, str);
      benchmark::DoNotOptimize(r.str);
      if (printed) print_signature(r);
      state.PauseTiming();
      arena_bytes = arena.allocated_bytes();
    }
    reset_all(warned);  // nothing may point into the dropped arena
    state.ResumeTiming();
  }
  if (warned) Location::warning_formatter = &Format::err_formatter();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.SetComplexityN(state.range(0));
  // Memory per line of source: what the unit's arena holds after parsing and typing it.
  const auto lines = std::count(text.begin(), text.end(), '\n');
  state.counters["arena_bytes_per_line"] =
      static_cast<double>(arena_bytes) / static_cast<double>(lines);
#ifdef TAVIK_ARENA_STATS
  // Once more, counting by kind, outside the timing: where those bytes go.
  {
    Arena arena;
    Typing_arena::scope unit(arena);
    Arena_stats::start(arena);
    Parsetree::structure str = parse(arena, text);
    const Env::t* env = Typemod::initial_env(Location::none, true, std::nullopt, {});
    benchmark::DoNotOptimize(Typemod::type_structure(false, false, std::nullopt, env, str).str);
    std::vector<Arena_stats::kind> kinds = Arena_stats::stop();
    std::fprintf(stderr, "\nshape %d, %lld: %zu bytes per line\n%12s %10s  %s\n", shape,
                 static_cast<long long>(state.range(0)),
                 arena.allocated_bytes() / static_cast<size_t>(lines), "bytes/line", "count",
                 "kind");
    for (const Arena_stats::kind& k : kinds)
      std::fprintf(stderr, "%12.1f %10zu  %s\n",
                   static_cast<double>(k.bytes) / static_cast<double>(lines), k.count,
                   k.name.c_str());
  }
  reset_all(warned);
#endif
}

// One family per shape and measure, so that each gets its own fitted complexity. The largest
// sizes of the shapes that are not linear yet are cut where one typing takes over a minute.
void register_all() {
  struct family {
    int shape;
    const char* name;
    int smallest, largest;
  };
  const family families[] = {
      {0, "lets", 1 << 8, 1 << 20},         {1, "nesting", 1 << 8, 1 << 14},
      {2, "variant", 1 << 8, 1 << 14},      {3, "record", 1 << 8, 1 << 14},
      {4, "functors", 1 << 8, 1 << 14},     {5, "classes", 1 << 6, 1 << 10},
      {6, "deeppattern", 1 << 8, 1 << 14},  {7, "nestedor", 1 << 8, 1 << 14},
      {8, "deeptype", 1 << 8, 1 << 12},     {9, "deepobject", 1 << 8, 1 << 12},
      {10, "signatures", 1 << 8, 1 << 14},  {11, "polyvariant", 1 << 8, 1 << 14},
      {12, "constrained", 1 << 6, 1 << 10}, {13, "nestedobjects", 1 << 8, 1 << 14},
      {15, "realcode", 1 << 8, 1 << 14},    {16, "nestedlist", 1 << 8, 1 << 14}};
  for (const family& f : families) {
    bench_support::over_sizes(
        benchmark::RegisterBenchmark((std::string("Parse/") + f.name).c_str(), parse_only, f.shape),
        f.smallest, f.largest);
    bench_support::over_sizes(
        benchmark::RegisterBenchmark((std::string("ParseAndType/") + f.name).c_str(),
                                     parse_and_type, f.shape, false, false),
        f.smallest, f.largest);
  }
  // The shapes of matches again with the warnings their analyses give.
  const family warned[] = {{2, "variant", 1 << 8, 1 << 14},
                           {6, "deeppattern", 1 << 8, 1 << 12},
                           {7, "nestedor", 1 << 8, 1 << 14}};
  for (const family& f : warned)
    bench_support::over_sizes(
        benchmark::RegisterBenchmark((std::string("ParseAndTypeWarned/") + f.name).c_str(),
                                     parse_and_type, f.shape, true, false),
        f.smallest, f.largest);
  // The shapes whose cost is in the printer, typed and printed.
  const family printed[] = {{14, "freevars", 1 << 8, 1 << 14}};
  for (const family& f : printed) {
    bench_support::over_sizes(
        benchmark::RegisterBenchmark((std::string("Parse/") + f.name).c_str(), parse_only, f.shape),
        f.smallest, f.largest);
    bench_support::over_sizes(
        benchmark::RegisterBenchmark((std::string("ParseTypeAndPrint/") + f.name).c_str(),
                                     parse_and_type, f.shape, false, true),
        f.smallest, f.largest);
  }
  // A type as deep as the program, printed: the nested list (its parsing is measured above).
  bench_support::over_sizes(
      benchmark::RegisterBenchmark("ParseTypeAndPrint/nestedlist", parse_and_type, 16, false, true),
      1 << 8, 1 << 14);
}

}  // namespace tavik::typing_bench

// On the programs' large stack: the typers recurse once per level of nesting.
int main(int argc, char** argv) {
  tavik::typing_bench::register_all();
  int status = 0;
  tavik::run_with_large_stack([&] { status = tavik::bench_support::run_initialised(argc, argv); });
  return status;
}
