# Bash completion for chorixdb: the commands, each command's options, directories, and
# for cat the song addresses L:N of the database in the current directory (its
# partitions in use, then their record numbers, as chorixdb list gives them).

_chorixdb() {
  # The line up to the cursor, split at blanks only: an address keeps its ':', whatever
  # COMP_WORDBREAKS says.
  local line
  if [[ -v COMP_LINE ]]; then
    line=${COMP_LINE:0:COMP_POINT}
  else
    line="${COMP_WORDS[*]:0:COMP_CWORD+1}"
  fi
  local -a words
  read -ra words <<<"$line"
  local cur=""
  [[ $line == *[[:space:]] || -z $line ]] || { cur=${words[-1]}; unset 'words[-1]'; }
  COMPREPLY=()

  if ((${#words[@]} <= 1)); then
    mapfile -t COMPREPLY < <(compgen -W "cat check compare export list --help --version" -- "$cur")
    return
  fi
  local command=${words[1]} options
  case $command in
    check) options="--help --json --quiet" ;;
    list) options="--albums --groups --help --json --quiet --sizes" ;;
    cat) options="--help --quiet --raw" ;;
    export) options="--format --help --quiet" ;;
    compare) options="--help --quiet --texts-only" ;;
    *) return ;;
  esac
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    return
  fi
  if [[ $command == export && ${words[-1]} == --format ]]; then
    mapfile -t COMPREPLY < <(compgen -W "chordpro openlyrics text" -- "$cur")
    return
  fi
  local word operands=0
  for word in "${words[@]:2}"; do [[ $word == -* ]] || ((operands++)); done
  if [[ $command == cat && $operands -eq 0 ]]; then
    if [[ $cur != *:* ]]; then
      mapfile -t COMPREPLY < <(compgen -W "$(chorixdb list --groups 2>/dev/null | cut -f1 | uniq | sed 's/$/:/')" -- "$cur")
      compopt -o nospace 2>/dev/null
    else
      local letter=${cur%%:*}
      mapfile -t COMPREPLY < <(compgen -W "$(chorixdb list 2>/dev/null |
        awk -F '\t' -v p="${letter^^}" -v typed="$letter" '$1 == p { print typed ":" $2 }')" -- "$cur")
      # Bash replaces only what follows the last ':' when ':' breaks words.
      if [[ $COMP_WORDBREAKS == *:* ]]; then
        local before=${cur%"${cur##*:}"}
        COMPREPLY=("${COMPREPLY[@]#"$before"}")
      fi
    fi
    return
  fi
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -d -- "$cur")
}

complete -F _chorixdb chorixdb
