# bash completion for vorel, the command line of Vorel Manager.
# Installed as /usr/share/bash-completion/completions/vorel.

_vorel() {
  local cur prev words cword split
  _init_completion -s || return

  # The subcommand is the first word after "vorel" that is not an option.
  local sub="" i
  for ((i = 1; i < cword; i++)); do
    case ${words[i]} in
      encode | decode | info | cat)
        sub=${words[i]}
        break
        ;;
    esac
  done

  case $prev in
    -o | --output)
      _filedir -d
      return
      ;;
    --files-from)
      _filedir
      return
      ;;
    --rule)
      COMPREPLY=($(compgen -W 'exact a b c' -- "$cur"))
      return
      ;;
    --part-type)
      COMPREPLY=($(compgen -W 'png bmp jxl' -- "$cur"))
      return
      ;;
    --type)
      COMPREPLY=($(compgen -W 'recorded png bmp jpg' -- "$cur"))
      return
      ;;
    --on-duplicate)
      COMPREPLY=($(compgen -W 'rename skip overwrite stop' -- "$cur"))
      return
      ;;
    --progress)
      COMPREPLY=($(compgen -W 'bar raw none' -- "$cur"))
      return
      ;;
    --tolerance | --cut | --memory | --threads | --effort | --only)
      # A number: nothing to offer.
      return
      ;;
  esac
  $split && return

  local options
  case $sub in
    encode)
      options='--rule --tolerance --cut --no-cut --part-type --effort --optimize --shared-parts --drop-alpha -r --recursive
        --archive --verify
        --progress -q --quiet -v --verbose --json --files-from --null --memory --threads
        -o --output -h --help'
      ;;
    decode)
      options='--type --on-duplicate --only --progress -q --quiet --json --memory --threads
        -o --output -h --help'
      ;;
    info)
      options='--json --tree --dot --names -h --help'
      ;;
    cat)
      options='--type -h --help'
      ;;
    *)
      if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '-h --help --version' -- "$cur"))
      else
        COMPREPLY=($(compgen -W 'encode decode info cat' -- "$cur"))
      fi
      return
      ;;
  esac

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
    return
  fi

  case $sub in
    encode) _filedir '@(png|bmp|jpg|jpeg|jxl|webp)' ;;
    decode | info | cat) _filedir '@(vrldef|vorel|zip)' ;;
  esac
} && complete -F _vorel vorel
