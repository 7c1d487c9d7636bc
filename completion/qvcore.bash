# Bash completion for the qvcore programs: qvshow, qvunpack, qvpack, qvlook
# and qvsample. Installed once under each program's name.
#
# Field names for -f come from running qvshow on the file given with -i.
# They are data from that file: they are only compared, and put into
# COMPREPLY quoted (printf %q), never evaluated, expanded or passed to
# compgen -W (which expands its words).

# The HDF5 file suffixes offered where a program reads one.
_qvcore_hdf5_pattern='@(h5|H5|hdf|HDF|hdf5|HDF5|he5|HE5|nc|NC|nc4|NC4)'

# Offers the files and directories below the current word that match the
# extglob pattern, or all of them when the pattern is empty.
_qvcore_files() {
  local IFS=$'\n'
  if [[ -n $1 ]]; then
    COMPREPLY=($(compgen -f -X "!*.$1" -- "$cur") $(compgen -d -- "$cur"))
  else
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
  compopt -o filenames 2>/dev/null
}

# Offers the words given after the current word's start, literally.
_qvcore_words() {
  local word
  COMPREPLY=()
  for word in "$@"; do
    [[ $word == "$cur"* ]] && COMPREPLY+=("$word")
  done
}

# The argument of option letter $1 on the command line being completed, as
# typed: the word after it, or the rest of its word (-ifile). A leading ~/
# stands for $HOME/; nothing else of the word is expanded.
_qvcore_argument() {
  local i word found=
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if [[ $word == "-$1" || $word == "/$1" ]]; then
      found=${COMP_WORDS[i + 1]}
    elif [[ $word == [-/]"$1"?* ]]; then
      found=${word:2}
    fi
  done
  [[ $found == "~/"* ]] && found=$HOME/${found:2}
  printf '%s' "$found"
}

# Offers the datasets and attributes of the HDF5 file given with -i, as
# qvshow lists them.
_qvcore_fields() {
  local file line name
  file=$(_qvcore_argument i)
  COMPREPLY=()
  [[ -n $file && -f $file ]] || return
  local qvshow=qvshow
  [[ -x ${COMP_WORDS[0]%/*}/qvshow && ${COMP_WORDS[0]} == */* ]] && qvshow=${COMP_WORDS[0]%/*}/qvshow
  while IFS= read -r line; do
    case $line in
      *" is a dataset") name=${line% is a dataset} ;;
      *" is an attribute") name=${line% is an attribute} ;;
      *) continue ;;
    esac
    # The listing pads names to 40 columns.
    name=${name%"${name##*[! ]}"}
    # Quoted for the command line, so that blanks, quotes, $ and the like in
    # a name stay part of it when the line is run.
    [[ $name == "$cur"* ]] && printf -v name '%q' "$name" && COMPREPLY+=("$name")
  done < <(timeout 10 "$qvshow" -- "$file" 2>/dev/null)
  compopt -o nospace 2>/dev/null
}

# Completes the options of a program whose letters are given, with the
# long words every option-taking program knows.
_qvcore_options() {
  local letter words=(--help --version)
  for letter in "$@"; do words+=("-$letter"); done
  _qvcore_words "${words[@]}"
}

_qvshow() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  case $prev in
    -r|-H) _qvcore_files ""; return ;;
    # A group's name comes from the file, which follows it: nothing to offer.
    -u|-I|-g|-W|-P) COMPREPLY=(); return ;;
  esac
  if [[ $cur == -* ]]; then
    _qvcore_options h d v l j g r u I H W P
  else
    _qvcore_files "$_qvcore_hdf5_pattern"
  fi
}

_qvunpack() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  case $prev in
    -i) _qvcore_files "$_qvcore_hdf5_pattern"; return ;;
    -o) _qvcore_files ""; return ;;
    -f) _qvcore_fields; return ;;
    -s|-c) COMPREPLY=(); return ;;
  esac
  _qvcore_options h d v i o f s c
}

_qvpack() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  case $prev in
    -i)
      # The prefix of a pair: its .info file without the suffix.
      local IFS=$'\n' info
      COMPREPLY=()
      for info in $(compgen -f -X '!*.info' -- "$cur"); do COMPREPLY+=("${info%.info}"); done
      COMPREPLY+=($(compgen -d -- "$cur"))
      compopt -o filenames 2>/dev/null
      return ;;
    -o) _qvcore_files "$_qvcore_hdf5_pattern"; return ;;
    -z) _qvcore_words 0 1 2 3 4 5 6 7 8 9; return ;;
    -k) _qvcore_words auto; return ;;
  esac
  _qvcore_options h d v z k s i o
}

_qvlook() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  case $prev in
    -i) _qvcore_files "$_qvcore_hdf5_pattern"; return ;;
    -o) _qvcore_files '@(png|PNG)'; return ;;
    -f) _qvcore_fields; return ;;
    -c) _qvcore_words viridis gray; return ;;
    -w|-n|-p|-r) COMPREPLY=(); return ;;
  esac
  _qvcore_options h d v c w n p r i f o
}

_qvsample() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  COMPREPLY=()
  ((COMP_CWORD == 1)) && _qvcore_words write read -h --help -v --version
}

shopt -s extglob
complete -F _qvshow qvshow
complete -F _qvunpack qvunpack
complete -F _qvpack qvpack
complete -F _qvlook qvlook
complete -F _qvsample qvsample
