#!/usr/bin/env bash
# scripts/places-server never removes what it did not write: a folder of the user's is refused
# by `start` and `stop` and left whole; in its own folder `stop` removes its own files only, and
# trusts nothing the folder holds: a planted cluster path or process id, links, another user's
# folder.
set -uo pipefail
script="$1"
work="$(mktemp -d)"
own_tmp="" foreign_tmp="" link_tmp="" bystander=""
cleanup() {
  rm -rf "$work"
  for f in "$own_tmp" "$foreign_tmp" "$link_tmp"; do [ -n "$f" ] && rm -rf "$f"; done
  [ -n "$bystander" ] && kill "$bystander" 2>/dev/null
  return 0
}
trap cleanup EXIT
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

# A marked folder whose files were planted: `stop` removes nothing of the user's, signals no other
# process, says why, and fails.
victim="$work/victim"
user_folder "$victim"
sleep 600 &
bystander=$!
planted() {  # DIR PGDIR PID
  mkdir -p "$1" && echo made >"$1/.places-server" && echo "$2" >"$1/pgdir" && echo "$3" >"$1/parse.pid"
}
own_tmp="$(mktemp -d /tmp/umbra-places-pg.XXXXXX)"
foreign_tmp="$(mktemp -d /tmp/umbra-places-pg.XXXXXX)"
foreign_id=""
if [ "$(id -u)" -eq 0 ] && id nobody >/dev/null 2>&1; then
  chown nobody "$foreign_tmp"
  foreign_id=nobody
fi
link_tmp="/tmp/umbra-places-pg.$(basename "$work" | tr -dc 'A-Za-z0-9' | tail -c 6)"
ln -sfn "$victim" "$link_tmp"
declare -a rows=(
  "a path out of /tmp through ..|$own_tmp/../..$victim|"
  "a path elsewhere|$victim|"
  "a link in /tmp to the user's folder|$link_tmp|"
  "a process of someone else's|/tmp/umbra-places-pg.zzzzzz|$bystander"
  "a process id that is no number|/tmp/umbra-places-pg.zzzzzz|1;kill $bystander"
)
[ -n "$foreign_id" ] && rows+=("a cluster folder of another user's|$foreign_tmp|")
n=0
for row in "${rows[@]}"; do
  IFS='|' read -r what pgdir pid <<<"$row"
  n=$((n + 1))
  planted "$work/planted$n" "$pgdir" "$pid"
  out="$("$script" stop "$work/planted$n" 2>&1)" && fail "stop accepted $what"
  intact "$victim" || fail "stop with $what removed the user's files"
  kill -0 "$bystander" 2>/dev/null || fail "stop with $what signalled another process"
  grep -q "left alone\|no process was signalled" <<<"$out" || fail "stop with $what gave no reason: $out"
done
[ -d "$foreign_tmp" ] || fail "stop removed a cluster folder of another user's"

# A planted link for one of its files is removed, its target kept.
mkdir -p "$work/links" && echo made >"$work/links/.places-server"
ln -s "$victim/notes.txt" "$work/links/env"
ln -s "$victim/env" "$work/links/pgdir"
"$script" stop "$work/links" >/dev/null 2>&1 || fail "stop refused its own folder with links in it"
intact "$victim" || fail "stop followed a link in its folder"

# A folder that is a link, or another user's, is refused by both commands.
ln -s "$victim" "$work/linked"
for cmd in stop start; do
  "$script" "$cmd" "$work/linked" >/dev/null 2>&1 && fail "$cmd accepted a folder that is a link"
  intact "$victim" || fail "$cmd through a link touched the user's folder"
done
if [ -n "$foreign_id" ]; then
  mkdir -p "$work/theirs" && echo made >"$work/theirs/.places-server" && echo x >"$work/theirs/env"
  chown -R nobody "$work/theirs"
  for cmd in stop start; do
    out="$("$script" "$cmd" "$work/theirs" 2>&1)" && fail "$cmd accepted a folder of another user's"
    [ -f "$work/theirs/env" ] || fail "$cmd removed a file in a folder of another user's"
    grep -q "another user" <<<"$out" || fail "$cmd gave no reason for another user's folder: $out"
  done
