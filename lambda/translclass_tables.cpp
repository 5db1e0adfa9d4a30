// The class initialiser: given the class table, it registers the instance variables, binds the
// method labels and variable indices the methods use, installs the methods, registers the
// initialisers, runs the inherited classes' class initialisers and ends with the object
// initialiser as its value.
#include <string>
#include <utility>
#include <vector>

#include "tavik/lambda/translclass.h"
#include "tavik/lambda/translcore.h"
#include "tavik/lambda/translobj.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Translclass {

namespace T = Typedtree;
using Lambda::make;

namespace {

const lambda* table_var(const Ident::t* id) { return make(Lambda::Lvar{.id = id}); }

const lambda* generic_let(Lambda::let_kind k, const Ident::t* id, const lambda* arg,
                          const lambda* body) {
  return make(Lambda::Llet{.lkind = k, .vkind = Lambda::Generic_value{}, .id = id, .arg = arg, .body = body});
}

// Unlike `lfield`, which is given an identifier, this takes a term, such as the class value of an
// inheritance entry.
const lambda* field_of(const lambda* l, int64_t i) {
  return make(Lambda::Lprim{.prim = make(Lambda::Pfield{.index = i}),
                            .args = Typing_arena::current().make_list({l}),
                            .loc = Debuginfo::Unknown_location{}});
}

std::vector<std::string> names_of(const arena_list<interned_string>& l) {
  std::vector<std::string> out;
  for (const interned_string& s : l) out.push_back(s.str());
  return out;
}

std::vector<std::string> names_of(const named_ids& l) {
  std::vector<std::string> out;
  for (const auto& [n, id] : l) out.push_back(n);
  return out;
}

named_ids named(const arena_list<std::pair<interned_string, const Ident::t*>>& l) {
  named_ids out;
  for (const auto& [n, id] : l) out.push_back({n.str(), id});
  return out;
}

// Class parameters and let-bound values as anonymous variables.
named_ids anonymous_vals(const T::class_bindings& bound) {
  named_ids out;
  for (const auto& [id, e] : bound) out.push_back(bind_id_as_val(id));
  return out;
}

// Every concrete method of a structure must have its label in the structure's method table. A
// missing one is an internal error and stops the compilation.
const Ident::t* label_of(const Types::name_map& mtable, interned_string name) {
  const Ident::t* const* id = mtable.find_opt(name, compare_text);
  if (!id) Misc::fatal_error("Translclass.build_class_init: method without a label");
  return *id;
}

// Carries the state of the backward walk over a structure's fields: the inheritance entries not
// yet used, the code that runs after the current field, the methods waiting to be installed as one
// flat list of labels and code, and the new instance variables.
struct structure_state {
  inheritance_entries entries;
  const lambda* body;
  std::vector<const lambda*> methods;
  named_ids values;
};

// Builds the code from its end. Each field wraps the code of the fields after it, so the fields
// are visited last to first, while lists filled at the front end up in source order.
std::pair<inheritance_entries, const lambda*> structure_class_init(
    const Debuginfo::scopes* scopes, const Ident::t* tbl, const super_bindings& super,
    const inheritance_entries& entries, const lambda* body, method_substitution msubst, bool top,
    const T::class_structure* str) {
  // The super bindings are innermost, so an enclosing class reads this class's variables and
  // methods after the fields below have filled the table.
  structure_state st{entries, bind_super(tbl, super, body), {}, {}};
  const std::vector<const T::class_field*> fields(str->cstr_fields.begin(), str->cstr_fields.end());
  for (auto it = fields.rbegin(); it != fields.rend(); ++it) {
    const T::class_field_desc* d = (*it)->cf_desc;
    switch (d->kind) {
      case T::Tcf_inherit::kind_v: {
        auto* inh = as<T::Tcf_inherit>(d);
        // The waiting methods come after this `inherit` in the source, so they are emitted inside
        // the inherited initialiser's continuation. They are then installed after the inherited
        // ones and override them.
        const lambda* b = output_methods(tbl, st.methods, st.body);
        // Binds the inherited variables and super methods around the later methods that use them.
        // The labels come from this structure's own method table.
        super_bindings inherited{named(inh->vars), meths_super(tbl, str->cstr_meths, inh->meths)};
        // `cseen` starts again at false, because an enclosing constraint does not count for the
        // inherited class. Entries are taken from the front while fields are visited backwards, so
        // the list must start with the entry of the last `inherit`.
        auto [rest, b2] = build_class_init(scopes, tbl, false, inherited, st.entries, b, msubst, top, inh->cl);
        st.entries = std::move(rest);
        st.body = b2;
        // These methods are now part of `st.body`; leaving them in the list would install them a
        // second time.
        st.methods.clear();
        break;
      }
      case T::Tcf_val::kind_v: {
        auto* v = as<T::Tcf_val>(d);
        if (!v->declared) st.values.insert(st.values.begin(), {std::string(v->name.txt.view()), v->id});
        break;
      }
      case T::Tcf_method::kind_v: {
        auto* m = as<T::Tcf_method>(d);
        // A virtual method has no code to install. Its label is still bound by `bind_methods`.
        auto* c = dyn_as<T::Tcfk_concrete>(m->kind_);
        if (!c) break;
        const std::string name(m->name.txt.view());
        const Debuginfo::scopes* mscopes = Debuginfo::Scoped_location::enter_method_definition(scopes, name);
        // The substitution may return several terms instead of a single one, and these are kept
        // together behind the method's label.
        std::vector<const lambda*> code = msubst(true, Translcore::transl_scoped_exp(mscopes, c->exp));
        // In native code a method given as a single term is bound to a variable first, so that the
        // function carries a readable name: method `get` becomes `let method_get = ... in
        // method_get`. A result of several terms is left as it is.
        if (Clflags::native_code && code.size() == 1) {
          const Ident::t* named_closure = Ident::create_local("method_" + name);
          code = {generic_let(Lambda::let_kind::Let_strict, named_closure, code[0], table_var(named_closure))};
        }
        code.insert(code.begin(), table_var(label_of(str->cstr_meths, interned_string(name))));
        // Label and code go in front as a unit. For methods `a` then `b`, `b` is added first and
        // the list ends as label a, code a, label b, code b.
        st.methods.insert(st.methods.begin(), code.begin(), code.end());
        break;
      }
      case T::Tcf_initializer::kind_v: {
        std::vector<const lambda*> args{table_var(tbl)};
        for (const lambda* l : msubst(false, Translcore::transl_exp(scopes, as<T::Tcf_initializer>(d)->exp)))
          args.push_back(l);
        // The registration is placed before the code that follows, so initialisers are registered
        // in source order. The waiting methods are not flushed here; they are emitted later in
        // front of this code, hence installed before the registration.
        st.body = make(Lambda::Lseq{.first = oo_call("add_initializer", std::move(args)), .second = st.body});
        break;
      }
      case T::Tcf_constraint::kind_v:
      case T::Tcf_attribute::kind_v:
        break;
    }
  }
  // Flushes the methods that stand before the first `inherit`, then binds labels and variable
  // indices around the whole, since the code inside refers to them.
  const lambda* b = output_methods(tbl, st.methods, st.body);
  return {std::move(st.entries), bind_methods(tbl, str->cstr_meths, st.values, b)};
}

// A constraint on a class expression: resolved by "inherits" when it names the inherited class
// directly, else the table is narrowed around the inner class initialiser.
std::pair<inheritance_entries, const lambda*> constraint_class_init(
    const Debuginfo::scopes* scopes, const Ident::t* tbl, bool cseen, const super_bindings& super,
    const inheritance_entries& entries, const lambda* body, method_substitution msubst, bool top,
    const T::Tcl_constraint* k) {
  const std::vector<std::string> vnames = names_of(k->vars);
  // Methods that the constraint lists but the class does not define are kept apart from the
  // concrete ones, as the run-time calls take the two lists as separate arguments.
  std::vector<std::string> virtuals;
  for (const interned_string& m : k->meths)
    if (!k->concrete_meths.mem(m, compare_text)) virtuals.push_back(m.str());
  const std::vector<std::string> concrete = names_of(k->concrete_meths.elements);
  std::vector<const lambda*> nargs{table_var(tbl), transl_meth_list(vnames), transl_meth_list(virtuals),
                                   transl_meth_list(concrete)};
  const T::class_expr* inner = ignore_cstrs(k->cl);
  auto* id = dyn_as<T::Tcl_ident>(inner->cl_desc);
  // The inherited class is reached directly, so one run-time call can do the work of narrowing,
  // initialising and reading back the results. The entry at the front has to belong to this very
  // class.
  if (id && !entries.empty()) {
    const inheritance_entry& e = entries.front();
    if (!Path::same(id->path, e.path)) throw Assert_failure("lambda/translclass", 366, 10);
    const Ident::t* inh = Ident::create_local("inh");
    // `inherits` returns a block with the object initialiser in field 0, then the values, then the
    // concrete methods. With values `[a; b]` and methods `[m; n]` the offset is 3: `a` and `b` are
    // fields 1 and 2, `m` is field 3 and `n` field 4.
    const int64_t offset = static_cast<int64_t>(vnames.size()) + 1;
    const lambda* b = body;
    // `index` throws `Not_found` for an unknown name, so each super method must be among the
    // concrete methods, and each super value among the constraint's variables.
    for (const super_method& m : super.methods)
      b = generic_let(Lambda::let_kind::Let_strict_optional, m.id, lfield(inh, index(m.name, concrete) + offset), b);
    for (const auto& [n, vid] : super.values)
      b = generic_let(Lambda::let_kind::Let_strict_optional, vid, lfield(inh, index(n, vnames) + 1), b);
    nargs.push_back(e.cl);
    nargs.push_back(Translobj::int_(top ? 1 : 0));
    const lambda* inherits = oo_call("inherits", std::move(nargs));
    // The call is bound outermost because the other bindings are fields of its result.
    const lambda* result = generic_let(
        Lambda::let_kind::Let_strict, inh, inherits,
        generic_let(Lambda::let_kind::Let_strict_optional, e.obj_init, lfield(inh, 0), b));
    return {inheritance_entries(entries.begin() + 1, entries.end()), result};
  }
  // An enclosing constraint has already narrowed the table, so an inner one adds no second pair of
  // `narrow` and `widen`.
  if (cseen) return build_class_init(scopes, tbl, true, super, entries, body, msubst, top, inner);
  // The order at run time is `narrow`, the inner initialiser, `widen`, then the rest. The super
  // bindings are placed by the inner call around `widened`, so they are looked up while the table
  // is still narrowed, and the names they are bound to remain usable afterwards.
  const lambda* widened = make(Lambda::Lseq{.first = oo_call("widen", {table_var(tbl)}), .second = body});
  auto [rest, b] = build_class_init(scopes, tbl, true, super, entries, widened, msubst, top, inner);
  return {std::move(rest), make(Lambda::Lseq{.first = oo_call("narrow", std::move(nargs)), .second = b})};
}

}  // namespace

