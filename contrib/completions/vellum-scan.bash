# SPDX-License-Identifier: MIT
# bash completion for vellum-scan
_vellum_scan() {
  local cur prev prefix=
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  # "--option=value": with '=' among COMP_WORDBREAKS (the default) bash
  # splits it into "--option", "=" and the value; without, it is one word.
  if [[ $cur == = ]]; then
    cur=
  elif [[ $prev == = && $COMP_CWORD -ge 2 ]]; then
    prev=${COMP_WORDS[COMP_CWORD-2]}
  elif [[ $cur == --*=* ]]; then
    prev=${cur%%=*}
    prefix=$prev=
    cur=${cur#*=}
  fi
  case $prev in
    -j|--threads) COMPREPLY=($(compgen -P "$prefix" -W "$(seq 1 "$(nproc 2>/dev/null || echo 8)")" -- "$cur")); return ;;
    --sort) COMPREPLY=($(compgen -P "$prefix" -W "path" -- "$cur")); return ;;
    --format) COMPREPLY=($(compgen -P "$prefix" -W "table tsv csv json-lines html sarif cyclonedx" -- "$cur")); return ;;
    --group-by) COMPREPLY=($(compgen -P "$prefix" -W "path package owner" -- "$cur")); return ;;
    --exclude|--save-to|--merge|--baseline) compopt -o filenames; COMPREPLY=($(compgen -P "$prefix" -d -- "$cur")); return ;;
    --exclude-from|--files-from|--cert|--compare) compopt -o filenames; COMPREPLY=($(compgen -P "$prefix" -f -- "$cur")); return ;;
    --exclude-glob) return ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "-l --files-with-matches -0 --null -q --quiet --no-summary --sort --json --json-lines
      --show-unreadable -j --threads -x --one-file-system --local -z --archives --nice --keep-cache --exclude --exclude-glob
      --exclude-from --files-from --save --save-to --merge --format --group-by --baseline --compare --cert --only-added --list-certificates -h --help --version" -- "$cur"))
    return
  fi
  compopt -o filenames
  COMPREPLY=($(compgen -d -- "$cur"))
}
complete -F _vellum_scan vellum-scan
