#include "typing/ident.h"

#include <algorithm>

#include "utils/clflags.h"
#include "utils/local_store.h"
#include "utils/misc_fatal.h"

namespace tavik::Ident {

namespace {

// The local counter (local and scoped identifiers, renaming) and the predefined one; both in
// the resettable store. Stamps are taken after incrementing, so the first is 1.
Local_store::cell<int64_t> currentstamp;
Local_store::cell<int64_t> predefstamp;
// Set by the first `reinit`, never afterwards.
int64_t reinit_level = -1;

template <class C>
C* fresh(interned_string name) {
  C* id = Typing_arena::current().make<C>();
  id->name = name;
  return id;
}

}  // namespace

void init() {
  Local_store::s_ref(currentstamp, 0);
  Local_store::s_ref(predefstamp, 0);
}

void reset() { reinit_level = -1; }

// ---- Creation ----

const t* create_scoped(int64_t scope, interned_string name) {
  Scoped* id = Typing_arena::current().make(Scoped{.stamp = ++*currentstamp, .scope = scope});
  id->name = name;
  return id;
}
const t* create_scoped(int64_t scope, std::string_view name) {
  return create_scoped(scope, interned_string(name));
}

const t* create_local(interned_string name) {
  Local* id = fresh<Local>(name);
  id->stamp = ++*currentstamp;
  return id;
}
const t* create_local(std::string_view name) { return create_local(interned_string(name)); }

const t* create_predef(interned_string name) {
  Predef* id = fresh<Predef>(name);
  id->stamp = ++*predefstamp;
  return id;
}
const t* create_predef(std::string_view name) { return create_predef(interned_string(name)); }

const t* create_persistent(interned_string name) { return fresh<Global>(name); }
const t* create_persistent(std::string_view name) {
  return create_persistent(interned_string(name));
}

const t* rename(const t* id) {
  switch (id->kind) {
    case Local::kind_v:
    case Scoped::kind_v: return create_local(id->name);
    case Global::kind_v:
    case Predef::kind_v: Misc::fatal_errorf("Ident.rename %s", id->name.view());
  }
  Layout::bad_kind();
}

void reinit() {
  if (reinit_level < 0)
    reinit_level = *currentstamp;
  else
    *currentstamp = reinit_level;
}

const t* key_generator::operator()(const t* id) {
  switch (id->kind) {
    case Local::kind_v:
    case Scoped::kind_v: {
      Local* key = fresh<Local>(interned_string());
      key->stamp = next_--;
      return key;
    }
    case Global::kind_v:
    case Predef::kind_v: Misc::fatal_errorf("Ident.make_key_generator () %s", id->name.view());
  }
  Layout::bad_kind();
}

key_generator make_key_generator() { return key_generator(); }

// ---- Accessors ----

int64_t stamp(const t* id) {
  switch (id->kind) {
    case Local::kind_v: return as<Local>(id)->stamp;
    case Scoped::kind_v: return as<Scoped>(id)->stamp;
    case Global::kind_v:
    case Predef::kind_v: return 0;
  }
  Layout::bad_kind();
}

int64_t scope(const t* id) {
  switch (id->kind) {
    case Local::kind_v: return highest_scope;
    case Scoped::kind_v: return as<Scoped>(id)->scope;
    case Global::kind_v:
    case Predef::kind_v: return lowest_scope;
  }
  Layout::bad_kind();
}

std::string unique_name(const t* id) {
  switch (id->kind) {
    case Local::kind_v:
    case Scoped::kind_v: return id->name.str() + "_" + std::to_string(stamp(id));
    case Global::kind_v: return id->name.str() + "_0";
    case Predef::kind_v: return id->name.str();
  }
  Layout::bad_kind();
}

std::string unique_toplevel_name(const t* id) {
  switch (id->kind) {
    case Local::kind_v:
    case Scoped::kind_v: return id->name.str() + "/" + std::to_string(stamp(id));
    case Global::kind_v:
    case Predef::kind_v: return id->name.str();
  }
  Layout::bad_kind();
}

// ---- Comparison ----

namespace {
int64_t predef_stamp(const t* id) { return as<Predef>(id)->stamp; }
int compare_names(const t* a, const t* b) {
  if (a->name == b->name) return 0;
  int c = a->name.view().compare(b->name.view());
  return (c > 0) - (c < 0);
}
// Across kinds: predefined < global < scoped < local.
int kind_rank(const t* id) {
  switch (id->kind) {
    case Predef::kind_v: return 0;
    case Global::kind_v: return 1;
    case Scoped::kind_v: return 2;
    case Local::kind_v: return 3;
  }
  Layout::bad_kind();
}
}  // namespace

bool same(const t* a, const t* b) {
  if (a->kind != b->kind) return false;
  switch (a->kind) {
    case Local::kind_v: return as<Local>(a)->stamp == as<Local>(b)->stamp;
    case Scoped::kind_v: return as<Scoped>(a)->stamp == as<Scoped>(b)->stamp;
    case Global::kind_v: return a->name == b->name;
    case Predef::kind_v: return predef_stamp(a) == predef_stamp(b);
  }
  Layout::bad_kind();
}

bool equal(const t* a, const t* b) {
  if (a->kind != b->kind) return false;
  switch (a->kind) {
    case Local::kind_v:
    case Scoped::kind_v:
    case Global::kind_v: return a->name == b->name;
    case Predef::kind_v: return predef_stamp(a) == predef_stamp(b);
  }
  Layout::bad_kind();
}

bool structurally_equal(const t* a, const t* b) {
  if (a == b) return true;
  if (a->kind != b->kind || a->name != b->name) return false;
  switch (a->kind) {
    case Local::kind_v: return as<Local>(a)->stamp == as<Local>(b)->stamp;
    case Scoped::kind_v: {
      auto *x = as<Scoped>(a), *y = as<Scoped>(b);
      return x->stamp == y->stamp && x->scope == y->scope;
    }
    case Global::kind_v: return true;
    case Predef::kind_v: return as<Predef>(a)->stamp == as<Predef>(b)->stamp;
  }
  Layout::bad_kind();
}

int64_t compare(const t* a, const t* b) {
  int ra = kind_rank(a), rb = kind_rank(b);
  if (ra != rb) return ra < rb ? -1 : 1;
  switch (a->kind) {
    case Local::kind_v:
    case Scoped::kind_v: {
      int64_t c = stamp(a) - stamp(b);
      return c != 0 ? c : compare_names(a, b);
    }
    case Global::kind_v: return compare_names(a, b);
    case Predef::kind_v: {
      int64_t sa = predef_stamp(a), sb = predef_stamp(b);
      return (sa > sb) - (sa < sb);
    }
  }
  Layout::bad_kind();
}

int64_t hash(const t* id) {
  // Identifiers of the key generator have an empty name: there is no first character to read.
  if (id->name.empty()) return 0;
  return static_cast<int64_t>(static_cast<unsigned char>(id->name.view()[0])) ^ stamp(id);
}

// ---- Printing ----

namespace {
void print_ident(Format::formatter& ppf, const t* id, bool with_scope) {
  auto stamp_suffix = [&] {
    return Clflags::unique_ids ? Format::asprintf("/%i", stamp(id)) : std::string();
  };
  switch (id->kind) {
    case Local::kind_v: return Format::fprintf(ppf, "%s%s", id->name, stamp_suffix());
    case Scoped::kind_v: {
      std::string scope_suffix =
          with_scope ? Format::asprintf("[%i]", as<Scoped>(id)->scope) : std::string();
      return Format::fprintf(ppf, "%s%s%s", id->name, stamp_suffix(), scope_suffix);
    }
    case Global::kind_v: return Format::fprintf(ppf, "%s!", id->name);
    case Predef::kind_v: {
      std::string suffix =
          Clflags::unique_ids ? Format::asprintf("/%i", predef_stamp(id)) : std::string();
      return Format::fprintf(ppf, "%s%s!", id->name, suffix);
    }
  }
  Layout::bad_kind();
}
}  // namespace

void print(Format::formatter& ppf, const t* id) { print_ident(ppf, id, false); }
void print_with_scope(Format::formatter& ppf, const t* id) { print_ident(ppf, id, true); }
void output(out_channel& oc, const t* id) { oc.output_string(unique_name(id)); }

// ---- Identifier tables ----

namespace tbl_detail {

namespace {

// Byte order, a prefix first. Names are short and a descent compares one per level: a loop
// here costs less than the library's call.
int compare_name(std::string_view a, interned_string b) {
  const std::string_view bv = b.view();
  if (a.data() == bv.data() && a.size() == bv.size()) return 0;  // the same interned text
  const size_t n = std::min(a.size(), bv.size());
  for (size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(bv[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return (a.size() > bv.size()) - (a.size() < bv.size());
}

const node* create(const node* l, const entry* e, const node* r) {
  return Typing_arena::current().make<node>(l, e, r, e->ident->name,
                                            std::max(height(l), height(r)) + 1);
}

// Rebuilds (l, e, r) so that the heights of two siblings differ by at most 1.
const node* bal(const node* l, const entry* e, const node* r) {
  int hl = height(l), hr = height(r);
  if (hl > hr + 1) {
    TAVIK_ASSERT(l);
    if (height(l->left) >= height(l->right))
      return create(l->left, l->data, create(l->right, e, r));
    const node* lr = l->right;
    TAVIK_ASSERT(lr);
    return create(create(l->left, l->data, lr->left), lr->data, create(lr->right, e, r));
  }
  if (hr > hl + 1) {
    TAVIK_ASSERT(r);
    if (height(r->right) >= height(r->left))
      return create(create(l, e, r->left), r->data, r->right);
    const node* rl = r->left;
    TAVIK_ASSERT(rl);
    return create(create(l, e, rl->left), rl->data, create(rl->right, r->data, r->right));
  }
  return create(l, e, r);
}

const entry* min_entry(const node* n) {
  while (n->left) n = n->left;
  return n->data;
}

const node* remove_min(const node* n) {
  if (!n->left) return n->right;
  return bal(remove_min(n->left), n->data, n->right);
}

const node* merge(const node* l, const node* r) {
  if (!l) return r;
  if (!r) return l;
  return bal(l, min_entry(r), remove_min(r));
}

}  // namespace

const node* add(interned_string name, make_entry make, void* ctx, const node* root) {
  if (!root) return create(nullptr, make(nullptr, ctx), nullptr);
  int c = compare_name(name.view(), root->name);
  if (c == 0)
    return Typing_arena::current().make<node>(root->left, make(root->data, ctx), root->right,
                                              root->name, root->height);
  if (c < 0) return bal(add(name, make, ctx, root->left), root->data, root->right);
  return bal(root->left, root->data, add(name, make, ctx, root->right));
}

const node* remove(interned_string name, const node* root) {
  if (!root) return root;
  int c = compare_name(name.view(), root->name);
  if (c == 0) {
    if (root->data->previous)
      return Typing_arena::current().make<node>(root->left, root->data->previous, root->right,
                                                root->name, root->height);
    return merge(root->left, root->right);
  }
  if (c < 0) {
    const node* l = remove(name, root->left);
    return l == root->left ? root : bal(l, root->data, root->right);
  }
  const node* r = remove(name, root->right);
  return r == root->right ? root : bal(root->left, root->data, r);
}

const node* find(std::string_view name, const node* root) {
  while (root) {
    int c = compare_name(name, root->name);
    if (c == 0) return root;
    root = c < 0 ? root->left : root->right;
  }
  return nullptr;
}

const entry* find_same(const t* id, const node* root) {
  const node* n = find(id->name.view(), root);
  for (const entry* e = n ? n->data : nullptr; e; e = e->previous)
    if (same(e->ident, id)) return e;
  return nullptr;
}

const node* fold_cursor::next() {
  while (!current_) {
    if (pending_.empty()) return nullptr;
    current_ = pending_.back();
    pending_.pop_back();
  }
  const node* n = current_;
  if (n->left) pending_.push_back(n->left);
  current_ = n->right;
  return n;
}

void in_order(const node* root, void (*f)(const node*, void*), void* ctx) {
  std::vector<const node*> stack;
  for (const node* n = root; n || !stack.empty();) {
    if (n) {
      stack.push_back(n);
      n = n->left;
    } else {
      n = stack.back();
      stack.pop_back();
      f(n, ctx);
      n = n->right;
    }
  }
}

}  // namespace tbl_detail

}  // namespace tavik::Ident