// The string goes through `Translobj::share`, as one method name tends to occur in many places.
const lambda* transl_label(std::string_view name) {
  return Translobj::share(make(Lambda::Const_immstring{.text = std::string(name)}));
}

// No names gives the integer 0, not an empty block. Otherwise the names become one constant block
// with tag 0, in the order given, and callers rely on that order when they read results by
// position.
const lambda* transl_meth_list(const std::vector<std::string>& names) {
  if (names.empty()) return Translobj::int_(0);
  std::vector<const Lambda::structured_constant*> fields;
  for (const std::string& n : names) fields.push_back(make(Lambda::Const_immstring{.text = n}));
  return Translobj::share(make(Lambda::Const_block{.tag = 0, .fields = std::move(fields)}));
}

// `create` chooses between adding a variable to the table and looking up one that an inherited
// class has added.
const lambda* transl_val(const Ident::t* tbl, bool create, std::string_view name) {
  return oo_call(create ? "new_variable" : "get_variable", {table_var(tbl), transl_label(name)});
}

const lambda* transl_vals(const Ident::t* tbl, bool create, Lambda::let_kind kind,
                          const named_ids& vals, const lambda* body) {
  // Wrapping from the last variable to the first leaves the first outermost. For `[a; b]` the
  // result is `let a = ... in let b = ... in body`, so variables are created in list order.
  for (auto it = vals.rbegin(); it != vals.rend(); ++it)
    body = generic_let(kind, it->second, transl_val(tbl, create, it->first), body);
  return body;
}

