// The generic walks of layout_walk.h, instantiated once for the parse tree: samples.
#include "tests/support/layout_walk.h"
#include "tests/support/parsetree_tools.h"

namespace tavik::test {

tree_samples every_constructor(Arena& a) {
  using namespace Parsetree;
  layout_walk::sampler s(a);
  s.reach<const structure_item*>();
  s.reach<const signature_item*>();
  s.reach<const toplevel_phrase*>();
  // Each sample uses at least one constructor not used before, so this ends.
  std::vector<const structure_item*> str;
  std::vector<const signature_item*> sg;
  tree_samples out;
  while (!s.complete()) {
    size_t before = s.used();
    str.push_back(s.sample<const structure_item*>());
    sg.push_back(s.sample<const signature_item*>());
    out.phrases.push_back(s.sample<const toplevel_phrase*>());
    if (s.used() == before) break;  // what is left is out of reach
  }
  out.str = a.make_list(str);
  out.sg = a.make_list(sg);
  out.families = s.families();
  out.enums = s.enums();
  out.constructors = s.constructors();
  out.missing = s.missing();
  return out;
}

}  // namespace tavik::test
