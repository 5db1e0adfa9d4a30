#include "tavik/typing/types/ident.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "tavik/utils/clflags.h"
#include "tavik/utils/local_store.h"
#include "tavik/utils/misc_fatal.h"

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

int64_t stamp_counter() { return *currentstamp; }
void set_stamp_counter(int64_t stamp) { *currentstamp = stamp; }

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

// A name as the nodes keep it (see `node`), with its text for the rare tie.
struct key {
  uint64_t prefix;
  uint32_t size;
  std::string_view text;
};

uint32_t load_be32(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
  return v;
}

// The first 8 bytes big-endian (so that the integers compare as the bytes do), zero-padded.
// Shorter texts are read with loads that stay inside them and overlap where they meet; the
// overlapping bytes are equal, so or-ing them in is harmless.
uint64_t prefix_of(std::string_view text) {
  const char* p = text.data();
  const size_t n = text.size();
  if (n >= 8) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v;
  }
  if (n >= 4)  // bytes 0-3, and bytes n-4 to n-1 at their positions
    return uint64_t{load_be32(p)} << 32 | uint64_t{load_be32(p + n - 4)} << (8 * (8 - n));
  if (n == 0) return 0;
  auto byte = [p](size_t i) { return uint64_t{static_cast<unsigned char>(p[i])} << (56 - 8 * i); };
  return byte(0) | byte(n / 2) | byte(n - 1);  // n <= 3: these are all the bytes
}

key key_of(std::string_view text) {
  return {prefix_of(text), static_cast<uint32_t>(text.size()), text};
}

// Byte order. The prefixes decide unless they are equal; then a name of at most 8 bytes is the
// other's prefix (the padding is zeros, and equal), so the lengths decide, and only two longer
// names read the rest of their texts.
int compare_name(const key& a, const node* n) {
  if (a.prefix != n->prefix) return a.prefix < n->prefix ? -1 : 1;
  if (a.size <= 8 || n->size <= 8) return (a.size > n->size) - (a.size < n->size);
  const std::string_view b = name(n).view();
  if (a.text.data() == b.data() && a.size == b.size()) return 0;  // the same interned text
  const size_t m = std::min(a.text.size(), b.size());
  for (size_t i = 8; i < m; ++i) {
    const auto x = static_cast<unsigned char>(a.text[i]), y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return (a.text.size() > b.size()) - (a.text.size() < b.size());
}

// What a node holds besides its subtrees.
struct item {
  const entry* data;
  uint64_t prefix;
  uint32_t size;
};
item item_of(const node* n) { return {n->data, n->prefix, n->size}; }

// A subtree with its height, which the parent records: the operations below pass heights along
// instead of reading them from the subtrees.
struct sub {
  const node* n;  // null: empty
  int height;
};
sub whole(const node* n) { return {n, height(n)}; }
sub left_of(const node* n) { return {n->left, n->left_height}; }
sub right_of(const node* n) { return {n->right, n->right_height}; }

// Where new nodes go: the current arena, or the scratch arena of a run of adds (`add_all`).
thread_local Arena* node_arena = nullptr;
Arena& nodes_here() { return node_arena ? *node_arena : Typing_arena::current(); }

sub create(sub l, const item& x, sub r) {
  const node* n =
      nodes_here().make<node>(l.n, x.data, r.n, x.prefix, x.size, static_cast<uint8_t>(l.height),
                              static_cast<uint8_t>(r.height));
  return {n, std::max(l.height, r.height) + 1};
}

// Rebuilds (l, x, r) so that the heights of two siblings differ by at most 1.
sub bal(sub l, const item& x, sub r) {
  if (l.height > r.height + 1) {
    TAVIK_ASSERT(l.n);
    const sub ll = left_of(l.n), lr = right_of(l.n);
    if (ll.height >= lr.height) return create(ll, item_of(l.n), create(lr, x, r));
    TAVIK_ASSERT(lr.n);
    return create(create(ll, item_of(l.n), left_of(lr.n)), item_of(lr.n),
                  create(right_of(lr.n), x, r));
  }
  if (r.height > l.height + 1) {
    TAVIK_ASSERT(r.n);
    const sub rl = left_of(r.n), rr = right_of(r.n);
    if (rr.height >= rl.height) return create(create(l, x, rl), item_of(r.n), rr);
    TAVIK_ASSERT(rl.n);
    return create(create(l, x, left_of(rl.n)), item_of(rl.n),
                  create(right_of(rl.n), item_of(r.n), rr));
  }
  return create(l, x, r);
}

// The same node with another newest entry of its name.
const node* with_data(const node* n, const entry* e) {
  return nodes_here().make<node>(n->left, e, n->right, n->prefix, n->size, n->left_height,
                                 n->right_height);
}

const node* min_node(const node* n) {
  while (n->left) n = n->left;
  return n;
}

sub remove_min(sub t) {
  if (!t.n->left) return right_of(t.n);
  return bal(remove_min(left_of(t.n)), item_of(t.n), right_of(t.n));
}

sub merge(sub l, sub r) {
  if (!l.n) return r;
  if (!r.n) return l;
  return bal(l, item_of(min_node(r.n)), remove_min(r));
}

sub add_key(const key& k, make_entry make, void* ctx, sub root) {
  if (!root.n) return create({nullptr, 0}, item{make(nullptr, ctx), k.prefix, k.size}, {nullptr, 0});
  int c = compare_name(k, root.n);
  if (c == 0) return {with_data(root.n, make(root.n->data, ctx)), root.height};
  if (c < 0) return bal(add_key(k, make, ctx, left_of(root.n)), item_of(root.n), right_of(root.n));
  return bal(left_of(root.n), item_of(root.n), add_key(k, make, ctx, right_of(root.n)));
}

sub remove_key(const key& k, sub root) {
  if (!root.n) return root;
  int c = compare_name(k, root.n);
  if (c == 0) {
    if (root.n->data->previous) return {with_data(root.n, root.n->data->previous), root.height};
    return merge(left_of(root.n), right_of(root.n));
  }
  if (c < 0) {
    const sub l = remove_key(k, left_of(root.n));
    return l.n == root.n->left ? root : bal(l, item_of(root.n), right_of(root.n));
  }
  const sub r = remove_key(k, right_of(root.n));
  return r.n == root.n->right ? root : bal(left_of(root.n), item_of(root.n), r);
}

}  // namespace

