#!/bin/sh
# Builds the decode benchmark with optimisation and runs it once.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-/tmp/sorvo-bench}
mkdir -p "$out"
g++ -std=c++20 -O2 -DNDEBUG -I"$root/src" "$root/bench/decode_requests.cpp" \
  "$root"/src/api/records.cpp "$root"/src/json/dom.cpp "$root"/src/json/reader.cpp \
  "$root"/src/json/timestamp.cpp "$root"/src/json/writer.cpp "$root"/src/errors/error.cpp \
  "$root"/src/text/utf8.cpp "$root"/src/text/quote.cpp -lsimdjson -lutf8proc \
  -o "$out/decode_requests"
"$out/decode_requests"