std::pair<std::string, const Ident::t*> bind_id_as_val(const Ident::t* id) { return {"", id}; }

// Prepares the reads of super methods but emits nothing. Each term looks the method up when it is
// evaluated, so where `bind_super` places it decides which definition is found: it must run after
// the inherited class has filled the table and before an override is installed.
std::vector<super_method> meths_super(const Ident::t* tbl, const Types::name_map& mtable,
                                      const arena_list<std::pair<interned_string, const Ident::t*>>& ms) {
  std::vector<super_method> out;
  for (const auto& [name, id] : ms) {
    const Ident::t* const* label = mtable.find_opt(name, compare_text);
    // A name without a label in this table is skipped without an error and gets no binding.
    if (!label) continue;
    out.push_back({name.str(), id, oo_call("get_method", {table_var(tbl), table_var(*label)})});
  }
  return out;
}

// The values are bound outside the methods. Both are reads of the table, so the code around this
// term has to run the inherited initialiser first.
const lambda* bind_super(const Ident::t* tbl, const super_bindings& super, const lambda* body) {
  for (auto it = super.methods.rbegin(); it != super.methods.rend(); ++it)
    body = generic_let(Lambda::let_kind::Let_strict_optional, it->id, it->term, body);
  return transl_vals(tbl, false, Lambda::let_kind::Let_strict_optional, super.values, body);
}

