/*
 * Creates, compares and prints identifiers, and implements persistent tables keyed by their names.
 * Identifiers are arena nodes of four kinds; stamped ones draw on two counters in the resettable
 * store, so init must run before the first of them is created. The tables are height-balanced
 * trees: an update copies the nodes on its path and shares the rest, so earlier roots stay usable
 * while the arena lives. A node holds the newest entry of its name with older ones chained behind
 * it; lookups find the node by text, then, when one exact identifier is wanted, walk the chain.
 */
#include "typing/ident.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "utils/clflags.h"
#include "utils/local_store.h"
#include "utils/misc_fatal.h"

namespace tavik::Ident {

namespace {

// The local counter (local and scoped identifiers, renaming) and the predefined one; both in
// the resettable store. Stamps are taken after incrementing, so the first is 1.
Local_store::cell<int64_t> currentstamp;
// A counter of its own, so reinit, which rewinds the other one, leaves predefined stamps alone.
Local_store::cell<int64_t> predefstamp;
// Set by the first `reinit`, never afterwards.
int64_t reinit_level = -1;

// Sets the name and nothing else; for a stamped kind the caller must assign the stamp before the
// identifier is used.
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

// Forgets the recorded level, so the next reinit records the counter's value again instead of
// rewinding to the old one.
void reset() { reinit_level = -1; }

// ---- Creation ----

const t* create_scoped(int64_t scope, interned_string name) {
  // Shares the counter with create_local, so local and scoped identifiers never get the same stamp
  // between two rewinds.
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

// Has no stamp: two calls with one name give distinct nodes that `same` treats as one identifier.
const t* create_persistent(interned_string name) { return fresh<Global>(name); }
const t* create_persistent(std::string_view name) {
  return create_persistent(interned_string(name));
}

// The result is local even for a scoped identifier, so its scope is dropped. Global and predefined
// identifiers are fixed by name or stamp and cannot be renamed; asking for it is fatal.
const t* rename(const t* id) {
  switch (id->kind) {
    case Local::kind_v:
    case Scoped::kind_v: return create_local(id->name);
    case Global::kind_v:
    case Predef::kind_v: Misc::fatal_errorf("Ident.rename %s", id->name.view());
  }
  Layout::bad_kind();
}

// The first call records the counter, later ones go back to it. If it stands at 120 on the first
// call and has reached 300 by the second, it returns to 120 and the next stamp is 121 again.
// Identifiers stamped above the level must therefore not be mixed with those created after a
// rewind, since `same` compares stamps alone.
void reinit() {
  if (reinit_level < 0)
    reinit_level = *currentstamp;
  else
    *currentstamp = reinit_level;
}

// Ignores the identifier apart from its kind and returns a new nameless local key. Stamps count
// down from the generator's own state, leaving currentstamp untouched.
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
    // 0 can stand for "no stamp" because the counters hand out 1 first. Predefined identifiers
    // also answer 0 here; their real stamp is read with predef_stamp.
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

// A local x with stamp 12 gives "x_12" and a global List gives "List_0"; the 0 suffix cannot clash
// with a stamp taken from the counter.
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

// Identity as binding sees it: the stamp alone decides for local, scoped and predefined
// identifiers, the name for global ones. Different kinds are never the same.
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

// Looser than `same`: locals x/3 and x/7 are equal here though they are different bindings. The
// kinds must still match.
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

// Compares all that an identifier holds, including the name and the scope, which `same` leaves
// out.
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
      // The difference itself is returned, so callers may rely on its sign but not on -1 or 1:
      // stamps 9 and 4 give 5. Names are consulted when the stamps tie.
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
  // For x (byte 120) with stamp 5 this is 120 xor 5, that is 125. Global and predefined
  // identifiers have stamp 0 here, so they hash to their first byte.
  return static_cast<int64_t>(static_cast<unsigned char>(id->name.view()[0])) ^ stamp(id);
}

// ---- Printing ----

namespace {
// With unique_ids set, a scoped t of stamp 7 and scope 3 prints as "t/7[3]", or as "t/7" without
// the scope. The trailing "!" marks global and predefined identifiers.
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
  // Copied with memcpy because the text may start at an unaligned address.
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
  // For "abcde" the first load puts a to d in the top four bytes; the second reads b to e and is
  // shifted by 24 bits, so b, c and d fall on themselves and e lands in the fifth byte.
  if (n >= 4)  // bytes 0-3, and bytes n-4 to n-1 at their positions
    return uint64_t{load_be32(p)} << 32 | uint64_t{load_be32(p + n - 4)} << (8 * (8 - n));
  if (n == 0) return 0;
  auto byte = [p](size_t i) { return uint64_t{static_cast<unsigned char>(p[i])} << (56 - 8 * i); };
  // For one byte all three reads hit index 0, for two the last two hit index 1, and for three they
  // hit 0, 1 and 2.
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
  // The lengths are still needed because a name may contain zero bytes: "ab" and "ab" followed by
  // a zero byte have the same padded prefix, and sizes 2 and 3 tell them apart.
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

// Computes the height but does not balance; the caller must know that the subtrees differ by at
// most 1, or use bal.
const node* create(const node* l, const item& x, const node* r) {
  return Typing_arena::current().make<node>(l, x.data, r, x.prefix, x.size,
                                            std::max(height(l), height(r)) + 1);
}

// Rebuilds (l, x, r) so that the heights of two siblings differ by at most 1.
const node* bal(const node* l, const item& x, const node* r) {
  int hl = height(l), hr = height(r);
  if (hl > hr + 1) {
    TAVIK_ASSERT(l);
    // Ties must take the single rotation. After a removal both children of `l` can have height 2
    // while `r` has 1; the double rotation could then pair a subtree of height 2 with an empty
    // one.
    if (height(l->left) >= height(l->right))
      return create(l->left, item_of(l), create(l->right, x, r));
    const node* lr = l->right;
    TAVIK_ASSERT(lr);
    return create(create(l->left, item_of(l), lr->left), item_of(lr), create(lr->right, x, r));
  }
  if (hr > hl + 1) {
    TAVIK_ASSERT(r);
    if (height(r->right) >= height(r->left))
      return create(create(l, x, r->left), item_of(r), r->right);
    const node* rl = r->left;
    TAVIK_ASSERT(rl);
    return create(create(l, x, rl->left), item_of(rl), create(rl->right, item_of(r), r->right));
  }
  return create(l, x, r);
}

// The same node with another newest entry of its name.
const node* with_data(const node* n, const entry* e) {
  // The key and both subtrees are unchanged, so the order and balance hold without a call to bal.
  return Typing_arena::current().make<node>(n->left, e, n->right, n->prefix, n->size, n->height);
}

const node* min_node(const node* n) {
  while (n->left) n = n->left;
  return n;
}

const node* remove_min(const node* n) {
  if (!n->left) return n->right;
  return bal(remove_min(n->left), item_of(n), n->right);
}

// Joins the two subtrees of a removed node, so all names in `l` precede those in `r` and the
// heights differ by at most 1. The smallest node of `r` becomes the root; taking it out lowers `r`
// by at most one level, which a single bal repairs.
const node* merge(const node* l, const node* r) {
  if (!l) return r;
  if (!r) return l;
  return bal(l, item_of(min_node(r)), remove_min(r));
}

// `make` gets the entry now newest for the name, or null for a new name, and returns the one to
// put in front. It has to link the old entry behind the new one, or remove could not bring it
// back.
const node* add_key(const key& k, make_entry make, void* ctx, const node* root) {
  if (!root) return create(nullptr, item{make(nullptr, ctx), k.prefix, k.size}, nullptr);
  int c = compare_name(k, root);
  if (c == 0) return with_data(root, make(root->data, ctx));
  if (c < 0) return bal(add_key(k, make, ctx, root->left), item_of(root), root->right);
  return bal(root->left, item_of(root), add_key(k, make, ctx, root->right));
}

// Takes off the newest entry alone: with x bound twice, one removal uncovers the older binding and
// a second drops the node.
const node* remove_key(const key& k, const node* root) {
  if (!root) return root;
  int c = compare_name(k, root);
  if (c == 0) {
    if (root->data->previous) return with_data(root, root->data->previous);
    return merge(root->left, root->right);
  }
  if (c < 0) {
    const node* l = remove_key(k, root->left);
    // An unchanged subtree pointer means the name was absent, so the original root is returned and
    // nothing is allocated.
    return l == root->left ? root : bal(l, item_of(root), root->right);
  }
  const node* r = remove_key(k, root->right);
  return r == root->right ? root : bal(root->left, item_of(root), r);
}

}  // namespace

const node* add(interned_string name, make_entry make, void* ctx, const node* root) {
  return add_key(key_of(name.view()), make, ctx, root);
}

const node* remove(interned_string name, const node* root) {
  return remove_key(key_of(name.view()), root);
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
  // Starts at the newest entry, so looking for x/3 when x/7 shadows it passes x/7 first. Null
  // means that the name is absent or that none of its entries is this very identifier.
  for (const entry* e = n ? n->data : nullptr; e; e = e->previous)
    if (same(e->ident, id)) return e;
  return nullptr;
}

// Yields a node, then its right subtree, then its left one, so the order is not that of the names:
// a root m with children c and t gives m, t, c. Left subtrees wait in pending_. After the last
// node it returns null, and keeps doing so.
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

// Visits the nodes in byte order of their names, with an explicit stack that never grows beyond
// the height of the tree. `f` sees one node for each name and must follow `previous` itself to
// reach shadowed entries.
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
