// The walk of what a kept unit reaches. Declared layouts (utils/layout.h) are walked generically;
// the environment's own records, which have none, one by one below.
#include "tavik/typing/env/env_reach.h"

#include <cxxabi.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "tavik/typing/env/env_types.h"
#include "tavik/typing/types/shape.h"
#include "tavik/typing/types/subst.h"
#include "tavik/typing/types/types.h"
#include "tavik/utils/layout_traits.h"

namespace tavik::Env {

namespace {

// Follows pointers from a signature and an environment and turns those the caller's test refuses
// into printed lines. stray_links runs one reach_walker over both roots; visit chooses by static
// type how to take a value apart, and a pointer it meets is tested, marked as seen and put on a
// work list, which walk empties through object. The special overloads spell out records that the
// generic branches cannot take apart. The seen and reported addresses and the chain of holders are
// kept from one walk to the next, so an object reached from both roots is walked once.
std::string reach_type_name(const std::type_info& t) {
  int status = 0;
  char* s = abi::__cxa_demangle(t.name(), nullptr, nullptr, &status);
  std::string name = status == 0 ? s : t.name();
  std::free(s);
  // Without the namespaces and template arguments' clutter: enough to tell the kinds apart.
  for (const char* prefix : {"tavik::", "std::"})
    for (size_t at; (at = name.find(prefix)) != std::string::npos;)
      name.erase(at, std::char_traits<char>::length(prefix));
  return name;
}

template <class T>
struct is_cons_list : std::false_type {};
template <class T>
struct is_cons_list<cons_list<T>> : std::true_type {};

template <class T>
struct is_lazy_cell : std::false_type {};
template <class A, class B>
struct is_lazy_cell<Lazy_backtrack::arena_t<A, B>> : std::true_type {};

// Call walk for one or more roots, then result once, as it moves the lines out. A pointer added to
// a record must be visited through its declared layout or its special overload; otherwise what
// lies behind it goes unchecked.
class reach_walker {
 public:
  reach_walker(const std::function<bool(const void*)>& allowed, size_t limit)
      : allowed_(allowed), limit_(limit) {}

  // Walks what x reaches.
  template <class T>
  void walk(const T& x) {
    visit(x);
    while (!todo_.empty()) {
      const pending next = todo_.back();
      todo_.pop_back();
      here_ = next.holder;
      next.walk(*this, next.object);
    }
    here_ = kRoot;
  }

  std::vector<std::string> result() {
    // With a limit of 32 and 40 strays there are 32 lines, then "... and 8 more".
    if (strays_ > limit_) lines_.push_back("... and " + std::to_string(strays_ - limit_) + " more");
    return std::move(lines_);
  }

  // The first branch that fits a type is taken. A type that fits none goes to special, where a
  // missing overload stops the build instead of leaving the value out.
  template <class T>
  void visit(const T& x) {
    using Layout::is_list;
    if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T> ||
                  std::is_same_v<T, interned_string> || std::is_same_v<T, std::string> ||
                  std::is_same_v<T, std::monostate>) {
      // Plain values; interned texts live for the run.
    } else if constexpr (std::is_same_v<T, arena_string>) {
      if (!x.empty()) storage(x.data(), "text");
    } else if constexpr (std::is_same_v<T, boxed_int32> || std::is_same_v<T, boxed_int64> ||
                         std::is_same_v<T, boxed_nativeint>) {
    } else if constexpr (is_cons_list<T>::value) {
      for (const auto* c = x.cells(); c; c = c->tail) {
        // A cell met before means that the rest of the list was walked then, since lists can share
        // tails. A refused cell ends the list too, as its tail is not to be read.
        if (!enter(c)) return;
        visit(c->head);
      }
    } else if constexpr (is_list<T>::value) {
      if constexpr (std::is_same_v<T, arena_list<typename T::value_type>>)
        if (!x.empty()) storage(x.data(), "list");
      for (const auto& e : x) visit(e);
    } else if constexpr (Layout::is_optional<T>::value) {
      if (x) visit(*x);
    } else if constexpr (Layout::is_tuple<T>::value) {
      std::apply([&](const auto&... e) { (visit(e), ...); }, x);
    } else if constexpr (Layout::is_variant<T>::value) {
      std::visit([&](const auto& alt) { visit_alternative(alt); }, x);
    } else if constexpr (Layout::is_tree_map<T>::value) {
      visit(x.bindings);
    } else if constexpr (Layout::is_tree_set<T>::value) {
      visit(x.elements);
    } else if constexpr (std::is_pointer_v<T>) {
      using P = std::remove_cv_t<std::remove_pointer_t<T>>;
      if constexpr (std::is_function_v<P>) {
        // Functions are code.
      } else {
        // Walked from `walk`'s loop, so that the depth of the walk is that of one object,
        // whatever the depth of the graph.
        if (!x || !enter(x)) return;
        // The new entry stands for the object pointed to, and its parent is the object being
        // walked now. typeid(P) is the pointer's static type, so a node of a family is listed
        // under the family's base and not under its case.
        holders_.push_back({&typeid(P), here_});
        // The captureless lambda becomes a plain function pointer that remembers P, which lets
        // objects of different types share one work list.
        todo_.push_back({x,
                         [](reach_walker& w, const void* p) { w.object(*static_cast<const P*>(p)); },
                         holders_.size() - 1});
      }
    } else if constexpr (requires { x.tavik_store(); }) {
      visit(x.tavik_store());
    } else if constexpr (Layout::has_fields<T>) {
      fields(x);
    } else {
      special(x);
    }
  }