const lambda* bind_method(const Ident::t* tbl, std::string_view name, const Ident::t* id,
                          const lambda* body) {
  return generic_let(Lambda::let_kind::Let_strict, id,
                     oo_call("get_method_label", {table_var(tbl), transl_label(name)}), body);
}

// Binds the labels and the indices of new variables with as few run-time calls as it can: a single
// label or a single variable gets its own call, and a larger number shares one call that returns a
// block.
const lambda* bind_methods(const Ident::t* tbl, const Types::name_map& mtable,
                           const named_ids& newvars, const lambda* body) {
  named_ids labels;  // decreasing name order
  for (const auto& [n, id] : mtable.bindings) labels.insert(labels.begin(), {n.str(), id});
  const size_t nm = labels.size(), nv = newvars.size();
  // With no label and no variable the loop has nothing to do and `body` comes back unchanged.
  if (nm < 2 && nv == 0) {
    for (const auto& [n, id] : mtable.bindings) body = bind_method(tbl, n.view(), id, body);
    return body;
  }
  if (nm == 0 && nv < 2) return transl_vals(tbl, true, Lambda::let_kind::Let_strict, newvars, body);
  const Ident::t* ids = Ident::create_local("ids");
  const lambda* call =
      nv == 0 ? oo_call("get_method_labels", {table_var(tbl), transl_meth_list(names_of(labels))})
              : oo_call("new_methods_variables", {table_var(tbl), transl_meth_list(names_of(labels)),
                                                  transl_meth_list(names_of(newvars))});
  // The positions must match the argument order of the call above: labels first, then variables.
  // With methods `m` and `n` and variable `x`, the labels are listed as `n`, `m`, so `ids` holds
  // `n` in field 0, `m` in field 1 and `x` in field 2.
  named_ids all = labels;
  all.insert(all.end(), newvars.begin(), newvars.end());
  // The test decrements the unsigned counter after comparing it, so the body sees the last index
  // down to 0.
  for (size_t k = all.size(); k-- > 0;)
    body = generic_let(Lambda::let_kind::Let_strict_optional, all[k].second,
                       lfield(ids, static_cast<int64_t>(k)), body);
  return generic_let(Lambda::let_kind::Let_strict, ids, call, body);
}

