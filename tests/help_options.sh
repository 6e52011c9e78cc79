#!/usr/bin/env bash
# Lists what `vorel --help` and each subcommand's --help offer, one line each:
#   SUBCOMMAND<TAB>OPTION<TAB>VALUES
# SUBCOMMAND is "-" for the top level; VALUES are the option's allowed values
# separated by spaces (from CLI11's "TEXT:{a,b}"), empty when it takes any.
# The lines "-<TAB>subcommand<TAB>NAME" list the subcommands.
set -euo pipefail
vorel=$1

# Prints the option lines of one help text under the given subcommand label.
options_of() {
  local label=$1 line names values name
  while IFS= read -r line; do
    [[ $line =~ ^\ \ (-[^ ]+)(\ [A-Z]+:\{([^}]*)\})? ]] || continue
    names=${BASH_REMATCH[1]}
    values=${BASH_REMATCH[3]//,/ }
    IFS=, read -ra parts <<<"$names"
    for name in "${parts[@]}"; do
      printf '%s\t%s\t%s\n' "$label" "$name" "$values"
    done
  done
}

top=$("$vorel" --help)
options_of - <<<"$top"
subcommands=$(sed -n '/^Subcommands:/,/^$/p' <<<"$top" | awk 'NR > 1 && NF { print $1 }')
for sub in $subcommands; do
  printf -- '-\tsubcommand\t%s\n' "$sub"
  options_of "$sub" < <("$vorel" "$sub" --help)
done
