// The rewriter protocol: the context attribute, cookies, tree files and a rewriter's command
// line, with damaged inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "tavik/parsing/ast_helper.h"
#include "tavik/parsing/ast_mapper.h"
#include "tavik/parsing/location.h"
#include "tavik/runtime/marshal.h"
#include "tests/parsing/ast_helper_fixture.h"
#include "tests/support/process.h"
#include "tavik/utils/channels.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/config.h"
#include "tavik/utils/format.h"
#include "tavik/utils/load_path.h"
#include "tavik/utils/sys.h"

namespace tavik::Ast_mapper {
namespace {

using namespace Parsetree;
namespace H = Ast_helper;

class RewriterTest : public H::AstHelperTest {
 protected:
  test::temp_dir dir;

  const expression* ident(std::string_view x) { return H::Expression::ident(id(x)); }
  const expression* string_exp(std::string_view x, std::optional<arena_string> delim = {}) {
    return H::Expression::constant(H::Constant::string(s(x), {.quotation_delimiter = delim}));
  }
  // Located as the encoders locate them, so that trees compare equal.
  H::lid simple(std::string_view x) {
    return {a.make(Longident::Lid_simple{.name = s(x)}), Location::none};
  }
  const expression* construct(std::string_view c, std::optional<const expression*> arg = {}) {
    return H::Expression::construct(simple(c), arg);
  }
  const expression* pair(const expression* x, const expression* y) {
    return H::Expression::tuple(a.make_list({x, y}));
  }
  const expression* list(std::vector<const expression*> items) {
    const expression* out = construct("[]");
    for (size_t i = items.size(); i-- > 0;) out = construct("::", pair(items[i], out));
    return out;
  }
  // A context item holding these fields.
  const structure_item* context(std::vector<std::pair<H::lid, const expression*>> fields) {
    const expression* record = H::Expression::record(a.make_list(fields), std::nullopt);
    return H::Structure_item::attribute(H::Attribute::mk(
        name("tavik.ppx.context"),
        a.make(Payload_structure{.items = a.make_list({H::Structure_item::eval(record)})})));
  }
  structure body() {
    return a.make_list({H::Structure_item::eval(ident("x")), H::Structure_item::eval(ident("y"))});
  }
  structure with_context(const structure_item* c, const structure& rest) {
    std::vector<const structure_item*> items{c};
    items.insert(items.end(), rest.begin(), rest.end());
    return a.make_list(items);
  }

  // The fields of a context item, by name.
  static std::vector<std::string> field_names(const structure_item* item) {
    auto* attr = as<Pstr_attribute>(item->pstr_desc)->attr;
    EXPECT_EQ(attr->attr_name.txt, "tavik.ppx.context");
    auto* ev = as<Pstr_eval>(as<Payload_structure>(attr->attr_payload)->items[0]->pstr_desc);
    std::vector<std::string> names;
    for (const auto& [lid, e] : as<Pexp_record>(ev->exp->pexp_desc)->fields)
      names.push_back(Longident::last(lid.txt).str());
    return names;
  }
  static const expression* field_value(const structure_item* item, std::string_view field) {
    auto* attr = as<Pstr_attribute>(item->pstr_desc)->attr;
    auto* ev = as<Pstr_eval>(as<Payload_structure>(attr->attr_payload)->items[0]->pstr_desc);
    for (const auto& [lid, e] : as<Pexp_record>(ev->exp->pexp_desc)->fields)
      if (Longident::last(lid.txt) == field) return e;
    return nullptr;
  }

  // The text of the main message of the Location::Error that work raises, "" if none.
  template <class Work>
  static std::string error_of(Work&& work) {
    try {
      work();
    } catch (const Location::Error& e) {
      return Format::asprintf("%t", e.get().main.txt);
    }
    return "";
  }

  std::string tree_file(const std::string& magic, const std::string& source_name,
                        const std::string& tree_bytes) {
    std::string path = dir.file("in.tree");
    std::unique_ptr<out_channel> oc = open_out_bin(path);
    oc->output_string(magic);
    Marshal::output_value(*oc, source_name);
    oc->output_string(tree_bytes);
    oc->close();
    return path;
  }

  struct tree_file_contents {
    std::string magic, source_name;
    structure str;
    signature sg;
  };
  tree_file_contents read_tree_file(const std::string& path) {
    std::unique_ptr<in_channel> ic = open_in_bin(path);
    tree_file_contents out;
    out.magic = ic->really_input_string(12);
    out.source_name = Marshal::input_value<std::string>(*ic, a);
    if (out.magic == Config::ast_impl_magic_number)
      out.str = input_structure(*ic, a);
    else
      out.sg = input_signature(*ic, a);
    return out;
  }