// `methods` is the flat list of labels and code, and its code is placed before `body`.
const lambda* output_methods(const Ident::t* tbl, const std::vector<const lambda*>& methods,
                             const lambda* body) {
  if (methods.empty()) return body;
  // Two entries are one label with one term of code. A method given as a number and operands is
  // longer, for example label, 1, `x`, and goes through `set_methods` even when it is alone.
  if (methods.size() == 2)
    return lsequence(oo_call("set_method", {table_var(tbl), methods[0], methods[1]}), body);
  const lambda* block = make(Lambda::Lprim{
      .prim = make(Lambda::Pmakeblock{.tag = 0, .mut = Asttypes::mutable_flag::Immutable, .shape = std::nullopt}),
      .args = Typing_arena::current().make_list(methods),
      .loc = Debuginfo::Unknown_location{}});
  return lsequence(oo_call("set_methods", {table_var(tbl), block}), body);
}

// Looks through constraints and applications in any mixture and stops at the first other form. In
// `(c 1 : t)` it finds `c`; a let or an open is returned as it stands.
const T::class_expr* ignore_cstrs(const T::class_expr* cl) {
  for (;;) {
    if (auto* c = dyn_as<T::Tcl_constraint>(cl->cl_desc)) cl = c->cl;
    else if (auto* a = dyn_as<T::Tcl_apply>(cl->cl_desc)) cl = a->cl;
    else return cl;
  }
}

// Returns the first match, counted from 0. A missing name throws, so callers must pass names known
// to be in the list.
int64_t index(std::string_view name, const std::vector<std::string>& names) {
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<int64_t>(i);
  throw Not_found();
}

