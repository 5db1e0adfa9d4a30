// Time of bcview on a 50 MB executable of 10^7 instructions, beside objdump -d on an ELF file of
// similar size (BCVIEW_BENCH_ELF, by default a large shared library of the system). Both run as
// processes with their output sent to /dev/null.
//
//   make bench && build/bcview_bench
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tavik/bytecomp/bytesections.h"
#include "tavik/bytecomp/instruct.h"
#include "tavik/bytecomp/opcodes.h"
#include "tavik/bytecomp/symtable.h"
#include "tavik/runtime/extern.h"
#include "tavik/utils/channels.h"

namespace {

using namespace tavik;
using namespace tavik::Opcodes;

// Writes a synthetic bytecode executable once, then times bcview on it and objdump on an ELF file
// as child processes, reporting each file's size beside the time. The operands in the code section
// stay within the primitive and global tables written after it. The generated file is made on
// first use, shared through program_file and temp_dir, and removed by main once the benchmarks
// have run.
constexpr int64_t kInstructions = 10'000'000;
constexpr int kSlots = 1000, kNamed = 500, kPrimitives = 100;

// Least significant byte first on any host. Negative operands wrap to two's complement: -30
// becomes E2 FF FF FF.
void put_word(out_channel& oc, int64_t w) {
  uint32_t u = static_cast<uint32_t>(w);
  char b[4] = {static_cast<char>(u), static_cast<char>(u >> 8), static_cast<char>(u >> 16),
               static_cast<char>(u >> 24)};
  oc.output(b, 4);
}

// Groups of four instructions, three without operands and one with one operand word: 1.25
// words per instruction, 50 MB of code. Globals, primitives and jumps are named as in a
// linked program; a debug event every 1000 instructions.
void write_program(const std::string& path) {
  auto oc = open_out_bin(path);
  Bytesections::init_record(*oc);

  static const int plain[] = {ACC0, PUSH, ADDINT, CONST1, GETFIELD0, PUSHACC1, APPLY1, EQ};
  static const int with_operand[] = {GETGLOBAL, C_CALL1,   BRANCHIFNOT, PUSHACC,
                                     CONSTINT,  SETGLOBAL, ENVACC,      RETURN};
  for (int64_t i = 0; i < kInstructions; i += 4) {
    for (int k = 0; k < 3; ++k) put_word(*oc, plain[(i / 4 + k) % 8]);
    int op = with_operand[(i / 4) % 8];
    put_word(*oc, op);
    // The group number picks both the opcode and the operand, so the two are tied: GETGLOBAL gets
    // only multiples of 8, and BRANCHIFNOT runs from -30 to 26.
    int64_t n = i / 4;
    switch (op) {
      case GETGLOBAL:
      case SETGLOBAL: put_word(*oc, n % kSlots); break;
      case C_CALL1: put_word(*oc, n % kPrimitives); break;
      case BRANCHIFNOT: put_word(*oc, (n % 64) - 32); break;
      case CONSTINT: put_word(*oc, -n); break;
      default: put_word(*oc, n % 16); break;
    }
  }
  // A section's bytes are written first and named afterwards, so nothing may be written between
  // one section's record call and the next section's own bytes.
  Bytesections::record(*oc, "CODE");

  for (int p = 0; p < kPrimitives; ++p) {
    oc->output_string("vesk_primitive_" + std::to_string(p));
    oc->output_char('\0');
  }
  Bytesections::record(*oc, "PRIM");

  Obj::heap h;
  Obj::object* data = h.block(0, kSlots);
  for (int s = 0; s < kSlots; ++s) {
    Obj::t v;
    // Mixes the kinds of value: slot 4 is an integer, 5 a string, 6 a block holding an integer and
    // a string, 7 the float 1.0.
    switch (s % 4) {
      case 0: v = Obj::t::of_int(s); break;
      case 1: v = h.of_string("literal string " + std::to_string(s)); break;
      case 2: v = h.block_of(0, {Obj::t::of_int(s), h.of_string("x")}); break;
      default: v = Obj::t::of_object(h.float_(s / 7.0)); break;
    }
    data->fields()[s] = v;
  }
  Obj::vesk_output_value(*oc, Obj::t::of_object(data));
  Bytesections::record(*oc, "DATA");

  Arena arena;
  Symtable::stored_global_map symb{Obj::t::of_int(kSlots), {}};
  for (int s = 0; s < kNamed; ++s) {
    auto* id = arena.make<Ident::Global>();
    id->name = interned_string("Module_" + std::to_string(s));
    // Names go to the even slots 0 to 998. GETGLOBAL therefore reads named slots, while SETGLOBAL,
    // whose operands are odd, writes unnamed ones.
    symb.map.bindings.push_back({id, s * 2});
  }
  Symtable::output_global_map(*oc, symb);
  Bytesections::record(*oc, "SYMB");

  std::vector<Instruct::debug_event> events;
  for (int64_t i = 0; i < kInstructions / 1000; ++i) {
    Instruct::debug_event e{};
    // In bytes: 1000 instructions are 250 groups of 20 bytes, so each event falls on the first
    // instruction of a group.
    e.pos = i * 1000 * 5;  // every 1000 instructions: 1250 words
    Lexing::position p{interned_string("source.qx"), static_cast<int32_t>(i + 1),
                       static_cast<int32_t>(i * 40), static_cast<int32_t>(i * 40 + 4)};
    Lexing::position q = p;
    q.char_offset += 12;
    e.loc = Location::t(p, q, false);
    events.push_back(e);
  }
  oc->output_binary_int(1);
  oc->output_binary_int(0);
  Instruct::output_debug_events(*oc, events);
  Obj::vesk_output_value(*oc, Obj::t::of_int(0));
  Bytesections::record(*oc, "DBUG");

  Bytesections::write_toc_and_trailer(*oc);
  oc->close();
}

// Runs argv with standard output to /dev/null; the exit status.
int run_quiet(const std::vector<std::string>& argv) {
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open("/dev/null", O_WRONLY);
    // Only standard output is redirected, so the tool's error messages still appear.
    dup2(fd, 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // execv does not search PATH, so argv[0] must be a path. It returns only on failure, and _exit
    // then ends the child without running the exit handlers inherited from the benchmark.
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A death by signal also gives a nonzero result, such as 139 for signal 11, so callers need only
  // compare with 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Without TAVIK_BIN_DIR, a benchmark at /w/build/bcview_bench looks in /w/build/tools.
std::string bin_dir() {
  if (const char* d = std::getenv("TAVIK_BIN_DIR")) return d;
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string p(self, n > 0 ? static_cast<size_t>(n) : 0);
  return p.substr(0, p.rfind('/')) + "/tools";
}

// Stays empty until program_file first runs, which is how main knows whether there is anything to
// delete.
std::string temp_dir;

const std::string& program_file() {
  static const std::string path = [] {
    char dir[] = "/tmp/bcview-bench-XXXXXX";
    temp_dir = mkdtemp(dir);
    std::string p = temp_dir + "/program";
    write_program(p);
    return p;
  }();
  return path;
}

void BM_bcview(benchmark::State& state) {
  // Called before the loop so that generating the file is not timed.
  const std::string& file = program_file();
  std::string bcview = bin_dir() + "/bcview";
  for (auto _ : state)
    if (run_quiet({bcview, file}) != 0) state.SkipWithError("bcview failed");
  auto in = open_in_bin(file);
  state.counters["file_MB"] = static_cast<double>(in->length()) / 1e6;
}
// Real time, because the work happens in a child process that this process's own CPU time would
// not show.
BENCHMARK(BM_bcview)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_objdump(benchmark::State& state) {
  const char* env = std::getenv("BCVIEW_BENCH_ELF");
  std::string elf = env ? env : "/usr/lib/llvm-14/lib/libclang-cpp.so.14";
  if (access(elf.c_str(), R_OK) != 0) {
    state.SkipWithError("no ELF file to compare with: set BCVIEW_BENCH_ELF");
    return;
  }
  for (auto _ : state)
    if (run_quiet({"/usr/bin/objdump", "-d", elf}) != 0) state.SkipWithError("objdump failed");
  auto in = open_in_bin(elf);
  state.counters["file_MB"] = static_cast<double>(in->length()) / 1e6;
}
BENCHMARK(BM_objdump)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Test temp_dir first: calling program_file when bcview was filtered out would generate the
  // whole file here. The file goes before its folder, as rmdir removes only empty ones.
  if (!temp_dir.empty()) {
    unlink(program_file().c_str());
    rmdir(temp_dir.c_str());
  }
}
