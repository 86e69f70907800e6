#!/bin/sh
# The shared library's dynamic symbol table defines JsonToXml and the C
# entry (include/quorvane.h), and nothing else of ours.
set -eu
lib=$1
symbols=$(nm -D --defined-only "$lib" | awk '{print $3}' | LC_ALL=C sort -u | tr '\n' ' ')
expected="JsonToXml QuorvaneCheckDocument QuorvaneFree QuorvaneJsonToXml QuorvaneVersion "
[ "$symbols" = "$expected" ] || { echo "unexpected exports of $lib: $symbols (expected $expected)"; exit 1; }
echo "$lib exports: $symbols"
