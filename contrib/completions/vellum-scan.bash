# SPDX-License-Identifier: MIT
# bash completion for vellum-scan
_vellum_scan() {
  local cur prev
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  case $prev in
    -j|--threads) COMPREPLY=($(compgen -W "$(seq 1 "$(nproc 2>/dev/null || echo 8)")" -- "$cur")); return ;;
    --sort) COMPREPLY=($(compgen -W "path" -- "$cur")); return ;;
    --exclude|--save-to) compopt -o filenames; COMPREPLY=($(compgen -d -- "$cur")); return ;;
    --exclude-from|--cert) compopt -o filenames; COMPREPLY=($(compgen -f -- "$cur")); return ;;
    --exclude-glob) return ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "-l --files-with-matches -0 --null -q --quiet --no-summary --sort --json --json-lines
      --show-unreadable -j --threads -x --one-file-system -z --archives --nice --keep-cache --exclude --exclude-glob --exclude-from --save --save-to
      --cert --only-added --list-certificates -h --help --version" -- "$cur"))
    return
  fi
  compopt -o filenames
  COMPREPLY=($(compgen -d -- "$cur"))
}
complete -F _vellum_scan vellum-scan
