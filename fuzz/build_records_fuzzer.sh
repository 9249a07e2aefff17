#!/bin/sh
# Builds the record decoder fuzzer on its own (the project's other layers are
# not needed) and prints how to run it. Usage: fuzz/build_records_fuzzer.sh [outdir]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-/tmp/sorvo-fuzz}
mkdir -p "$out"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -I"$root/src" \
  "$root/fuzz/records_fuzzer.cpp" "$root"/src/api/records.cpp "$root"/src/json/dom.cpp \
  "$root"/src/json/reader.cpp "$root"/src/json/timestamp.cpp "$root"/src/json/writer.cpp \
  "$root"/src/errors/error.cpp "$root"/src/text/utf8.cpp "$root"/src/text/quote.cpp \
  -lsimdjson -lutf8proc -o "$out/records_fuzzer"
echo "run: $out/records_fuzzer -max_total_time=60 $out/corpus"