fi

# `seed` never runs what DIR/env holds: a planted env (code on a line, a link, another user's, in
# a folder start did not make) is refused with a reason, and nothing in it runs.
ran="$work/seed-ran"
seed_row() {  # WHAT DIR
  out="$("$script" seed "$2" 2>&1)" && fail "seed accepted $1"
  [ -e "$ran" ] && fail "seed ran the code of $1"
  grep -q "not read\|not used" <<<"$out" || fail "seed gave no reason for $1: $out"
  rm -f "$ran"
}
mkdir -p "$work/seed-code" && echo made >"$work/seed-code/.places-server"
printf 'export UMBRASCOPE_BACKEND_SERVER=http://127.0.0.1:1/parse; touch %s\n' "$ran" >"$work/seed-code/env"
seed_row "an env with code on a line" "$work/seed-code"
mkdir -p "$work/seed-sub" && echo made >"$work/seed-sub/.places-server"
printf 'export PLACES_MASTER_KEY=$(touch %s)\n' "$ran" >"$work/seed-sub/env"
seed_row "an env with a command substitution" "$work/seed-sub"
mkdir -p "$work/seed-unmarked"
printf 'touch %s\n' "$ran" >"$work/seed-unmarked/env"
seed_row "an env in a folder start did not make" "$work/seed-unmarked"
mkdir -p "$work/seed-link" && echo made >"$work/seed-link/.places-server"
printf 'touch %s\n' "$ran" >"$work/seed-target" && ln -s "$work/seed-target" "$work/seed-link/env"
seed_row "an env that is a link" "$work/seed-link"
if [ -n "$foreign_id" ]; then
  mkdir -p "$work/seed-theirs" && echo made >"$work/seed-theirs/.places-server"
  printf 'touch %s\n' "$ran" >"$work/seed-theirs/env" && chown -R nobody "$work/seed-theirs"
  seed_row "an env of another user's" "$work/seed-theirs"
fi

# `start` replaces no file in DIR once it has checked it: a link planted there since (here by a
# stand-in for mktemp) fails the start, and the file it leads to is kept. A folder others may
# write in is refused by both commands.
if [ -x "$(dirname "$script")/../tools/node/node_modules/parse-server/bin/parse-server" ]; then
  mkdir -p "$work/shim" "$work/raced"
  real_mktemp="$(command -v mktemp)"
  cat >"$work/shim/mktemp" <<SHIM
#!/bin/sh
ln -s "$victim/notes.txt" "$work/raced/pgdir" 2>/dev/null
made="\$("$real_mktemp" "\$@")" && echo "\$made" >"$work/shim-made" && echo "\$made"
SHIM
  chmod +x "$work/shim/mktemp"
  PATH="$work/shim:$PATH" "$script" start "$work/raced" >/dev/null 2>&1 && fail "start wrote through a planted link"
  intact "$victim" || fail "start wrote through a link planted in its folder"
  [ -s "$work/shim-made" ] && rm -rf -- "$(cat "$work/shim-made")"
fi
mkdir -p "$work/open" && chmod 777 "$work/open"
for cmd in start stop; do
  out="$("$script" "$cmd" "$work/open" 2>&1)" && fail "$cmd accepted a folder others may write in"
  grep -q "may be written by other users" <<<"$out" || fail "$cmd gave no reason for a folder open to others: $out"
  [ -z "$(ls -A "$work/open")" ] || fail "$cmd wrote in a folder open to others: $(ls -A "$work/open")"
done

