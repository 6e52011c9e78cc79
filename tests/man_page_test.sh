#!/usr/bin/env bash
# Checks the manual pages: groff renders them without a warning, man -l
# renders them, and vorel(1) names every subcommand, option and option value
# that the built `vorel` offers in its --help texts.
set -euo pipefail
vorel=$1
man_dir=$2
here=$(dirname "$0")
export LC_ALL=C.UTF-8
failed=0

for page in "$man_dir"/vorel.1 "$man_dir"/vorel-manager.1; do
  warnings=$(groff -k -t -man -ww -z -Tutf8 "$page" 2>&1)
  if [[ -n $warnings ]]; then
    echo "$page: groff warns:"
    echo "$warnings"
    failed=1
  fi
  if command -v man >/dev/null; then
    if ! MANWIDTH=80 man -l "$page" 2>&1 >/dev/null | { ! grep .; }; then
      echo "$page: man -l reports the lines above"
      failed=1
    fi
    if ! MANWIDTH=80 man -l "$page" | grep -q '^NAME'; then
      echo "$page: man -l renders no NAME section"
      failed=1
    fi
  fi
done

# The page's source with roff's "\-" as plain hyphens.
text=$(sed 's/\\-/-/g' "$man_dir/vorel.1")
mentions() {
  grep -Eq -- "(^|[^-A-Za-z0-9])$1([^-A-Za-z0-9]|\$)" <<<"$text"
}

while IFS=$'\t' read -r sub option values; do
  if [[ $option == subcommand ]]; then
    mentions "$values" || { echo "vorel(1) lacks the subcommand $values"; failed=1; }
    continue
  fi
  mentions "$option" || { echo "vorel(1) lacks the option $option ($sub)"; failed=1; }
  for v in $values; do
    mentions "$v" || { echo "vorel(1) lacks the value $v of $option ($sub)"; failed=1; }
  done
done < <("$here/help_options.sh" "$vorel")

exit $failed