 private:
  // An object to walk, and the holder it was met in (an index into holders_).
  struct pending {
    const void* object;
    void (*walk)(reach_walker&, const void*);
    size_t holder;
  };
  // The objects met, each with the one it was met in: the chain from the root to any of them.
  struct holder {
    // The parent is an index, not a pointer, because holders_ grows during the walk. Entries are
    // not removed, so an index stays valid.
    const std::type_info* type;
    size_t parent;
  };
  static constexpr size_t kRoot = SIZE_MAX;

  template <class T>
  bool enter(const T* p) {
    // The lifetime test comes first, so a refused object does not enter seen_. Null passes this
    // test and must be ruled out before the call.
    if (!check(p, typeid(T))) return false;
    // True for a new address. This ends the walk on cyclic links and keeps shared parts from being
    // walked twice.
    return seen_.insert(p).second;
  }
  // Memory a list or a text keeps its items in: checked, not followed.
  void storage(const void* p, const char* what) {
    if (allowed_(p) || !reported_.insert(p).second) return;
    report(p, what);
  }
  bool check(const void* p, const std::type_info& what) {
    if (!p || allowed_(p)) return true;
    if (reported_.insert(p).second) report(p, reach_type_name(what));
    return false;
  }
  void report(const void* p, const std::string& what) {
    if (++strays_ > limit_) return;
    std::string line = what + " at " + std::to_string(reinterpret_cast<uintptr_t>(p)) + ", held by";
    // The nearest holders tell where the link was made.
    size_t shown = 0, h = here_;
    // At most eight holders are named, nearest first. A chain of ten prints eight types and then "
    // < ..."; a chain of exactly eight ends at kRoot and gets no dots.
    for (; h != kRoot && shown < 8; h = holders_[h].parent, ++shown)
      line += " < " + reach_type_name(*holders_[h].type);
    if (h != kRoot) line += " < ...";
    lines_.push_back(std::move(line));
  }

  template <class R>
  void fields(const R& r) {
    auto each = [this](const auto& f) { visit(f); };
    r.tavik_fields(each);
  }

  template <class A>
  void visit_alternative(const A& alt) {
    // An empty tag has nothing to walk and may have no special overload, so visit is not even
    // instantiated for it.
    if constexpr (Layout::has_fields<A> || !std::is_empty_v<A>) visit(alt);
  }

