#!/bin/sh
# Checks that the tools the build needs are present. A fresh machine of the project's kind has
# them all; anything that must come from Debian's packages is installed here.
set -e
missing=""
for tool in cmake ninja g++; do
  command -v "$tool" >/dev/null 2>&1 || missing="$missing $tool"
done
[ -f /usr/include/gtest/gtest.h ] || missing="$missing googletest"
if [ -n "$missing" ]; then
  echo "setup: missing:$missing" >&2
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    apt-get update -qq && apt-get install -y -qq cmake ninja-build g++ libgtest-dev libbenchmark-dev
  else
    exit 1
  fi
fi
