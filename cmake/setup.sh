#!/bin/sh
# Checks that the tools the build needs are present. A fresh machine of the project's kind has
# them all; anything that must come from Debian's packages (OpenSSL's libcrypto headers and
# pkg-config among them) is installed here. With "ccache" (before a build folder is configured)
# it also installs ccache and LLVM's linker.
set -e
can_install() { [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; }
missing=""
for tool in cmake ninja g++; do
  command -v "$tool" >/dev/null 2>&1 || missing="$missing $tool"
done
[ -f /usr/include/gtest/gtest.h ] || missing="$missing googletest"
if [ -n "$missing" ]; then
  echo "setup: missing:$missing" >&2
  if can_install; then
    apt-get update -qq && apt-get install -y -qq cmake ninja-build g++ libgtest-dev libbenchmark-dev
  else
    exit 1
  fi
fi
# The digests need OpenSSL's libcrypto and its headers: required, so a machine that lacks them
# and cannot install them cannot build.
if [ ! -f /usr/include/openssl/evp.h ]; then
  if can_install && { apt-get install -y -qq libssl-dev >/dev/null 2>&1 ||
                      { apt-get update -qq && apt-get install -y -qq libssl-dev >/dev/null 2>&1; }; }; then
    echo "setup: installed libssl-dev" >&2
  else
    echo "setup: missing: libssl-dev (OpenSSL's libcrypto headers)" >&2
    exit 1
  fi
fi
# The package test (tests/package/) builds a program against the installed library through
# pkg-config; the build itself does not need it, so a machine that cannot install it only fails
# that test.
if ! command -v pkg-config >/dev/null 2>&1; then
  if can_install && { apt-get install -y -qq pkg-config >/dev/null 2>&1 ||
                      { apt-get update -qq && apt-get install -y -qq pkg-config >/dev/null 2>&1; }; }; then
    echo "setup: installed pkg-config" >&2
  else
    echo "setup: pkg-config not installed; the package test will fail" >&2
  fi
fi
# ccache only speeds rebuilds up (CMake uses it when present): a machine that cannot install it
# builds without it.
if [ "$1" = ccache ] && ! command -v ccache >/dev/null 2>&1; then
  if can_install && { apt-get install -y -qq ccache >/dev/null 2>&1 ||
                      { apt-get update -qq && apt-get install -y -qq ccache >/dev/null 2>&1; }; }; then
    echo "setup: installed ccache" >&2
  else
    echo "setup: ccache not installed; building without it" >&2
  fi
fi
# LLVM's linker only makes links cheaper (the build uses it when present): likewise optional.
if [ "$1" = ccache ] && ! command -v ld.lld >/dev/null 2>&1; then
  if can_install && { apt-get install -y -qq lld >/dev/null 2>&1 ||
                      { apt-get update -qq && apt-get install -y -qq lld >/dev/null 2>&1; }; }; then
    echo "setup: installed lld" >&2
  else
    echo "setup: lld not installed; linking with the default linker" >&2
  fi
fi