uint64_t name_prefix(std::string_view name) { return prefix_of(name); }

const node* add(interned_string name, make_entry make, void* ctx, const node* root) {
  return add_key(key_of(name.view()), make, ctx, whole(root)).n;
}

namespace {
// The nodes of `n` made in `scratch`, copied into `home`; the others are shared.
const node* copy_out(const node* n, const Arena& scratch, Arena& home) {
  if (!n || !scratch.owns(n)) return n;
  return home.make<node>(copy_out(n->left, scratch, home), n->data,
                         copy_out(n->right, scratch, home), n->prefix, n->size, n->left_height,
                         n->right_height);
}
}  // namespace

const node* add_all(const run_add* adds, size_t n, const node* root) {
  if (n == 1) return add(adds[0].name, adds[0].make, adds[0].ctx, root);
  // The versions between the adds are never seen: they are made in a scratch arena, and only
  // the nodes of the last one are kept. Adds of nearby names then share the top of their paths.
  static thread_local Arena scratch;
  Arena& home = Typing_arena::current();
  // On every exit, an entry's allocation refused by a full arena included: the adds after a
  // failed run must build where their tables live, not in scratch memory the next run frees.
  struct in_scratch {
    in_scratch() { node_arena = &scratch; }
    ~in_scratch() {
      node_arena = nullptr;
      scratch.reset();
    }
  } run;
  sub t = whole(root);
  for (size_t i = 0; i < n; ++i)
    t = add_key(key_of(adds[i].name.view()), adds[i].make, adds[i].ctx, t);
  return copy_out(t.n, scratch, home);
}

const node* remove(interned_string name, const node* root) {
  return remove_key(key_of(name.view()), whole(root)).n;
}

const node* find(std::string_view name, const node* root) {
  const key k = key_of(name);
  while (root) {
    int c = compare_name(k, root);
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