  // What a pointer leads to.
  template <class P>
  void object(const P& x) {
    if constexpr (Layout::is_arena_array_ptr<const P*>::value) {
      for (const auto& e : x) visit(e);
    } else if constexpr (is_lazy_cell<P>::value) {
      lazy(x);
    } else if constexpr (Layout::family<P> && requires(reach_walker & w) { w.special(x); }) {
      // A family with its own special overload is handled there, ahead of the generic dispatch
      // below, which visits just the fields of cases that declare a layout.
      special(x);
    } else if constexpr (Layout::family<P>) {
      tavik_dispatch(x, [&](const auto& c) {
        using C = std::remove_cvref_t<decltype(c)>;
        if constexpr (Layout::has_fields<C>) fields(c);
      });
    } else if constexpr (std::is_same_v<P, Env::t>) {
      special(x);
    } else if constexpr (requires { x.tavik_store(); }) {
      visit(x.tavik_store());
    } else if constexpr (Layout::stored_apart<P>()) {
      visit(P::tavik_store(x));
    } else if constexpr (Layout::has_fields<P>) {
      fields(x);
    } else {
      special(x);
    }
  }

  template <class A, class B>
  void lazy(const Lazy_backtrack::arena_t<A, B>& cell) {
    using cell_t = Lazy_backtrack::arena_t<A, B>;
    // The state is read as it stands and the cell is not forced. A ready cell leads to its value
    // and a pending one to its argument; for a failed one the exception pointer is checked, but
    // the exception is not walked.
    std::visit(
        [&](const auto& s) {
          using S = std::remove_cvref_t<decltype(s)>;
          if constexpr (std::is_same_v<S, typename cell_t::Value_ready>)
            visit(s.value);
          else if constexpr (std::is_same_v<S, typename cell_t::Pending_argument>)
            visit(s.arg);
          else
            check(s.exn, typeid(std::exception_ptr));
        },
        cell.contents());
  }

  // ---- The records without a declared layout ----

  void special(const Env::t& e) {
    visit(e.values);
    visit(e.types);
    visit(e.summary);
    visit(e.rare);
  }
  void special(const rare_tables& r) {
    visit(r.constructors);
    visit(r.labels);
    visit(r.modules);
    visit(r.module_types);
    visit(r.classes);
    visit(r.class_types);
    visit(r.functor_args);
    visit(r.local_constraints);
  }
  template <class T, class R>
  void special(const Name_table::t<T, R>& table) {
    visit(table.current);
    for (const name_layer<T, R>* layer = table.layer; layer;) {
      // If a layer was met before, its outer layers were walked then, so the rest can be skipped.
      // Layers get no entry in holders_: a stray below them is listed as held by the object that
      // contains the table.
      if (!enter(layer)) return;
      if (layer->kind == name_layer<T, R>::kind_t::Opened) {
        // The kind decides which cast is valid. Whatever is not Opened is taken to be Mapped, so a
        // third kind would need its own branch.
        const auto* o = static_cast<const Opened<T, R>*>(layer);
        visit(o->root);
        visit(o->components);
        check(o->on_use, typeid(use_callback));
        visit(o->outer.current);
        layer = o->outer.layer;
      } else {
        const auto* m = static_cast<const Mapped<T, R>*>(layer);
        // What a mapping's function holds is out of sight.
        check(m->transform, typeid(transform_fn<T>));
        visit(m->outer.current);
        layer = m->outer.layer;
      }
    }
  }
  template <class T>
  void special(const Component_table::t<T>& table) {
    visit(table.current);
    for (const component_open<T>* o = table.opened; o; o = o->outer.opened) {
      if (!enter(o)) return;
      visit(o->components);
      visit(o->root);
      check(o->on_use, typeid(use_callback));
      visit(o->outer.current);
    }
  }
  template <class T>
  void special(const local_table<T>& table) {
    table.walk(
        [&](const table_detail::pending<T>* cell) {
          if (!enter(cell)) return;
          visit(cell->id);
          visit(cell->data);
          visit(cell->merged);
        },
        [&](const Ident::tbl<T>& tree) { visit(tree); });
  }
  template <class T>
  void special(const Ident::tbl<T>& table) {
    tree_nodes<T>(table.root());
  }
  template <class T>
  void tree_nodes(const Ident::tbl_detail::node* n) {
    // The loop goes right and the recursion left, so the stack grows with left links only. A node
    // met before is left together with its subtrees, which the earlier meeting covers.
    for (; n; n = n->right) {
      if (!enter(n)) return;
      for (const Ident::tbl_detail::entry* e = n->data; e; e = e->previous) {
        // This is a break and not a return: the older entries are done with, but the node's
        // subtrees still have to be walked.
        if (!enter(e)) break;
        visit(e->ident);
        // The nodes do not carry the type of their data. T must be the type the table was filled
        // with, or the cast reads the wrong thing.
        visit(static_cast<const Ident::tbl_detail::typed_entry<T>*>(e)->data);
      }
      tree_nodes<T>(n->left);
    }
  }
  void special(const unit_data&) {}
  template <class R>
  void special(const name_map<R>& m) {
    visit(m.bindings);
  }

