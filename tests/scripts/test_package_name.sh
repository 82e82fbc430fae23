#!/usr/bin/env bash
# The Windows package's name follows the client id the build carries: a build without one (the
# placeholder) is a development package, lumoSetup-windows-dev.zip; one with the id of a
# registered Twitch application is lumoSetup-windows.zip. The id comes from -D, or from the
# environment when the build folder is first configured; scripts/windows resets it with -U when
# it is given none. Each row configures the real project and asks scripts/windows-files.
#   test_package_name.sh <source dir>
set -euo pipefail
source_dir=${1:?usage: test_package_name.sh <source dir>}
package_name=$source_dir/scripts/windows-files/package-name
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
id=abcdefghij0123456789abcdefghij
failures=0

configure() { # <build dir> [cmake arguments...]
  local build=$1
  shift
  cmake -S "$source_dir" -B "$build" -G Ninja -DLUMO_BENCH=OFF "$@" >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log" >&2; exit 1; }
}
expect() { # <row> <build dir> <package name> <client id in the generated header>
  local got header
  got=$("$package_name" "$2")
  header=$(grep -o 'TwitchClientId\[\] = u"[^"]*"' "$2/generated/build_info.h")
  if [[ "$got" != "$3" || "$header" != "TwitchClientId[] = u\"$4\"" ]]; then
    echo "FAIL $1: package $got, header $header; expected $3 and $4" >&2
    failures=$((failures + 1))
  else
    echo "PASS $1: $got"
  fi
}

(unset LUMO_TWITCH_CLIENT_ID; configure "$work/none")
expect "no client id" "$work/none" lumoSetup-windows-dev.zip lumo0setup0placeholder00000000

(unset LUMO_TWITCH_CLIENT_ID; configure "$work/option" -DLUMO_TWITCH_CLIENT_ID="$id")
expect "client id as an option" "$work/option" lumoSetup-windows.zip "$id"

(export LUMO_TWITCH_CLIENT_ID=$id; configure "$work/environment")
expect "client id from the environment" "$work/environment" lumoSetup-windows.zip "$id"

# The same folder again without an id, as scripts/windows configures it then: back to the
# placeholder, so a release name never stays on a development build.
(unset LUMO_TWITCH_CLIENT_ID; configure "$work/option" -ULUMO_TWITCH_CLIENT_ID)
expect "option dropped again" "$work/option" lumoSetup-windows-dev.zip lumo0setup0placeholder00000000

# A folder that was never configured has no answer: packaging must stop, not guess.
mkdir "$work/empty"
if "$package_name" "$work/empty" 2>/dev/null; then
  echo "FAIL unconfigured folder: a name was given" >&2
  failures=$((failures + 1))
else
  echo "PASS unconfigured folder: refused"
fi
exit $((failures > 0))
