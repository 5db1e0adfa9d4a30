// The dependency tool's results: make rules, the raw module names of each file, or the files
// sorted by their dependencies with the report of a cycle.
#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tavik/driver/makedepend.h"
#include "tavik/parsing/location.h"
#include "tavik/utils/channels.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/config.h"
#include "tavik/utils/format.h"

namespace tavik::Makedepend {

namespace {

// Ends the line with a backslash, which make reads as a continuation, and indents the next one by
// four spaces.
constexpr std::string_view continuation = " \\\n    ";
constexpr size_t rule_width = 77;

std::string fix_slash(const std::string& file) {
  // On Unix a backslash is an ordinary file name character, so converting it would name another
  // file.
  if (Config::os_type == "Unix") return file;
  std::string fixed = file;
  std::replace(fixed.begin(), fixed.end(), '\\', '/');
  return fixed;
}

std::vector<std::string> concat_lists(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

void print_filename(const std::string& file) {
  const std::string name = Clflags::force_slash ? fix_slash(file) : file;
  out_channel& out = std_out();
  if (name.find(' ') == std::string::npos) return out.output_string(name);
  for (char c : name) {
    if (c == ' ') out.output_char('\\');
    out.output_char(c);
  }
}

// Only targets are packed into lines; each dependency gets a line of its own unless `one_line` is
// set.
void print_dependencies(const std::vector<std::string>& targets,
                        const std::vector<std::string>& dependencies) {
  out_channel& out = std_out();
  size_t column = 0;
  for (const std::string& target : targets) {
    // The 1 stands for the separating space. Targets of 40 and 36 characters do not share a line:
    // the first leaves column at 41, and 41 + 1 + 36 = 78 exceeds 77. The second then starts a new
    // line with column 36 + 4 = 40. Backslashes added before spaces are not counted.
    if (one_line || column + 1 + target.size() <= rule_width) {
      if (column != 0) out.output_char(' ');
      print_filename(target);
      column += target.size() + 1;
    } else {
      out.output_string(continuation);
      print_filename(target);
      column = target.size() + 4;
    }
  }
  out.output_string(" :");
  for (const std::string& dependency : dependencies) {
    out.output_string(one_line ? std::string_view(" ") : continuation);
    print_filename(dependency);
  }
  out.output_char('\n');
}

void print_raw_dependencies(const std::string& file, const Depend::name_set& names) {
  out_channel& out = std_out();
  print_filename(file);
  out.output_char(':');
  names.iter([&](const std::string& name) {
    if (name.empty()) return;
    // Read as unsigned because a plain char may be signed, which would make bytes from 128 up
    // negative and drop names starting with a non-ASCII letter. Names starting with a lowercase
    // ASCII letter are left out.
    const auto first = static_cast<unsigned char>(name[0]);
    if ((first >= 'A' && first <= 'Z') || first >= 128) {
      out.output_char(' ');
      out.output_string(name);
    }
  });
  out.output_char('\n');
}

void print_qx_dependencies(const std::string& file, const Depend::name_set& names) {
  const std::string base = chop_extension(file);
  const std::vector<std::string> bytecode_targets = {base + ".zqo"};
  std::vector<std::string> native_targets = {base + ".zqx"};
  if (all_dependencies) native_targets.push_back(base + std::string(Config::ext_obj));
  const std::vector<std::string> shared_targets = {base + ".zqxs"};
  // The file's own prerequisites. find_dependency puts each module's files in front of them, so
  // they end up last: foo.qx with its own interface, referring to a Bar that has only an
  // interface, gives "bar.zqi foo.zqi".
  std::vector<std::string> start;
  if (all_dependencies) start.push_back(file);
  const std::string zqi_file = base + ".zqi";
  std::vector<std::string> extra_targets;
  // An existing interface is compiled by its own rule, so its .zqi is a prerequisite here. Without
  // one, compiling the implementation yields the .zqi, which under `all_dependencies` becomes a
  // further target of each rule printed below.
  if (exists_with_suffix(base, qxi_synonyms))
    start.insert(start.begin(), zqi_file);
  else if (all_dependencies)
    extra_targets.push_back(zqi_file);
  dependency_lists lists{start, start};
  names.iter([&](const std::string& name) {
    lists = find_dependency(file_kind::Impl, name, std::move(lists));
  });
  if (!native_only) print_dependencies(concat_lists(bytecode_targets, extra_targets), lists.first);
  if (!bytecode_only) {
    print_dependencies(concat_lists(native_targets, extra_targets), lists.second);
    // The shared target reuses the native list unchanged.
    if (shared) print_dependencies(concat_lists(shared_targets, extra_targets), lists.second);
  }
}

void print_qxi_dependencies(const std::string& file, const Depend::name_set& names) {
  const std::string base = chop_extension(file);
  dependency_lists lists;
  names.iter([&](const std::string& name) {
    lists = find_dependency(file_kind::Intf, name, std::move(lists));
  });
  // There is one target whatever the compiler, so only the first list is used and the native one
  // is dropped.
  print_dependencies({base + ".zqi"}, lists.first);
}

void print_file_dependencies(const dependency_record& record) {
  if (raw_dependencies) return print_raw_dependencies(record.file, record.names);
  switch (record.kind) {
    case file_kind::Impl: return print_qx_dependencies(record.file, record.names);
    case file_kind::Intf: return print_qxi_dependencies(record.file, record.names);
  }
}

// ---- Sorting ----

namespace {

using sort_key = std::pair<std::string, file_kind>;  // module name, kind

// `record` points into the vector given to sort_files_by_dependencies, which must stay unchanged
// while the table is in use.
struct sort_entry {
  std::string file;
  std::vector<sort_key> waits;  // head first
  const dependency_record* record;
};

// Several entries may share a key: the last one hides the others until it is removed.
using sort_table = std::map<sort_key, std::vector<sort_entry>>;

}  // namespace

void sort_files_by_dependencies(const std::vector<dependency_record>& records) {
  out_channel& out = std_out();
  sort_table table;
  // Entries are added newest record first, so that of records sharing a key the oldest shows.
  for (size_t i = records.size(); i-- > 0;)
    table[{module_name_of_file(records[i].file), records[i].kind}].push_back(
        {records[i].file, {}, &records[i]});
  std::vector<sort_key> work;  // head first
  for (const dependency_record& r : records) work.emplace_back(module_name_of_file(r.file), r.kind);

  auto has = [&](const sort_key& key) {
    auto found = table.find(key);
    return found != table.end() && !found->second.empty();
  };
  // Waits are computed only after the table is complete, and only for keys present in it; a module
  // that no record provides cannot hold a file back.
  for (auto& slot : table) {
    const sort_key& key = slot.first;
    for (sort_entry& entry : slot.second) {
      std::vector<sort_key> added;
      entry.record->names.iter([&](const std::string& name) {
        const sort_key intf{name, file_kind::Intf};
        const sort_key impl{name, file_kind::Impl};
        // An implementation waits for both files of a module it names; an interface waits for the
        // module's interface, and for its implementation only when there is no interface.
        if (key.second == file_kind::Impl) {
          if (has(intf)) added.push_back(intf);
          if (has(impl)) added.push_back(impl);
        } else if (has(intf)) {
          added.push_back(intf);
        } else if (has(impl)) {
          added.push_back(impl);
        }
      });
      // An implementation follows its own interface even if it never names its own module.
      if (key.second == file_kind::Impl && has({key.first, file_kind::Intf}))
        added.emplace_back(key.first, file_kind::Intf);
      entry.waits.assign(added.rbegin(), added.rend());
    }
  }

  bool printed = true;
  // A pass that prints nothing changes nothing for the next one, so the loop stops there; what
  // remains is in a cycle or waits for one.
  while (printed && !work.empty()) {
    printed = false;
    std::vector<sort_key> taken = std::move(work);
    // A moved-from vector has unspecified contents, so it is emptied explicitly before being
    // filled again.
    work.clear();
    for (const sort_key& key : taken) {
      std::vector<sort_entry>& entries = table[key];
      sort_entry& entry = entries.back();
      std::vector<sort_key> remaining;
      for (auto wait = entry.waits.rbegin(); wait != entry.waits.rend(); ++wait)
        if (has(*wait)) remaining.push_back(*wait);
      entry.waits = std::move(remaining);
      if (entry.waits.empty()) {
        out.output_string(entry.file);
        out.output_char(' ');
        // Takes effect at once: a key later in this same pass can already be printed. If records
        // share the key, the next entry now shows and the key keeps blocking others until the last
        // one is gone.
        entries.pop_back();
        printed = true;
      } else {
        work.push_back(key);
      }
    }
    // Pushed at the head: the next pass visits them in reverse.
    std::reverse(work.begin(), work.end());
  }

  if (!work.empty()) {
    Format::formatter& err = Format::err_formatter();
    Location::print_report(err, Location::error("cycle in dependencies. End of list is not sorted."));
    std::vector<const sort_entry*> left;
    // Pointers into the table are fine from here on, as nothing is added or removed any more.
    for (const auto& [key, entries] : table)
      for (auto e = entries.rbegin(); e != entries.rend(); ++e) left.push_back(&*e);
    std::stable_sort(left.begin(), left.end(),
                     [](const sort_entry* a, const sort_entry* b) { return a->file < b->file; });
    for (const sort_entry* e : left) {
      Format::fprintf(err, "\t@[%s: ", e->file);
      for (const auto& [name, kind] : e->waits)
        Format::fprintf(err, "%s.%s ", name, kind == file_kind::Impl ? "qx" : "qxi");
      Format::fprintf(err, "@]@.");
      // The unsorted files still go to standard output, after the sorted ones, so the list stays
      // complete; the explanation goes to standard error.
      out.output_string(e->file);
      out.output_char(' ');
    }
    Error_occurred::set();
  }
  out.output_char('\n');
  out.flush();
}

void print_results() {
  // Sorting takes precedence over the raw form, and it uses command line order rather than file
  // names.
  if (sort_files) return sort_files_by_dependencies(files);
  // Newest first, then a stable sort: records of one file and kind keep that order.
  std::vector<const dependency_record*> sorted;
  for (auto r = files.rbegin(); r != files.rend(); ++r) sorted.push_back(&*r);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const dependency_record* a, const dependency_record* b) {
                     // A file read as both kinds gets its implementation output first, since Impl
                     // is declared before Intf.
                     return std::tie(a->file, a->kind) < std::tie(b->file, b->kind);
                   });
  for (const dependency_record* r : sorted) print_file_dependencies(*r);
}

}  // namespace tavik::Makedepend
