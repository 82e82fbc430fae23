#!/bin/sh
# Runs a test program that is not one of our own executables (node with a browser) in a home of
# its own, as tests/support/process_home.cpp gives every QTest suite: nothing it starts reads or
# writes the user's settings, and the folder goes when it ends. Keeps the program's exit status.
home=$(mktemp -d) || exit 1
mkdir -p "$home/.config" "$home/.cache" "$home/.local/share" "$home/runtime" &&
  chmod 700 "$home/runtime" || exit 1
HOME=$home XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache \
  XDG_DATA_HOME=$home/.local/share XDG_RUNTIME_DIR=$home/runtime "$@"
status=$?
rm -rf "$home"
exit $status