  void special(const Value_bound& v) { visit(v.data); }
  void special(const Value_unbound& v) { visit(v.reason); }
  void special(const Module_local& m) { visit(m.data); }
  void special(const Module_unbound&) {}
  void special(const value_data& d) {
    visit(d.description);
    visit(d.address);
    visit(d.shape);
  }
  void special(const constructor_data& d) {
    visit(d.description);
    visit(d.address);
    visit(d.shape);
  }
  void special(const type_data& d) {
    visit(d.declaration);
    visit(d.descriptions);
    visit(d.shape);
  }
  void special(const type_descriptions& d) {
    if (const auto* r = dyn_as<Type_record>(&d)) {
      visit(r->labels);
      visit(r->repr);
    } else if (const auto* v = dyn_as<Type_variant>(&d)) {
      visit(v->cstrs);
      visit(v->repr);
    }
  }
  void special(const module_data& d) {
    visit(d.declaration);
    visit(d.components);
    visit(d.address);
    visit(d.shape);
  }
  void special(const modtype_data& d) {
    visit(d.declaration);
    visit(d.shape);
  }
  void special(const class_data& d) {
    visit(d.declaration);
    visit(d.address);
    visit(d.shape);
  }
  void special(const cltype_data& d) {
    visit(d.declaration);
    visit(d.shape);
  }
  void special(const address& a) {
    if (const auto* i = dyn_as<Address_ident>(&a))
      visit(i->id);
    else if (const auto* d = dyn_as<Address_dot>(&a))
      visit(d->parent);
  }
  void special(const address_unforced& a) {
    if (const auto* p = dyn_as<Projection>(&a))
      visit(p->parent);
    else if (const auto* m = dyn_as<Module_alias>(&a)) {
      // This can lead into another whole environment, even one being walked already; seen_ keeps
      // such links from going round for ever.
      visit(m->env);
      visit(m->path);
    }
  }

  void special(const module_components& c) {
    visit(c.alerts);
    visit(c.uid);
    visit(c.comps);
  }
  void special(const components_maker& m) {
    visit(m.env);
    visit(m.subst);
    visit(m.path);
    visit(m.address);
    visit(m.mty);
    visit(m.shape);
  }
  void special(const components_result& r) {
    if (r.is_ok())
      visit(r.value());
    else
      visit(r.error());
  }
  void special(const Comps_structure& s) { visit(s.comps); }
  void special(const Comps_functor& f) { visit(f.comps); }
  void special(const Comps_abstract&) {}
  void special(const Comps_alias& a) { visit(a.path); }
  void special(const structure_components& s) {
    visit(s.values);
    visit(s.constructors);
    visit(s.labels);
    visit(s.types);
    visit(s.modules);
    visit(s.module_types);
    visit(s.classes);
    visit(s.class_types);
  }
  void special(const functor_components& f) {
    visit(f.param);
    visit(f.res);
    visit(f.shape);
    // The applications and substitutions remembered since.
    f.cache.iter([&](const Path::t* arg, const module_components* comps) {
      visit(arg);
      visit(comps);
    });
    f.subst_cache.iter([&](const Path::t* arg, const Types::module_type* mty) {
      visit(arg);
      visit(mty);
    });
  }

