#!/usr/bin/env bash
# Drives the bash completion of vorel as bash would: COMP_WORDS set, the
# completion function called, COMPREPLY read. Checks that it offers every
# subcommand, option and option value the built `vorel` lists in --help,
# directories only after -o, and definition files for decode. The zsh
# completion is checked to parse and to name the same options and values.
set -uo pipefail
vorel=$1
script=$2
zsh_script=$3
here=$(cd "$(dirname "$0")" && pwd)

bash_completion=/usr/share/bash-completion/bash_completion
if [[ ! -r $bash_completion ]]; then
  echo "bash-completion is not installed; skipping"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$here/help_options.sh" "$vorel" >"$work/options" || exit 1
mkdir -p "$work/files/pics" "$work/files/out"
touch "$work/files/a.png" "$work/files/B.PNG" "$work/files/c.txt" "$work/files/_.vrldef"

zsh_failed=0
if command -v zsh >/dev/null && ! zsh -n "$zsh_script"; then
  echo "$zsh_script does not parse"
  zsh_failed=1
fi
while IFS=$'\t' read -r sub option values; do
  [[ $option == subcommand ]] && option=$values
  for word in "$option" $values; do
    if ! grep -qE -- "(^|[^-a-z])$word([^-a-z]|\$)" "$zsh_script"; then
      echo "$zsh_script does not name '$word' ($sub)"
      zsh_failed=1
    fi
  done
done <"$work/options"

bash --norc --noprofile -s -- "$script" "$work/options" "$work/files" <<'TEST'
set -u
. /usr/share/bash-completion/bash_completion
. "$1"
options_file=$2
cd "$3"
failed=0

# complete WORD... : the words of the line, the last one being completed.
complete_line() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _vorel vorel "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort
}

# expect_has "WORDS" ITEM... : the completion of WORDS offers every ITEM.
expect_has() {
  local line=$1 got item
  shift
  read -ra w <<<"$line"
  [[ $line == *" " ]] && w+=("")
  got=$(complete_line "${w[@]}")
  for item in "$@"; do
    if ! grep -qxF -- "$item" <<<"$got"; then
      echo "completing '$line' does not offer '$item'; it offers: $(echo $got)"
      failed=1
    fi
  done
}

# expect_exactly "WORDS" ITEM... : the completion of WORDS offers just the ITEMs.
expect_exactly() {
  local line=$1 got want
  shift
  read -ra w <<<"$line"
  [[ $line == *" " ]] && w+=("")
  got=$(complete_line "${w[@]}")
  want=$(printf '%s\n' "$@" | sort)
  if [[ $got != "$want" ]]; then
    echo "completing '$line' offers: $(echo $got); expected: $(echo $want)"
    failed=1
  fi
}

while IFS=$'\t' read -r sub option values; do
  if [[ $option == subcommand ]]; then
    expect_has "vorel " "$values"
    continue
  fi
  if [[ $sub == - ]]; then
    expect_has "vorel -" "$option"
  else
    expect_has "vorel $sub -" "$option"
    # shellcheck disable=SC2086
    [[ -n $values ]] && expect_exactly "vorel $sub $option " $values
  fi
done <"$options_file"

expect_exactly "vorel encode -o " out pics
expect_exactly "vorel encode --output=" out pics
expect_exactly "vorel encode --rule=" exact a b c
expect_exactly "vorel encode -o out " B.PNG a.png out pics
expect_exactly "vorel decode -o out " _.vrldef out pics
expect_exactly "vorel info " _.vrldef out pics
expect_exactly "vorel encode --threads " 

exit $failed
TEST
bash_status=$?
((bash_status == 0 && zsh_failed == 0))
