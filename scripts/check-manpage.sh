#!/usr/bin/env bash
# Checks that a manual page names exactly the long options that its program's
# --help names, so that neither can change without the other.
#
#   scripts/check-manpage.sh [--ignore OPT]... [--pending OPT]... MANPAGE PROGRAM [ARG...]
#
# Runs "PROGRAM [ARG...] --help", takes every long option token
# (--[a-z][a-z0-9-]*) from its output and from the roff source MANPAGE, and
# fails, naming each difference, unless the two sets are equal. Only the set
# counts: layout, order, short forms and value names may change freely.
#
#   --ignore OPT   an option the toolkit adds by itself (Qt's --help-all and
#                  the window's generic options); left out on both sides
#   --pending OPT  an option the manual page already documents but the
#                  program does not show yet; tolerated only while it is
#                  missing from --help, and an error once it is there, so the
#                  allowance is dropped as soon as it is no longer needed
set -euo pipefail

me=check-manpage
usage() {
  echo "usage: $0 [--ignore OPT]... [--pending OPT]... MANPAGE PROGRAM [ARG...]" >&2
  exit 2
}

ignore=()
pending=()
while [ $# -gt 0 ]; do
  case $1 in
    --ignore) [ $# -ge 2 ] || usage; ignore+=("$2"); shift 2 ;;
    --pending) [ $# -ge 2 ] || usage; pending+=("$2"); shift 2 ;;
    --) shift; break ;;
    -*) usage ;;
    *) break ;;
  esac
done
[ $# -ge 2 ] || usage
manpage=$1
shift
program=("$@")

# Long option tokens, one a line, sorted and unique. A token must not follow
# a letter, a digit or another dash, so "a--b" and "---" name nothing; a
# trailing dash (a word broken at the line's end) is not part of the name.
long_options() {
  { grep -oE '(^|[^A-Za-z0-9-])--[a-z][a-z0-9-]*' || true; } |
    sed -E 's/^[^-]//; s/-+$//' |
    LC_ALL=C sort -u
}

# The manual page's text as a reader sees the options: comment lines go,
# "\-" and "\(hy" become "-", and font changes and zero-width escapes vanish.
man_text() {
  sed -E \
    -e '/^[.'"'"'][[:space:]]*\\"/d' \
    -e 's/\\\(hy/-/g; s/\\-/-/g' \
    -e 's/\\f(\[[^]]*\]|\(..|.)//g' \
    -e 's/\\[&%:]//g' \
    "$1"
}

[ -r "$manpage" ] || { echo "$me: cannot read $manpage" >&2; exit 1; }

# The help must come out without a display and without a window: Qt's
# offscreen platform serves if the program starts a GUI application first.
# Under AddressSanitizer, leaks at exit are the tests' business, not this
# check's, so they do not turn a good --help into a failure. A program that
# hangs instead of answering is stopped.
help_out=$(mktemp)
trap 'rm -f "$help_out"' EXIT
status=0
QT_QPA_PLATFORM=offscreen \
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
  timeout 60 "${program[@]}" --help >"$help_out" 2>&1 </dev/null || status=$?
if [ "$status" -ne 0 ]; then
  echo "$me: \"${program[*]} --help\" exited with status $status:" >&2
  sed 's/^/  /' "$help_out" >&2
  exit 1
fi

drop() {  # the lines of stdin that are not among the arguments
  if [ $# -eq 0 ]; then cat; else grep -vxF -f <(printf '%s\n' "$@") || true; fi
}

help_opts=$(long_options <"$help_out" | drop "${ignore[@]}")
man_opts=$(man_text "$manpage" | long_options | drop "${ignore[@]}")

problems=()
in_list() { printf '%s\n' "${@:2}" | grep -qxF -- "$1"; }
while read -r opt; do
  [ -n "$opt" ] || continue
  problems+=("$opt: in --help, but not in the manual page")
done < <(LC_ALL=C comm -23 <(echo "$help_opts") <(echo "$man_opts"))
while read -r opt; do
  [ -n "$opt" ] || continue
  [ ${#pending[@]} -gt 0 ] && in_list "$opt" "${pending[@]}" && continue
  problems+=("$opt: in the manual page, but not in --help")
done < <(LC_ALL=C comm -13 <(echo "$help_opts") <(echo "$man_opts"))
for opt in "${pending[@]}"; do
  if grep -qxF -- "$opt" <<<"$help_opts"; then
    problems+=("$opt: --help shows it now, so it is no longer pending: drop it from the pending options (TAVRIN_PENDING_* in cmake/Install.cmake)")
  elif ! grep -qxF -- "$opt" <<<"$man_opts"; then
    problems+=("$opt: pending, but the manual page does not document it")
  fi
done

if [ ${#problems[@]} -gt 0 ]; then
  echo "$me: $manpage and \"${program[*]} --help\" name different options:" >&2
  printf '  %s\n' "${problems[@]}" >&2
  exit 1
fi
if [ ${#pending[@]} -gt 0 ]; then
  echo "$me: $(basename "$manpage"): still waiting for ${pending[*]} in --help"
fi