  void special(const Subst::t& s) {
    visit(s.type_map);
    visit(s.module_map);
    visit(s.modtype_map);
    visit(s.loc_override);
  }
  template <class V>
  void special(const Subst::path_map<V>& m) {
    path_nodes(m.root());
  }
  template <class N>
  void path_nodes(const N* n) {
    for (; n; n = n->right) {
      if (!enter(n)) return;
      visit(n->key);
      visit(n->value);
      path_nodes(n->left);
    }
  }
  void special(const Subst::type_replacement& r) {
    if (const auto* p = dyn_as<Subst::Replace_path>(&r))
      visit(p->path);
    else if (const auto* f = dyn_as<Subst::Type_function>(&r)) {
      visit(f->params);
      visit(f->body);
    }
  }
  void special(const Subst::lazy_module_type& m) {
    // A kind without a case here would be passed over silently and what it holds left unchecked,
    // so a new kind needs its own line.
    switch (m.kind) {
      case Subst::Lmty_ident::kind_v: visit(as<Subst::Lmty_ident>(&m)->path); break;
      case Subst::Lmty_signature::kind_v: visit(as<Subst::Lmty_signature>(&m)->sig); break;
      case Subst::Lmty_functor::kind_v: {
        const auto* f = as<Subst::Lmty_functor>(&m);
        visit(f->param);
        visit(f->res);
        break;
      }
      case Subst::Lmty_alias::kind_v: visit(as<Subst::Lmty_alias>(&m)->path); break;
    }
  }
  void special(const Subst::lazy_functor_parameter& p) {
    if (const auto* n = dyn_as<Subst::Lparam_named>(&p)) {
      visit(n->id);
      visit(n->mty);
    }
  }
  void special(const Subst::lazy_module_declaration& d) {
    visit(d.mdl_type);
    visit(d.mdl_attributes);
    visit(d.mdl_loc);
    visit(d.mdl_uid);
  }
  void special(const Subst::lazy_modtype_declaration& d) {
    visit(d.mtdl_type);
    visit(d.mtdl_attributes);
    visit(d.mtdl_loc);
    visit(d.mtdl_uid);
  }
  void special(const Subst::pending_subst& p) {
    visit(p.subst);
    visit(p.content);
    visit(p.then);
  }
  void special(const Subst::Scope_keep&) {}
  void special(const Subst::Scope_local&) {}
  void special(const Subst::Scope_rescope&) {}
  void special(const Subst::lazy_signature_content& c) {
    if (const auto* e = dyn_as<Subst::Sig_eager>(&c))
      visit(e->items);
    else if (const auto* l = dyn_as<Subst::Sig_lazy>(&c))
      visit(l->items);
  }
  void special(const Subst::lazy_sig_item& item) {
    // Every item holds its identifier and its declaration (an extension, its constructor).
    const auto parts = [this](const auto* v) {
      visit(v->id);
      // The member is chosen at compile time; an item type with neither decl nor ext does not
      // build.
      if constexpr (requires { v->decl; }) visit(v->decl);
      else visit(v->ext);
    };
    switch (item.kind) {
      case Subst::Lsig_value::kind_v: return parts(as<Subst::Lsig_value>(&item));
      case Subst::Lsig_type::kind_v: return parts(as<Subst::Lsig_type>(&item));
      case Subst::Lsig_typext::kind_v: return parts(as<Subst::Lsig_typext>(&item));
      case Subst::Lsig_module::kind_v: return parts(as<Subst::Lsig_module>(&item));
      case Subst::Lsig_modtype::kind_v: return parts(as<Subst::Lsig_modtype>(&item));
      case Subst::Lsig_class::kind_v: return parts(as<Subst::Lsig_class>(&item));
      case Subst::Lsig_class_type::kind_v: return parts(as<Subst::Lsig_class_type>(&item));
    }
  }

  // Held by reference, so the caller's function must outlive the walker. In stray_links it does,
  // because the walker is local to the call.
  const std::function<bool(const void*)>& allowed_;
  const size_t limit_;
  size_t strays_ = 0;
  std::vector<std::string> lines_;
  std::vector<pending> todo_;
  std::vector<holder> holders_;
  size_t here_ = kRoot;
  std::unordered_set<const void*> seen_, reported_;
};

}  // namespace

// The signature goes first, so a stray that both roots reach is shown with its chain from the
// signature. The limit counts over both walks. The environment comes as a pointer and is therefore
// checked itself; a null one adds nothing.
std::vector<std::string> stray_links(const t* env, const Types::signature& sig,
                                     const std::function<bool(const void*)>& allowed,
                                     size_t limit) {
  reach_walker w(allowed, limit);
  w.walk(sig);
  w.walk(env);
  return w.result();
}

}  // namespace tavik::Env
