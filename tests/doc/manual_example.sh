#!/usr/bin/env bash
# The manual page's example, run for real: the text its printf makes, counted
# by the built program, must give exactly the standard output and the od -c
# dump that the page shows.
#   manual_example.sh SLOVA MANUAL
set -euo pipefail
slova=$(realpath "$1")
manual=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The example's lines as a reader sees them: groff's \- and \e unescaped.
sed -n '/^\.SH EXAMPLE/,/^\.fi/p' "$manual" | sed -e '1,2d' -e '$d' -e 's/\\-/-/g' -e 's/\\e/\\/g' > "$work/example"
text=$(sed -n "s/^\$ printf '\(.*\)' > text.txt\$/\1/p" "$work/example")
[ -n "$text" ] || { echo "no printf line in the example" >&2; exit 1; }

mkdir "$work/run"
(cd "$work/run" && printf '%s' "$text" > text.txt && "$slova" > stdout)
{
  echo "\$ printf '$text' > text.txt"
  echo "\$ slova"
  tr -d '\r' < "$work/run/stdout"
  echo "\$ od -c text.out"
  od -c "$work/run/text.out"
} > "$work/real"
diff -u "$work/example" "$work/real"
echo "the manual page's example is the program's real output"
