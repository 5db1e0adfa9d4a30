// Built-in method shapes: methods that only read an instance variable, a constant or a value of
// the class environment, call another method of the object, store their argument into an
// instance variable, or apply a constant function or send a message to such a value are built
// by the run-time library from a shape number and its operands instead of a closure.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tavik/lambda/translclass.h"
#include "tavik/lambda/translobj.h"
#include "tavik/utils/exn.h"

namespace tavik::Translclass {

using Lambda::make;

namespace {

// The run-time library's numbering of its built-in method kinds.
constexpr std::string_view shape_names[] = {
    "get_const",     "get_var",         "get_env",         "get_meth",
    "set_var",       "app_const",       "app_var",         "app_env",
    "app_meth",      "app_const_const", "app_const_var",   "app_const_env",
    "app_const_meth", "app_var_const",  "app_env_const",   "app_meth_const",
    "meth_app_const", "meth_app_var",   "meth_app_env",    "meth_app_meth",
    "send_const",    "send_var",        "send_env",        "send_meth",
};

// Compares with `Ident::same`, so two variables that share a name but were created apart stay
// distinct.
bool mem_ident(const std::vector<const Ident::t*>& ids, const Ident::t* id) {
  for (const Ident::t* x : ids)
    if (Ident::same(x, id)) return true;
  return false;
}

// The variable of a `Lvar` among `ids`.
bool var_in(const std::vector<const Ident::t*>& ids, const lambda* l) {
  auto* v = dyn_as<Lambda::Lvar>(l);
  return v && mem_ident(ids, v->id);
}

using shape = std::pair<std::string, std::vector<const lambda*>>;
using operand = std::pair<std::string_view, std::vector<const lambda*>>;

// Holds the state for one method body. `self` starts with the known names of the object and grows
// as lets that merely rename it are passed, so a recogniser must not be used again for another
// body.
struct shape_recogniser {
  std::vector<const Ident::t*> self;
  const Ident::t* env;
  const Ident::t* envslot;

  // A term counts as constant when it depends neither on the environment nor on the names of self
  // found so far. Aliases are added to `self` first, so a variable that merely renames the object
  // is not taken for a constant.
  bool constant(const lambda* t) const {
    std::vector<const Ident::t*> local{env};
    local.insert(local.end(), self.begin(), self.end());
    return const_path(local, t);
  }

  // Sorts a term into one of four operand kinds, whose name becomes part of the shape name. The
  // kinds differ in length: `env` yields two values, the others one.
  std::optional<operand> conv(const lambda* a) const {
    if (constant(a)) return operand{"const", {a}};
    if (auto* p = dyn_as<Lambda::Lprim>(a)) {
      // Reads an instance variable: an unchecked array read on self with a variable as index. The
      // operand is that index variable; a computed index is refused.
      if (p->prim->kind == Lambda::Parrayrefu::kind_v && p->args.size() == 2 && var_in(self, p->args[0]) &&
          p->args[1]->kind == Lambda::Lvar::kind_v)
        return operand{"var", {p->args[1]}};
      // Reads field n of the environment. The operands are the variable for the environment's slot
      // and the number n, so field 2 becomes `{envslot, 2}`; the method then finds its environment
      // through the object, not through a closure.
      if (auto* f = dyn_as<Lambda::Pfield>(p->prim); f && p->args.size() == 1) {
        auto* e = dyn_as<Lambda::Lvar>(p->args[0]);
        if (e && Ident::same(e->id, env))
          return operand{"env", {make(Lambda::Lvar{.id = envslot}), Translobj::int_(f->index)}};
      }
    }
    // Calls another method of the same object with no arguments. The operand is the method's
    // label.
    if (auto* s = dyn_as<Lambda::Lsend>(a);
        s && s->mkind == Lambda::meth_kind::Self_method && var_in(self, s->obj) && s->args.empty())
      return operand{"meth", {s->met}};
    return std::nullopt;
  }

  // A one-parameter method storing its parameter `x` into an instance variable.
  std::optional<shape> enter(const Ident::t* x, const lambda* t) {
    for (;;) {
      // A let that renames self adds nothing to compute, so its name joins the list and the search
      // goes on in its body.
      if (auto* l = dyn_as<Lambda::Llet>(t); l && var_in(self, l->arg)) {
        self.insert(self.begin(), l->id);
        t = l->body;
        continue;
      }
      auto* p = dyn_as<Lambda::Lprim>(t);
      if (p && p->prim->kind == Lambda::Parraysetu::kind_v && p->args.size() == 3 &&
          var_in(self, p->args[0]) && p->args[1]->kind == Lambda::Lvar::kind_v) {
        auto* v = dyn_as<Lambda::Lvar>(p->args[2]);
        // The stored value has to be the parameter itself. A method storing `x + 1` does not fit
        // the shape and stays a closure.
        if (v && Ident::same(v->id, x)) return shape{"set_var", {p->args[1]}};
      }
      return std::nullopt;
    }
  }

  // Joins the operands in the order front, classified operand, back. With front `{f}`, an
  // environment operand `{envslot, 2}` and back `{p}`, the list is `{f, envslot, 2, p}`.
  static shape prefixed(std::string name, std::vector<const lambda*> front, const operand& op,
                        std::vector<const lambda*> back = {}) {
    front.insert(front.end(), op.second.begin(), op.second.end());
    front.insert(front.end(), back.begin(), back.end());
    return {std::move(name), std::move(front)};
  }