# A DIR below a folder another user could change (one they own, one open to all that is not
# sticky, another user's folder in a sticky one, a link of root's leading to another user's
# folder) is refused by `start`, naming that folder, and nothing is made or written under it.
parent_row() {  # WHAT DIR PART MESSAGE
  out="$("$script" start "$2" 2>&1)" && fail "start accepted a DIR $1"
  grep -qF -- "$3 $4" <<<"$out" || fail "start gave no reason naming $3 for a DIR $1: $out"
  [ -z "$(find "$3" -mindepth 1 -not -path "$3/theirs")" ] || fail "start wrote for a DIR $1: $(find "$3" -mindepth 1)"
}
mkdir -m 777 "$work/opened"
parent_row "under a folder others may write in" "$work/opened/new/places" "$work/opened" "may be written by other users"
if [ -n "$foreign_id" ]; then
  mkdir -p "$work/nobodys" && chown nobody "$work/nobodys"
  parent_row "under a folder of another user's" "$work/nobodys/new/places" "$work/nobodys" "belongs to another user"
  mkdir -m 1777 "$work/sticky" && mkdir "$work/sticky/theirs" && chown nobody "$work/sticky/theirs"
  parent_row "in another user's folder in a sticky one" "$work/sticky/theirs/places" "$work/sticky/theirs" \
    "belongs to another user"
  ln -s "$work/nobodys" "$work/to-nobodys"
  parent_row "through a link to a folder of another user's" "$work/to-nobodys/places" "$work/nobodys" \
    "belongs to another user"
fi

# A start that fails once PostgreSQL runs (PostGIS cannot be added; seeding fails) stops what it
# started: no PostgreSQL of its cluster and no Parse Server stay, nor the cluster's folder or DIR.
# A stand-in for the program of the step fails it; one for mktemp tells the cluster's folder.
if [ -x "$(dirname "$script")/../tools/node/node_modules/parse-server/bin/parse-server" ]; then
  real_mktemp="$(command -v mktemp)"
  for row in "PostGIS|psql|CREATE EXTENSION postgis" "seeding|node|seed-places.mjs"; do
    IFS='|' read -r what program step <<<"$row"
    shim="$work/fail-$program"
    mkdir -p "$shim/bin"
    cat >"$shim/bin/$program" <<SHIM
#!/bin/sh
case "\$*" in *parse-server/bin/parse-server*) echo \$\$ >"$shim/parse-pid" ;; esac
case "\$*" in *"$step"*) exit 1 ;; esac
exec "$(command -v "$program")" "\$@"
SHIM
    cat >"$shim/bin/mktemp" <<SHIM
#!/bin/sh
made="\$("$real_mktemp" "\$@")" && echo "\$made" >>"$shim/made" && echo "\$made"
SHIM
    chmod +x "$shim/bin/$program" "$shim/bin/mktemp"
    PATH="$shim/bin:$PATH" "$script" start "$work/failed-$program/places" >/dev/null 2>&1 &&
      fail "start succeeded though $what failed"
    pgdir="$(grep -m1 umbra-places-pg "$shim/made" 2>/dev/null)"
    [ -n "$pgdir" ] || fail "start made no cluster before $what failed"
    if [ -n "$pgdir" ]; then
      for f in /proc/[0-9]*/cmdline; do
        if { tr '\0' ' ' <"$f"; } 2>/dev/null | grep -qF -- "$pgdir/data"; then
          fail "PostgreSQL still runs after $what failed: $(tr '\0' ' ' <"$f")"
          f="${f#/proc/}" && kill "${f%/cmdline}" 2>/dev/null
        fi
      done
      [ -e "$pgdir" ] && fail "the cluster's folder $pgdir stays after $what failed" && rm -rf -- "$pgdir"
    fi
    parse_pid="$(cat "$shim/parse-pid" 2>/dev/null)"
    if [ -n "$parse_pid" ] && kill -0 "$parse_pid" 2>/dev/null; then
      fail "the Parse Server still runs after $what failed"
      kill -- "-$parse_pid" 2>/dev/null
    fi
    [ -e "$work/failed-$program" ] && fail "start left what it made after $what failed: $(find "$work/failed-$program")"
  done
fi

