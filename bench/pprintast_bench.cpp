// Throughput of the source printer: a large generated structure printed to a string, against a
// copy of the same number of bytes as the yardstick.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tavik/driver/startup.h"
#include "tavik/parsing/parsetree.h"
#include "tavik/parsing/pprintast.h"
#include "tavik/utils/arena.h"
#include "tavik/utils/format.h"

namespace {

using namespace tavik;
using namespace tavik::Parsetree;

// A structure of `n` groups of items written the way programs are: functions with matches,
// conditionals, lists and operators; variant and record types; modules.
struct generator {
  // Holds the nodes, lists and strings built below. The pointers handed out lead into it, so the
  // generator must outlive every structure it makes.
  Arena a;
  Location::t l = Location::none;

  // Callers pass temporaries such as the result of std::to_string, so nodes must keep the returned
  // arena string and not the view.
  arena_string s(std::string_view x) { return a.make_string(x); }
  // The whole text becomes one Lid_simple, operators and constructors included: "+", "::" and
  // "List.rev" are each a single name here.
  loc<const Longident::t*> lid(std::string_view x) {
    return {a.make(Longident::Lid_simple{.name = s(x)}), l};
  }
  template <class T>
  arena_list<T> list(std::initializer_list<T> items) {
    return a.make_list(items);
  }
  const Asttypes::arg_label* nolabel() { return constant_node<Asttypes::Nolabel>(); }

  // With no args this is a plain type name; typ("list", {typ("string")}) gives `string list`.
  const core_type* typ(std::string_view name, std::initializer_list<const core_type*> args = {}) {
    return a.make(core_type{.ptyp_desc = a.make(Ptyp_constr{.lid = lid(name), .args = list(args)}),
                            .ptyp_loc = l});
  }
  const pattern* pat(const pattern_desc* d) { return a.make(pattern{.ppat_desc = d, .ppat_loc = l}); }
  const pattern* pvar(std::string_view x) {
    return pat(a.make(Ppat_var{.name = {s(x), l}}));
  }
  const pattern* pconstr(std::string_view c, const pattern* arg) {
    return pat(a.make(Ppat_construct{.lid = lid(c), .arg = std::pair{arena_list<loc<arena_string>>{}, arg}}));
  }
  const expression* exp(const expression_desc* d) {
    return a.make(expression{.pexp_desc = d, .pexp_loc = l});
  }
  const expression* id(std::string_view x) { return exp(a.make(Pexp_ident{.lid = lid(x)})); }
  const expression* num(int n) {
    return exp(a.make(Pexp_constant{.value = a.make(PConst_int{.literal = s(std::to_string(n))})}));
  }
  // Builds one Pexp_apply holding all the arguments, each unlabelled, rather than a chain of
  // one-argument applications.
  const expression* app(const expression* f, std::initializer_list<const expression*> args) {
    std::vector<std::pair<const Asttypes::arg_label*, const expression*>> v;
    for (auto* x : args) v.push_back({nolabel(), x});
    return exp(a.make(Pexp_apply{.fn = f, .args = a.make_list(v)}));
  }
  // Operators have no node of their own: `y > 3` is an application of the identifier ">" to two
  // arguments.
  const expression* op(std::string_view o, const expression* x, const expression* y) {
    return app(id(o), {x, y});
  }
  const expression* construct(std::string_view c, std::optional<const expression*> arg) {
    return exp(a.make(Pexp_construct{.lid = lid(c), .arg = arg}));
  }
  // Lists are nested "::" constructors, each over a pair of head and tail, ending in "[]". An
  // empty vector gives just "[]".
  const expression* list_of(std::vector<const expression*> es) {
    const expression* r = construct("[]", std::nullopt);
    // Goes from the last element to the first because each cell needs its finished tail: for {y,
    // 3, acc} it makes acc :: [], then 3 :: that, then y :: that.
    for (auto it = es.rbegin(); it != es.rend(); ++it)
      r = construct("::", exp(a.make(Pexp_tuple{.exps = list({*it, r})})));
    return r;
  }
  const structure_item* item(const structure_item_desc* d) {
    return a.make(structure_item{.pstr_desc = d, .pstr_loc = l});
  }

  // let rec f_i x acc = match x with | [] -> acc | y :: rest -> if y > i then ... else ...
  const structure_item* function(int i) {
    auto name = "f" + std::to_string(i);
    // Nodes are built from the inside out, so the recursive call exists before the match that
    // holds it. For i = 3 it is `f3 rest (acc + y * 3)`.
    auto* rec_call = app(id(name), {id("rest"), op("+", id("acc"), op("*", id("y"), num(i)))});
    // For i = 3 the second case reads `if y > 3 then f3 rest (acc + y * 3) else List.rev [y; 3;
    // acc]`.
    auto* body = exp(a.make(Pexp_match{
        .exp = id("x"),
        .cases = list<const case_*>(
            {a.make(case_{.pc_lhs = pat(a.make(Ppat_construct{.lid = lid("[]")})), .pc_rhs = id("acc")}),
             a.make(case_{.pc_lhs = pconstr("::", pat(a.make(Ppat_tuple{.pats = list({pvar("y"), pvar("rest")})}))),
                          .pc_rhs = exp(a.make(Pexp_ifthenelse{
                              .cond = op(">", id("y"), num(i)),
                              .then_exp = rec_call,
                              .else_exp = app(id("List.rev"), {list_of({id("y"), num(i), id("acc")})})}))})})}));
    // Each Pexp_fun takes one parameter, so the two parameters are two nested nodes, with the
    // match as the body of the inner one.
    auto* fn = exp(a.make(Pexp_fun{.label = nolabel(), .pat = pvar("x"),
                                   .body = exp(a.make(Pexp_fun{.label = nolabel(), .pat = pvar("acc"), .body = body}))}));
    // The binding has to be recursive, since its body calls the name it defines.
    return item(a.make(Pstr_value{
        .rec = Asttypes::rec_flag::Rec,
        .bindings = list<const value_binding*>(
            {a.make(value_binding{.pvb_pat = pvar(name), .pvb_expr = fn, .pvb_loc = l})})}));
  }

