#!/usr/bin/env bash
# The documents' example sessions, run for real: each command shown after
# "$ " is run, with the built program as `slova`, in a fresh folder holding a
# copy of examples/, and what it prints must be exactly the lines shown under
# it. The sessions are the manual page's EXAMPLE blocks (.nf to .fi, groff's
# \-, \e and \(aq unescaped) and the README's ```console blocks. A terminal
# shows CR LF as a line end, so the CRs of what is printed are dropped.
#   transcripts.sh SLOVA DOCUMENT EXAMPLES
set -euo pipefail
slova=$(realpath "$1")
doc=$2
examples=$(realpath "$3")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
ln -s "$slova" "$work/bin/slova"
export PATH="$work/bin:$PATH" LC_ALL=C

# Each session into a file of its own: session.1, session.2, ...
case $doc in
  *.1) sed -n '/^\.SH EXAMPLE/,/^\.SH /p' "$doc" |
         sed -e 's/\\-/-/g' -e "s/\\\\(aq/'/g" -e 's/\\e/\\/g' |
         awk -v out="$work/session." '/^\.nf$/ { n++; on = 1; next } /^\.fi$/ { on = 0 } on { print > (out n) }' ;;
  *.md) awk -v out="$work/session." '/^```console$/ { n++; on = 1; next } /^```$/ { on = 0 } on { print > (out n) }' "$doc" ;;
  *) echo "not a manual page or Markdown: $doc" >&2; exit 1 ;;
esac
sessions=("$work"/session.*)
[ -e "${sessions[0]}" ] || { echo "no example session in $doc" >&2; exit 1; }

failed=0
for session in "${sessions[@]}"; do
  dir=$work/run${session##*.}
  mkdir "$dir"
  cp -r "$examples" "$dir/examples"
  real=$session.real
  (
    cd "$dir"
    set +eu +o pipefail
    while IFS= read -r line; do
      [[ $line == '$ '* ]] || continue
      printf '%s\n' "$line"
      eval "${line#\$ }" > "$work/printed" 2>&1 < /dev/null
      tr -d '\r' < "$work/printed"
    done < "$session"
  ) > "$real"
  diff -u "$session" "$real" || failed=1
done
[ "$failed" = 0 ] || exit 1
echo "${#sessions[@]} example sessions of $(basename "$doc") are the program's real output"