# A marker written by hand names no more folders to remove than it should: only empty ones
# above, and never a folder holding anything.
mkdir -p "$work/up/a/b" && echo "made 3" >"$work/up/a/b/.places-server" && echo x >"$work/up/keep"
"$script" stop "$work/up/a/b" >/dev/null 2>&1
[ -e "$work/up/a" ] && fail "stop kept an empty folder that start made"
[ -f "$work/up/keep" ] || fail "stop removed a folder holding a file of the user's"

# The database of a real start takes its starter only: another local user (nobody, tried when
# root runs this) connects neither over TCP nor on the socket, with or without a password, while
# the starter does with the password of DIR/pgpass. The password shows on no command line.
database_rows() {  # DIR
  local pgpass="$1/pgpass" pgdir port password="" row who how pass expect
  pgdir="$(cat "$1/pgdir")"
  port="$(sed -n 4p "$pgdir/data/postmaster.pid")"
  if [ -f "$pgpass" ] && [ "$(stat -c %a "$pgpass")" = 600 ]; then
    IFS=: read -r _ _ _ _ password <"$pgpass"
  else
    fail "no password file of the starter's alone: $(ls -l "$pgpass" 2>&1)"
  fi
  [ "${#password}" -ge 32 ] || fail "the database's password is short: ${#password} characters"
  for f in /proc/[0-9]*/cmdline; do
    if [ -n "$password" ] && { tr '\0' ' ' <"$f"; } 2>/dev/null | grep -qF -- "$password"; then
      fail "the database's password is on a command line: $f"
    fi
  done
  local rows=("the starter|TCP|its password file|yes" "the starter|the socket|its password file|yes")
  if [ "$(id -u)" -eq 0 ] && id nobody >/dev/null 2>&1 && command -v setpriv >/dev/null; then
    rows+=("nobody|TCP|no password|no" "nobody|the socket|no password|no"
      "nobody|TCP|a guessed password|no" "nobody|the socket|a guessed password|no")
  fi
  for row in "${rows[@]}"; do
    IFS='|' read -r who how pass expect <<<"$row"
    local host=127.0.0.1 as=() secret=()
    [ "$how" = "the socket" ] && host="$pgdir"
    [ "$who" = nobody ] && as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    case "$pass" in
      "its password file") secret=(PGPASSFILE="$pgpass") ;;
      "a guessed password") secret=(PGPASSWORD=postgres) ;;
    esac
    if (cd / && "${as[@]}" env -i PATH="$PATH" "${secret[@]}" psql -w -h "$host" -p "$port" -U postgres -d places \
      -tAc "SELECT 1" >/dev/null 2>&1); then
      [ "$expect" = yes ] || fail "$who connected to the database over $how with $pass"
    else
      [ "$expect" = no ] || fail "$who could not connect to the database over $how with $pass"
    fi
  done
}

# A real start in folders it has to make, then stop: everything it made goes, nothing more.
if [ -x "$(dirname "$script")/../tools/node/node_modules/parse-server/bin/parse-server" ]; then
  mkdir -p "$work/real"
  if "$script" start "$work/real/new/a/b" >/dev/null 2>&1; then
    database_rows "$work/real/new/a/b"
    pgdir="$(cat "$work/real/new/a/b/pgdir")"
    pid="$(cat "$work/real/new/a/b/parse.pid")"
    "$script" stop "$work/real/new/a/b" >/dev/null 2>&1 || fail "stop failed after a real start"
    [ -e "$work/real/new" ] && fail "stop left folders that start made: $(find "$work/real")"
    [ -d "$work/real" ] || fail "stop removed a folder start did not make"
    [ -e "$pgdir" ] && fail "stop left the cluster folder $pgdir"
    kill -0 "$pid" 2>/dev/null && fail "stop left the Parse Server running"
  else
    fail "start failed in new folders"
  fi
fi

[ "$failures" -eq 0 ] && echo "places-server keeps the user's files"
exit $((failures > 0))