  // type t_i = A_i | B_i of int * string list | C_i of { mutable field : int }
  const structure_item* type_decl(int i) {
    auto n = std::to_string(i);
    auto ctor = [&](std::string name, const constructor_arguments* args) {
      return a.make(constructor_declaration{.pcd_name = {s(name), l}, .pcd_args = args, .pcd_loc = l});
    };
    auto* field = a.make(label_declaration{.pld_name = {s("field"), l},
                                           .pld_mutable = Asttypes::mutable_flag::Mutable,
                                           .pld_type = typ("int"),
                                           .pld_loc = l});
    // The constructors cover three argument forms: an empty tuple for a constant constructor, a
    // tuple of two types, and an inline record. The number is part of each name, as in A3, B3 and
    // C3.
    auto* kind = a.make(Ptype_variant{.constructors = list<const constructor_declaration*>(
        {ctor("A" + n, a.make(Pcstr_tuple{})),
         ctor("B" + n, a.make(Pcstr_tuple{.types = list({typ("int"), typ("list", {typ("string")})})})),
         ctor("C" + n, a.make(Pcstr_record{.labels = list<const label_declaration*>({field})}))})});
    auto* decl = a.make(type_declaration{.ptype_name = {s("t" + n), l},
                                         .ptype_kind = kind,
                                         .ptype_private = Asttypes::private_flag::Public,
                                         .ptype_loc = l});
    return item(a.make(Pstr_type{.rec = Asttypes::rec_flag::Rec,
                                 .decls = list<const type_declaration*>({decl})}));
  }

  // module M_i = struct <function> <type> end
  const structure_item* module(int i) {
    // Calls both builders again, so the module holds its own nodes for f_i and t_i, equal in
    // content to the group's top-level ones but one level deeper.
    auto* me = a.make(module_expr{
        .pmod_desc = a.make(Pmod_structure{.items = list({function(i), type_decl(i)})}), .pmod_loc = l});
    return item(a.make(Pstr_module{.binding = a.make(module_binding{
                                       .pmb_name = {s("M" + std::to_string(i)), l}, .pmb_expr = me, .pmb_loc = l})}));
  }

  // Each group adds three top-level items, but two functions and two type declarations counting
  // those inside its module. Zero groups give an empty structure.
  structure make(int groups) {
    std::vector<const structure_item*> items;
    for (int i = 0; i < groups; ++i) {
      items.push_back(function(i));
      items.push_back(type_decl(i));
      items.push_back(module(i));
    }
    return a.make_list(items);
  }
};

// Gives 30000 top-level items.
constexpr int kGroups = 10000;

// Built once for both benchmarks.
const structure& sample() {
  // Both statics are built on the first call, the generator first because the structure points
  // into its arena; destruction runs in reverse order.
  static generator g;
  static structure str = g.make(kGroups);
  return str;
}

void BM_PrintStructure(benchmark::State& state) {
  // Fetched before the timed loop, so building the tree is not counted as printing.
  const structure& str = sample();
  std::string out;
  size_t bytes = 0;
  for (auto _ : state) {
    // Empties the text of the previous iteration; otherwise it would pile up and the byte count
    // below would include it again.
    out.clear();
    Format::formatter ppf(out);
    Pprintast::structure(ppf, str);
    // The formatter can still hold pending text, so it is flushed before the size is read.
    Format::pp_print_flush(ppf);
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  // The library expects the total over all iterations, hence the running sum.
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  // The string holds only the last iteration's text, so this is the size of one printed structure
  // in units of 10^6 bytes.
  state.counters["text_MB"] = static_cast<double>(out.size()) / 1e6;
}
BENCHMARK(BM_PrintStructure)->Unit(benchmark::kMillisecond);

// The yardstick: copying as many bytes as the printer writes.
void BM_CopySameBytes(benchmark::State& state) {
  std::string text = Pprintast::string_of_structure(sample());
  // Allocated at full size up front, so the loop times the copy alone.
  std::string copy(text.size(), '\0');
  for (auto _ : state) {
    std::memcpy(copy.data(), text.data(), text.size());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CopySameBytes)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Must precede the benchmark run, during which the sample is first built and printed.
  tavik::initialise();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