  // Strips the self aliases, then tries the larger shapes by the form of the body. What is left
  // falls through to the `get_` shapes at the end.
  std::optional<shape> recognise(const lambda* body) {
    for (;;) {
      if (auto* l = dyn_as<Lambda::Llet>(body); l && var_in(self, l->arg)) {
        self.insert(self.begin(), l->id);
        body = l->body;
        continue;
      }
      break;
    }
    switch (body->kind) {
      case Lambda::Lapply::kind_v: {
        const Lambda::apply_record& ap = as<Lambda::Lapply>(body)->ap;
        const lambda* f = ap.func;
        // With a constant function, the single argument decides the shape. One that cannot be
        // classified ends the search at once.
        if (ap.args.size() == 1 && constant(f)) {
          auto op = conv(ap.args[0]);
          if (!op) return std::nullopt;
          return prefixed("app_" + std::string(op->first), {f}, *op);
        }
        if (ap.args.size() == 2) {
          const lambda* a = ap.args[0];
          const lambda* p = ap.args[1];
          // A constant second argument is tried first. When both arguments are constant, the name
          // is built as `app_` + `const` + `_const`, with operands `{f, a, p}`, and the next test
          // is not reached.
          if (constant(f) && constant(p)) {
            auto op = conv(a);
            if (!op) return std::nullopt;
            return prefixed("app_" + std::string(op->first) + "_const", {f}, *op, {p});
          }
          if (constant(f) && constant(a)) {
            auto op = conv(p);
            if (!op) return std::nullopt;
            return prefixed("app_const_" + std::string(op->first), {f, a}, *op);
          }
        }
        break;
      }
      case Lambda::Lsend::kind_v: {
        auto* s = as<Lambda::Lsend>(body);
        switch (s->mkind) {
          case Lambda::meth_kind::Self_method:
            if (!var_in(self, s->obj)) break;
            // A call of one's own method with one argument becomes `meth_app_...`, provided the
            // label is a variable. The label goes in front of the argument's operands.
            if (s->args.size() == 1 && s->met->kind == Lambda::Lvar::kind_v) {
              auto op = conv(s->args[0]);
              if (!op) return std::nullopt;
              return prefixed("meth_app_" + std::string(op->first), {s->met}, *op);
            }
            if (s->args.empty()) return shape{"get_meth", {s->met}};
            break;
          case Lambda::meth_kind::Public_method:
          case Lambda::meth_kind::Cached_method: {
            // A cached send is accepted with exactly two arguments and a public one with none. The
            // two extra arguments do not go into the operand list, so both kinds of send give the
            // same shape.
            const size_t extra = s->mkind == Lambda::meth_kind::Public_method ? 0 : 2;
            if (s->args.size() != extra) break;
            auto op = conv(s->obj);
            if (!op) return std::nullopt;
            return prefixed("send_" + std::string(op->first), {s->met}, *op);
          }
        }
        break;
      }
      // A function of one parameter can only be the storing shape. Other functions are refused
      // here, so a closed function never becomes `get_const`, although `const_path` would accept
      // it.
      case Lambda::Lfunction::kind_v: {
        const Lambda::function_record& fn = as<Lambda::Lfunction>(body)->fn;
        if (fn.kind == Lambda::function_kind::Curried && fn.params.size() == 1)
          return enter(fn.params[0].first, fn.body);
        return std::nullopt;
      }
      default:
        break;
    }
    // An application or send that broke out of the switch above gets a last look here, along with
    // the plain reads.
    auto op = conv(body);
    if (!op) return std::nullopt;
    return prefixed("get_" + std::string(op->first), {}, *op);
  }
};

}  // namespace

// Tells whether a term can be evaluated without the variables in `local`. It errs towards no:
// apart from variables, constants and curried functions, every form is refused, even one that
// mentions none of them.
bool const_path(const std::vector<const Ident::t*>& local, const lambda* t) {
  switch (t->kind) {
    case Lambda::Lvar::kind_v:
      return !mem_ident(local, as<Lambda::Lvar>(t)->id);
    case Lambda::Lconst::kind_v:
      return true;
    case Lambda::Lfunction::kind_v: {
      const Lambda::function_record& fn = as<Lambda::Lfunction>(t)->fn;
      if (fn.kind != Lambda::function_kind::Curried) return false;
      // A function is constant when no local variable occurs free in its body, because its closure
      // can then be built outside the method.
      const Ident::Set::t fv = Lambda::free_variables(fn.body);
      for (const Ident::t* id : local)
        if (fv.mem(id)) return false;
      return true;
    }
    default:
      return false;
  }
}

// Throws `Not_found` when the body fits no shape, so a caller has to be ready to build an ordinary
// closure instead.
std::pair<std::string, std::vector<const lambda*>> builtin_meths(
    const std::vector<const Ident::t*>& self, const Ident::t* env, const Ident::t* envslot,
    const lambda* body) {
  shape_recogniser r{self, env, envslot};
  std::optional<shape> s = r.recognise(body);
  if (!s) throw Not_found();
  return std::move(*s);
}

namespace M {

// Replaces the shape's name by its position in `shape_names`. A body that reads instance variable
// `x` is recognised as `get_var` with `{x}` and comes out as `{1, x}`; a storing method starts
// with 4. The order of the table is thus part of the generated code.
std::vector<const lambda*> builtin_meths(const std::vector<const Ident::t*>& self,
                                         const Ident::t* env, const Ident::t* envslot,
                                         const lambda* body) {
  auto [name, ops] = Translclass::builtin_meths(self, env, envslot, body);
  int64_t number = -1;
  for (size_t i = 0; i < std::size(shape_names); ++i)
    if (shape_names[i] == name) number = static_cast<int64_t>(i);
  // Reached only if the recogniser builds a name that the table lacks, so a new shape has to be
  // added in both places.
  if (number < 0) throw Assert_failure("lambda/translclass", 621, 11);
  ops.insert(ops.begin(), Translobj::int_(number));
  return ops;
}

}  // namespace M

}  // namespace tavik::Translclass
