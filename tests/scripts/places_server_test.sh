#!/usr/bin/env bash
# scripts/places-server never removes what it did not write: a folder of the user's is refused
# by `start` and `stop` and left whole; in its own folder `stop` removes its own files only.
set -uo pipefail
script="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# A folder of the user's, holding a name the script also writes.
user_folder() {
  mkdir -p "$1"
  echo "notes" >"$1/notes.txt"
  echo "mine" >"$1/env"
  mkdir -p "$1/sub" && echo "deep" >"$1/sub/file"
}
intact() {
  [ "$(cat "$1/notes.txt" 2>/dev/null)" = "notes" ] && [ "$(cat "$1/env" 2>/dev/null)" = "mine" ] &&
    [ "$(cat "$1/sub/file" 2>/dev/null)" = "deep" ]
}

# Refused, with a message, by both commands: by path and as `.`.
user_folder "$work/user"
for cmd in stop start; do
  out="$("$script" "$cmd" "$work/user" 2>&1)" && fail "$cmd accepted a folder of the user's"
  intact "$work/user" || fail "$cmd DIR touched a folder of the user's"
  grep -q "nothing in it was touched" <<<"$out" || fail "$cmd DIR gave no reason: $out"
  (cd "$work/user" && "$script" "$cmd" . >/dev/null 2>&1) && fail "$cmd . accepted a folder of the user's"
  intact "$work/user" || fail "$cmd . touched a folder of the user's"
done

# Its own folder, where the user put a file since: only the script's files go.
mkdir -p "$work/own"
echo made >"$work/own/.places-server"
for f in env config.json parse.log initdb.log; do echo x >"$work/own/$f"; done
echo "mine" >"$work/own/mine.txt"
"$script" stop "$work/own" >/dev/null 2>&1 || fail "stop refused its own folder"
[ "$(cat "$work/own/mine.txt" 2>/dev/null)" = "mine" ] || fail "stop removed a file of the user's"
[ -z "$(ls -A "$work/own" | grep -v '^mine.txt$')" ] || fail "stop left its own files: $(ls -A "$work/own")"

# Its own folder alone: gone. An empty folder it did not make: kept. A missing one: nothing to do.
mkdir -p "$work/gone" && echo made >"$work/gone/.places-server" && echo x >"$work/gone/env"
"$script" stop "$work/gone" >/dev/null 2>&1 || fail "stop refused its own folder"
[ -e "$work/gone" ] && fail "stop kept the folder it made"
mkdir -p "$work/empty"
"$script" stop "$work/empty" >/dev/null 2>&1 || fail "stop refused an empty folder"
[ -d "$work/empty" ] || fail "stop removed an empty folder it did not make"
"$script" stop "$work/missing" >/dev/null 2>&1 || fail "stop failed on a missing folder"

[ "$failures" -eq 0 ] && echo "places-server keeps the user's files"
exit $((failures > 0))