  // Runs a rewriter program with this command line in a child process.
  static test::process_result run(std::vector<std::string> argv, rewriter r) {
    return test::run_forked([&] {
      Sys::set_argv(argv);
      run_main(r);
    });
  }
  static mapper identity(const std::vector<std::string>&) { return default_mapper; }
};

TEST_F(RewriterTest, UsageWithoutTwoFiles) {
  for (std::vector<std::string> argv : {std::vector<std::string>{"rw"}, {"rw", "only"}}) {
    test::process_result r = run(argv, identity);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "Usage: rw [extra_args] <infile> <outfile>\n");
  }
}

// A file without context comes back with its magic, its source name, a context holding only
// the cookies, and its tree.
TEST_F(RewriterTest, ContextFreeFilesComeBackWithAContext) {
  signature sg =
      a.make_list({H::Signature_item::value(H::Value_description::mk(name("v"), typ("a")))});
  struct {
    std::string magic, source_name, tree;
  } cases[] = {{"Vesk1999M031", "src.tv", structure_to_bytes(body())},
               {"Vesk1999N031", "src.tvi", signature_to_bytes(sg)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.magic);
    test::process_result r =
        run({"rw", tree_file(c.magic, c.source_name, c.tree), dir.file("out.tree")}, identity);
    ASSERT_EQ(r.status, 0) << r.err;
    tree_file_contents out = read_tree_file(dir.file("out.tree"));
    EXPECT_EQ(out.magic, c.magic);
    EXPECT_EQ(out.source_name, c.source_name);
    if (c.magic == Config::ast_impl_magic_number) {
      ASSERT_EQ(out.str.size(), 3u);
      EXPECT_EQ(field_names(out.str[0]), std::vector<std::string>{"cookies"});
      EXPECT_EQ(test::tree_difference(field_value(out.str[0], "cookies"), construct("[]")), "");
      EXPECT_EQ(test::tree_difference(H::arena().drop(out.str, 1), body()), "");
    } else {
      ASSERT_EQ(out.sg.size(), 2u);
      EXPECT_NE(dyn_as<Psig_attribute>(out.sg[0]->psig_desc), nullptr);
      EXPECT_EQ(test::tree_difference(H::arena().drop(out.sg, 1), sg), "");
    }
  }
}

// The rewriter sees its extra arguments and the restored context; what it sets as cookies comes
// back in name order, after the input's other fields and in place of its cookies fields.
TEST_F(RewriterTest, ExtraArgumentsContextAndCookiesReachTheOutput) {
  structure in_tree = with_context(
      context({{simple("tool_name"), string_exp("driver")},
               {simple("cookies"), list({pair(string_exp("old"), ident("v"))})},
               {simple("debug"), construct("true")},
               {simple("cookies"), construct("[]")}}),
      body());
  std::string in =
      tree_file(std::string(Config::ast_impl_magic_number), "src.tv", structure_to_bytes(in_tree));
  struct {
    std::vector<std::string> extra;
  } cases[] = {{{}}, {{"-x", "y"}}};
  for (const auto& c : cases) {
    std::vector<std::string> argv{"rw"};
    argv.insert(argv.end(), c.extra.begin(), c.extra.end());
    argv.insert(argv.end(), {in, dir.file("out.tree")});
    test::process_result r = run(argv, [](const std::vector<std::string>& extra) {
      std::string joined = tool_name() + (Clflags::debug ? " debug" : "");
      for (const auto& x : extra) joined += " " + x;
      set_cookie("zz", H::Expression::constant(H::Constant::string(H::arena().make_string(joined))));
      set_cookie("aa", H::Expression::unreachable());
      return default_mapper;
    });
    ASSERT_EQ(r.status, 0) << r.err;
    tree_file_contents out = read_tree_file(dir.file("out.tree"));
    EXPECT_EQ(field_names(out.str[0]), (std::vector<std::string>{"tool_name", "debug", "cookies"}));
    std::string joined = "driver debug";
    for (const auto& x : c.extra) joined += " " + x;
    // The later cookies field of the input, empty, was the one restored.
    const expression* expected = list({pair(string_exp("aa"), H::Expression::unreachable()),
                                       pair(string_exp("zz"), string_exp(joined))});
    EXPECT_EQ(test::tree_difference(field_value(out.str[0], "cookies"), expected), "");
  }
}

TEST_F(RewriterTest, AnErrorOfTheRewriterBecomesTheTree) {
  std::string in = tree_file(std::string(Config::ast_impl_magic_number), "src.tv",
                             structure_to_bytes(body()));
  test::process_result r = run({"rw", in, dir.file("out.tree")}, [](const auto&) -> mapper {
    Location::raise_errorf("no rewriting %s", "today");
  });
  ASSERT_EQ(r.status, 0) << r.err;
  tree_file_contents out = read_tree_file(dir.file("out.tree"));
  ASSERT_EQ(out.str.size(), 2u);
  EXPECT_EQ(field_names(out.str[0]), std::vector<std::string>{"cookies"});
  auto* ext = as<Pstr_extension>(out.str[1]->pstr_desc);
  EXPECT_EQ(ext->ext.first.txt, "tavik.error");
  auto* ev = as<Pstr_eval>(as<Payload_structure>(ext->ext.second)->items[0]->pstr_desc);
  EXPECT_EQ(as<PConst_string>(as<Pexp_constant>(ev->exp->pexp_desc)->value)->text,
            "no rewriting today");
}

TEST_F(RewriterTest, DamagedInputsFailCleanlyWithoutOutput) {
  std::string tree = structure_to_bytes(body());
  std::string impl(Config::ast_impl_magic_number);
  std::string good;
  {
    std::string path = tree_file(impl, "src.tv", tree);
    good = test::read_file(path);
  }
  size_t tree_at = good.size() - tree.size();
  std::string name_value = good.substr(12, tree_at - 12);
  std::string bad_header = good;
  bad_header[tree_at] ^= 0x5a;
  struct {
    const char* name;
    std::string bytes;
    const char* says;
  } cases[] = {
      {"empty", "", "End_of_file"},
      {"shorter than the magic", "Vesk19", "End_of_file"},
      {"another magic", "Vesk1999X031" + good.substr(12), "Tavik version mismatch or malformed input"},
      {"an older version", "Vesk1999M030" + good.substr(12), "Tavik version mismatch"},
      {"nothing after the magic", impl, "End_of_file"},
      {"truncated name", good.substr(0, 20), "input_value"},
      {"truncated tree", good.substr(0, good.size() - 7), "input_value"},
      {"a damaged value header", bad_header, "input_value"},
      {"a text where the tree goes", impl + name_value + name_value, "Failure"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string in = dir.file("bad.tree"), out = dir.file("bad.out");
    test::write_file(in, c.bytes);
    test::process_result r = run({"rw", in, out}, identity);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(std::ifstream(out).good());
  }
  test::process_result missing = run({"rw", dir.file("missing"), dir.file("out")}, identity);
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("missing: No such file"), std::string::npos) << missing.err;
}

// A deep tree is read, mapped and written without running out of stack.
TEST_F(RewriterTest, DeepTreesAreRewritten) {
  const expression* e = ident("x");
  for (int i = 0; i < 60000; ++i) e = H::Expression::lazy_(e);
  std::string in = tree_file(std::string(Config::ast_impl_magic_number), "deep.tv",
                             structure_to_bytes(a.make_list({H::Structure_item::eval(e)})));
  apply(in, dir.file("out.tree"), default_mapper);
  tree_file_contents out = read_tree_file(dir.file("out.tree"));
  ASSERT_EQ(out.str.size(), 2u);
  EXPECT_EQ(test::tree_difference(out.str[1], H::Structure_item::eval(e)), "");
}

TEST_F(RewriterTest, ContextRoundTripsTheSettings) {
  Clflags::include_dirs = {"inc1", "inc2"};
  Clflags::open_modules = {"Open"};
  Clflags::for_package = "Pack";
  Clflags::debug = true;
  Clflags::principal = true;
  Load_path::init({"lp1", "lp2"});
  set_cookie("k", ident("cookie"));
  structure str = add_ppx_context_str("tool", body());
  ASSERT_EQ(str.size(), 3u);
  EXPECT_EQ(field_names(str[0]),
            (std::vector<std::string>{"tool_name", "include_dirs", "load_path", "open_modules",
                                      "for_package", "debug", "use_threads", "use_vmthreads",
                                      "recursive_types", "principal", "transparent_modules",
                                      "unboxed_types", "unsafe_string", "cookies"}));
  EXPECT_EQ(test::tree_difference(H::arena().drop(str, 1), body()), "");

  Clflags::init();
  Load_path::init(std::vector<std::string>{});
  detail::init_rewriter();
  structure rest = drop_ppx_context_str(true, str);
  EXPECT_EQ(rest.size(), 2u);
  EXPECT_EQ(rest[0], str[1]);
  EXPECT_EQ(tool_name(), "tool");
  EXPECT_EQ(Clflags::include_dirs, (std::vector<std::string>{"inc1", "inc2"}));
  EXPECT_EQ(Clflags::open_modules, std::vector<std::string>{"Open"});
  EXPECT_EQ(Clflags::for_package, std::optional<std::string>("Pack"));
  EXPECT_TRUE(Clflags::debug);
  EXPECT_TRUE(Clflags::principal);
  EXPECT_FALSE(Clflags::use_threads);
  EXPECT_EQ(Load_path::get_paths(), (std::vector<std::string>{"lp1", "lp2"}));
  ASSERT_TRUE(get_cookie("k"));
  EXPECT_EQ(test::tree_difference(*get_cookie("k"), ident("cookie")), "");
  EXPECT_FALSE(get_cookie("other"));

  signature sg = add_ppx_context_sig("tool", {});
  ASSERT_EQ(sg.size(), 1u);
  EXPECT_TRUE(drop_ppx_context_sig(true, sg).empty());
}

TEST_F(RewriterTest, FieldsWithOtherNamesAreIgnored) {
  H::lid dotted{Longident::parse(a, "M.tool_name"), at(0)};
  structure str = with_context(
      context({{dotted, string_exp("no")}, {simple("unknown"), construct("junk", ident("x"))},
               {simple("use_vmthreads"), construct("false")}}),
      body());
  EXPECT_EQ(drop_ppx_context_str(true, str).size(), 2u);
  EXPECT_EQ(tool_name(), "_none_");
  // Not a context: left as it is.
  EXPECT_EQ(drop_ppx_context_str(true, body()).size(), 2u);
}

TEST_F(RewriterTest, MalformedContextsNameTheField) {
  const expression* some = construct("Some", ident("x"));
  struct {
    const char* field;
    const expression* value;
    const char* message;
  } cases[] = {
      {"debug", some, "Internal error: invalid [@@@tavik.ppx.context { debug }] bool syntax"},
      {"debug", construct("true", ident("x")), "{ debug }] bool syntax"},
      {"tool_name", string_exp("t", s("id")), "{ tool_name }] string syntax"},
      {"include_dirs", list({string_exp("ok"), ident("no")}), "{ include_dirs }] string syntax"},
      {"load_path", construct("::", string_exp("no")), "{ load_path }] list syntax"},
      {"open_modules", pair(string_exp("a"), construct("[]")), "{ open_modules }] list syntax"},
      {"for_package", ident("x"), "{ for_package }] option syntax"},
      {"for_package", construct("Some", ident("x")), "{ for_package }] string syntax"},
      {"cookies", list({string_exp("lonely")}), "{ cookies }] pair syntax"},
      {"cookies", list({pair(ident("k"), ident("v"))}), "{ cookies }] string syntax"},
      // The rest of a list is decoded before its first element.
      {"cookies", construct("::", pair(string_exp("bad"), ident("bad spine"))),
       "{ cookies }] list syntax"},
      {"use_vmthreads", construct("true"), "Internal error: vmthreads not supported after 4.09.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // A good field first: it is not applied when a later one is malformed.
    structure str = with_context(
        context({{simple("debug"), construct("true")}, {simple(c.field), c.value}}), body());
    std::string message = error_of([&] { drop_ppx_context_str(true, str); });
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    EXPECT_FALSE(Clflags::debug);
    // Without restoring, the payload is not looked at.
    EXPECT_EQ(drop_ppx_context_str(false, str).size(), 2u);
  }
  const structure_item* not_a_record = H::Structure_item::attribute(
      H::Attribute::mk(name("tavik.ppx.context"), a.make(Payload_structure{})));
  EXPECT_EQ(error_of([&] { drop_ppx_context_str(true, with_context(not_a_record, body())); }),
            "Internal error: invalid [@@@tavik.ppx.context] syntax");
}

TEST_F(RewriterTest, ErrorsAndWarningsAsNodes) {
  Location::report r = Location::errorf({.loc = given, .sub = {Location::msgf(at(40), "sub %d", 1)}},
                                        "main %s", "text");
  extension e = extension_of_error(r);
  auto string_item = [&](const Location::t& loc, std::string_view text) {
    return H::Structure_item::eval(
        H::Expression::constant(H::Constant::string(s(text), {.loc = loc})));
  };
  auto payload_of = [&](std::vector<const structure_item*> items) {
    return a.make(Payload_structure{.items = a.make_list(items)});
  };
  const payload* expected = payload_of(
      {string_item(given, "main text"),
       H::Structure_item::extension({{s("tavik.error"), at(40)},
                                     payload_of({string_item(at(40), "sub 1")})})});
  EXPECT_EQ(e.first.txt, "tavik.error");
  EXPECT_EQ(e.first.loc, given);
  EXPECT_EQ(test::tree_difference(e.second, expected), "");

  r.kind.tag = Location::report_kind::Report_warning;
  EXPECT_THROW(extension_of_error(r), Invalid_argument);

  const attribute* w = attribute_of_warning(given, "careful");
  const attribute* expected_w = H::Attribute::mk(
      {s("tavik.ppwarning"), given},
      payload_of({H::Structure_item::eval(
          H::Expression::constant(H::Constant::string(s("careful"), {.loc = given})),
          {.loc = given})}));
  EXPECT_EQ(test::tree_difference(w, expected_w), "");
}

}  // namespace
}  // namespace tavik::Ast_mapper
