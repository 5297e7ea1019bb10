#!/usr/bin/env bash
# Tests scripts/check-manpage.sh against made-up programs and manual pages:
# each case gives a --help text, a manual page and the checker's arguments,
# and says how the checker must end and what it must say.
set -uo pipefail
checker="$(cd "$(dirname "$0")" && pwd)/check-manpage.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

passed=0
failed=0

# check NAME STATUS EXPECTED HELP MAN [CHECKER ARGS...]
# HELP and MAN are printf %b texts. The made-up program prints HELP for
# --help and exits 0, or with the status a first line "exit N" gives.
check() {
  local name=$1 want_status=$2 want_text=$3 help=$4 man=$5
  shift 5
  local dir="$work/$((passed + failed))"
  mkdir -p "$dir"
  local code=0
  printf '%b' "$help" >"$dir/help.txt"
  if head -n 1 "$dir/help.txt" | grep -q '^exit '; then
    code=$(head -n 1 "$dir/help.txt" | cut -d' ' -f2)
  fi
  printf '#!/bin/sh\n[ "$1" = --help ] || exit 9\ncat "%s"\nexit %s\n' "$dir/help.txt" "$code" >"$dir/prog"
  chmod +x "$dir/prog"
  printf '%b' "$man" >"$dir/prog.1"

  local out status=0
  out=$("$checker" "$@" "$dir/prog.1" "$dir/prog" 2>&1) || status=$?
  if [ "$status" -eq "$want_status" ] && { [ -z "$want_text" ] || grep -qF -- "$want_text" <<<"$out"; }; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $name: wanted status $want_status and \"$want_text\", got status $status:"
    sed 's/^/  | /' <<<"$out"
  fi
}

# The help texts in the two layouts the programs have had: hand-written
# lines, and QCommandLineParser's (short forms, <VALUE>, --help-all).
hand='usage: tavrin-capture --port DEVICE --output FILE\n\n  --port DEVICE   the port\n  --output FILE   the picture\n  --help          show this text\n'
qt='Usage: tavrin-capture [options]\n\nOptions:\n  -h, --help             Displays help on commandline options.\n  --help-all             Displays help including Qt specific options.\n  -v, --version          Displays version information.\n  -p, --port <DEVICE>    The port.\n  -o, --output <FILE>    The picture.\n'
# A manual page in the usual roff spelling of options.
man='.TH X 1\n.SH SYNOPSIS\n.B tavrin-capture\n.BI \\-\\-port " DEVICE"\n\\fB\\-\\-output\\fR \\fIFILE\\fR\n.SH OPTIONS\n.TP\n.B \\-\\-help\nShow help.\n'
man_version="$man"'.TP\n.B \\-\\-version\nShow the version.\n'

#     name                                          status  says                                                  --help text  manual page  checker args
check "hand-written help, same options"             0 ""                                                          "$hand"      "$man"
check "Qt's help with --version, man page has it"   0 ""                                                          "$qt"        "$man_version" --ignore --help-all
check "Qt's --help-all not ignored"                 1 "--help-all: in --help, but not in the manual page"        "$qt"        "$man_version"
check "option missing from the man page"            1 "--version: in --help, but not in the manual page"         "$qt"        "$man"         --ignore --help-all
check "option the program does not have"            1 "--version: in the manual page, but not in --help"         "$hand"      "$man_version"
check "both directions named at once"               1 "--stale: in --help"                                       "$hand  --stale N\n" "$man"'\\-\\-silent\n'
check "both directions named at once (other side)"  1 "--silent: in the manual page"                             "$hand  --stale N\n" "$man"'\\-\\-silent\n'
check "no options on either side"                   0 ""                                                          'usage: tavrin [PORT]\n' '.TH X 1\n.SH SYNOPSIS\n.B tavrin\n.RI [ PORT ]\n'
check "dashes inside words and alone are no options" 0 ""                                                         "$hand"'a--b c---d -- ---\n--Upper\n' "$man"'x\\-\\-y \\-\\- \\-\\-\\-\n'
check "a man page comment names nothing"            0 ""                                                          "$hand"      "$man"'.\\" \\-\\-secret is not ready\n'"'"'\\" \\-\\-secret either\n'
check "roff escapes: \\(hy, \\f[B], \\&, \\%"       0 ""                                                          "$hand"'  --stop-after N\n' "$man"'\\f[B]\\-\\-stop\\(hyafter\\f[]\n\\&\\%\\-\\-help\n'
check "trailing dash of a broken word"              0 ""                                                          "$hand"'  --pause-\nms\n' "$man"'\\-\\-pause\n'
check "the window's Qt options ignored"             0 ""                                                          "$hand"'  --platform <name>\n  --style <style>\n' "$man"'\\-\\-qwindowtitle\n' --ignore --platform --ignore --style --ignore --qwindowtitle
check "pending option still missing from --help"    0 "still waiting for --version"                               "$hand"      "$man_version" --pending --version
check "pending option now in --help"                1 "--version: --help shows it now, so it is no longer pending" "$qt"      "$man_version" --ignore --help-all --pending --version
check "pending option not in the man page"          1 "--version: pending, but the manual page does not document it" "$hand"  "$man"         --pending --version
check "--help fails"                                1 "exited with status 3"                                      'exit 3\nno such option\n' "$man"
check "--help output shown when it fails"           1 "no such option"                                            'exit 3\nno such option\n' "$man"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