// Wraps `body`, the code to run once the table is filled, in the initialiser for `cl`. It returns
// that code with the entries still unused; each class name reached consumes one from the front, so
// a caller must go on with the returned list and not with its own.
std::pair<inheritance_entries, const lambda*> build_class_init(
    const Debuginfo::scopes* scopes, const Ident::t* tbl, bool cseen, const super_bindings& super,
    const inheritance_entries& entries, const lambda* body, method_substitution msubst, bool top,
    const T::class_expr* cl) {
  check_stack();
  const T::class_expr_desc* d = cl->cl_desc;
  switch (d->kind) {
    case T::Tcl_ident::kind_v: {
      if (entries.empty()) throw Assert_failure("lambda/translclass", 288, 10);
      const inheritance_entry& e = entries.front();
      // The inherited class initialiser is field 1 of the class value and takes the table. At top
      // level it also receives field 3 of that value as a second argument.
      std::vector<const lambda*> args{table_var(tbl)};
      if (top) args.push_back(field_of(e.cl, 3));
      // The super bindings are placed inside the let, so they read the table after the inherited
      // initialiser has filled it.
      const lambda* init = generic_let(Lambda::let_kind::Let_strict, e.obj_init,
                                       mkappl(field_of(e.cl, 1), std::move(args)),
                                       bind_super(tbl, super, body));
      return {inheritance_entries(entries.begin() + 1, entries.end()), init};
    }
    case T::Tcl_structure::kind_v:
      return structure_class_init(scopes, tbl, super, entries, body, msubst, top,
                                  as<T::Tcl_structure>(d)->body);
    case T::Tcl_fun::kind_v: {
      auto* f = as<T::Tcl_fun>(d);
      // The inner initialiser is built first and the parameters are then bound around it, so their
      // slots in the table exist before the methods that use them are installed.
      auto [rest, b] = build_class_init(scopes, tbl, cseen, super, entries, body, msubst, top, f->body);
      return {std::move(rest), transl_vals(tbl, true, Lambda::let_kind::Let_strict_optional,
                                           anonymous_vals(f->bound), b)};
    }
    case T::Tcl_let::kind_v: {
      auto* l = as<T::Tcl_let>(d);
      // Let-bound values get slots just as parameters do. Their expressions are not evaluated
      // here, as the table holds one slot for each and not its value.
      auto [rest, b] = build_class_init(scopes, tbl, cseen, super, entries, body, msubst, top, l->body);
      return {std::move(rest), transl_vals(tbl, true, Lambda::let_kind::Let_strict_optional,
                                           anonymous_vals(l->bound), b)};
    }
    // Arguments do not affect the table, so an application is initialised like the class it
    // applies.
    case T::Tcl_apply::kind_v:
      return build_class_init(scopes, tbl, cseen, super, entries, body, msubst, top, as<T::Tcl_apply>(d)->cl);
    case T::Tcl_open::kind_v:
      return build_class_init(scopes, tbl, cseen, super, entries, body, msubst, top, as<T::Tcl_open>(d)->body);
    case T::Tcl_constraint::kind_v:
      return constraint_class_init(scopes, tbl, cseen, super, entries, body, msubst, top,
                                   as<T::Tcl_constraint>(d));
  }
  assert_failure(__FILE__, __LINE__);
}

// Collects the lets that lead a class expression. It returns the environment of the first
// expression that is not a let, and a function that puts the bindings around a term.
std::pair<const Env::t*, let_wrapper> build_class_lets(const Debuginfo::scopes* scopes,
                                                       const T::class_expr* cl) {
  check_stack();
  auto* l = dyn_as<T::Tcl_let>(cl->cl_desc);
  if (!l) return {cl->cl_env, [](const lambda* x) { return x; }};
  auto [env, wrap] = build_class_lets(scopes, l->body);
  // The inner wrapper is applied first, so the source order is kept: for `let x in let y in c` the
  // term ends up under `y`, and that under `x`. The closure holds plain pointers to the tree and
  // the scopes, which must outlive it.
  return {env, [scopes, l, wrap = std::move(wrap)](const lambda* x) {
            const lambda* inner = wrap(x);
            return Translcore::transl_let(scopes, false, l->rec, l->bindings)(inner);
          }};
}

// Gathers the label identifiers of the structure at the heart of a class expression. The other
// forms are peeled one layer per turn; their `break` leaves the switch, not the loop.
Ident::Set::t get_class_meths(const T::class_expr* cl) {
  for (;;) {
    const T::class_expr_desc* d = cl->cl_desc;
    switch (d->kind) {
      case T::Tcl_structure::kind_v: {
        Ident::Set::t s;
        for (const auto& [n, id] : as<T::Tcl_structure>(d)->body->cstr_meths.bindings) s = s.add(id);
        return s;
      }
      // A class known just by its name has no structure here and so no labels, which gives the
      // empty set.
      case T::Tcl_ident::kind_v:
        return {};
      case T::Tcl_fun::kind_v: cl = as<T::Tcl_fun>(d)->body; break;
      case T::Tcl_let::kind_v: cl = as<T::Tcl_let>(d)->body; break;
      case T::Tcl_open::kind_v: cl = as<T::Tcl_open>(d)->body; break;
      case T::Tcl_apply::kind_v: cl = as<T::Tcl_apply>(d)->cl; break;
      case T::Tcl_constraint::kind_v: cl = as<T::Tcl_constraint>(d)->cl; break;
    }
  }
}

}  // namespace tavik::Translclass
