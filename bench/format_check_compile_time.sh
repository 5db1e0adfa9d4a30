#!/bin/sh
# Compile-time cost of checked format strings: generates a file of N pretty-printer calls (five
# per function, as in printers) with literal formats, checked while compiling, and the same calls
# through Format::runtime, checked when run; times compiling each as the build does (-O2), best
# of three. With BASE set to another checkout, the literal calls are also compiled against its
# headers. KEEP=1 keeps the generated files (under $TMPDIR).
# Usage: [BASE=dir] [KEEP=1] format_check_compile_time.sh [N]
set -e
n=${1:-500}
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$(mktemp -d)
trap '[ -n "$KEEP" ] || rm -rf "$dir"' EXIT
for mode in checked runtime; do
  {
    echo '#include "tavik/utils/format.h"'
    echo 'namespace tavik {'
    echo 'struct node { int id; };'
    echo 'void pp_node(Format::formatter& ppf, const node& n) { Format::pp_print_int(ppf, n.id); }'
    # Five calls per function, as in printers.
    i=0
    while [ "$i" -lt "$n" ]; do
      if [ $((i % 5)) = 0 ]; then
        [ "$i" = 0 ] || echo '}'
        echo "void pp_$i(Format::formatter& ppf, const node& n, const std::string& s, long k) {"
      fi
      case $((i % 5)) in
        0) fmt="\"@[<hov 2>item $i:@ %s@]\"" args="s" ;;
        1) fmt="\"@[<hv 2>%a@ is %d@]@ \"" args="pp_node, n, $i" ;;
        2) fmt="\"%s $i:@ %a, %ld@?\"" args="s, pp_node, n, k" ;;
        3) fmt="\"@[<v 0>%S@,%c %b@]\"" args="s, 'x', true" ;;
        4) fmt="\"@{<tag>%a@} %5d %-8s %.3f\"" args="pp_node, n, $i, s, 1.5" ;;
      esac
      if [ "$mode" = runtime ]; then fmt="Format::runtime($fmt)"; fi
      echo "  Format::fprintf(ppf, $fmt, $args);"
      i=$((i + 1))
    done
    echo '}'
    echo '}  // namespace tavik'
  } > "$dir/$mode.cpp"
done
# The least user time of three compilations of $2 against the headers under $1, which name each
# other "tavik/utils/..." (through a link, as the build's include/tavik/ has them) or, in an
# older checkout, "utils/...".
best_of_three() {
  include=$(mktemp -d -p "$dir")
  ln -s "$1" "$include/tavik"
  best=
  for _ in 1 2 3; do
    /usr/bin/time -f %U -o "$dir/time" ${CXX:-g++} -std=c++20 -O2 -I"$include" -I"$1" -c "$2" \
      -o "$dir/out.o"
    t=$(cat "$dir/time")
    best=$(awk -v t="$t" -v b="$best" 'BEGIN { print (b == "" || t < b) ? t : b }')
  done
  echo "$best"
}
echo "literal formats, checked at compile time: $(best_of_three "$root" "$dir/checked.cpp") s"
echo "the same through Format::runtime:         $(best_of_three "$root" "$dir/runtime.cpp") s"
if [ -n "$BASE" ]; then
  echo "literal formats against $BASE: $(best_of_three "$BASE" "$dir/checked.cpp") s"
fi
