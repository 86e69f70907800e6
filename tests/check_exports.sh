#!/bin/sh
# The shared library's dynamic symbol table defines JsonToXml and nothing
# else of ours.
set -eu
lib=$1
symbols=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort -u)
[ "$symbols" = "JsonToXml" ] || { echo "unexpected exports of $lib:"; echo "$symbols"; exit 1; }
echo "$lib exports: $symbols"
