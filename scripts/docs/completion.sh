# shellcheck shell=bash
# Bash completion of the tools, for scripts/check-docs.sh, which sources it
# with its counters and scratch folder.

# ---------------------------------------------------------------- completion
# complete_case EXPECTED WORD...: completes the last WORD of the command line
# WORD... in $scratch/complete and compares the candidates, sorted and
# joined with "|", with EXPECTED.
mkdir -p "$scratch/complete/games"
(cd "$scratch/complete" &&
  touch thor.1 thor.2 'my game.1' x.11 .1 games/sonic.1 md16066A.018 md16066B.018 md16066A.008 \
    sorA.038 notes.txt)
complete_case() {
  local expected=$1 got
  shift
  got=$(cd "$scratch/complete" && bash --norc --noprofile -c '
    for f in "$0"/completion/*; do . "$f"; done
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMPREPLY=()
    "$(complete -p "$1" | sed "s/.*-F \([^ ]*\) .*/\1/")" "$1" "${COMP_WORDS[COMP_CWORD]}"
    printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd "|"' "$root" "$@")
  if [ "$got" = "$expected" ]; then
    pass "completion of '$*'"
  else
    fail "completion of '$*': expected '$expected', got '$got'"
  fi
}
complete_case 'thor' varnok th
complete_case 'games|my game|thor' varnok ''
complete_case '-n|-p' varnok -
complete_case 'thor' varnok -np th
complete_case 'games/sonic' varnok games/
complete_case 'games' varnok -p thor ''
complete_case '' varnok thor out ''
complete_case '' varnok -- -
complete_case 'games|md16066|sor' tildra ''
complete_case 'md16066' tildra -p md
complete_case '-p' tildra -
complete_case 'games' tildra md16066 ''
complete_case 'thor.1|thor.2' oskrim th
complete_case 'games' oskrim thor.1 ga
complete_case '' oskrim thor.1 out ''
complete_case 'convert|diff|disk|info|patch' segacopier ''
complete_case '.1|games|md16066|md16066A.008|md16066A.018|md16066B.018|my game|my game.1|notes.txt|sor|sorA.038|thor|thor.1|thor.2|x.11' segacopier info ''
complete_case 'thor|thor.1|thor.2' segacopier convert th
complete_case '' segacopier info -j ''
complete_case 'thor|thor.1|thor.2' segacopier info --jobs 2 th
complete_case '--jobs' segacopier info --jo
complete_case 'fe|fe-n' segacopier convert --to f
complete_case '--fix-checksum|--force|--from' segacopier convert --f
complete_case '' segacopier convert thor out ''
complete_case 'bin|bin-headered' segacopier patch --base b
complete_case 'thor|thor.1|thor.2' segacopier patch -p x.ips th
complete_case 'thor.1|thor.2' segacopier patch -p thor.
complete_case '' segacopier patch -p x.ips thor out ''
complete_case 'md16066|md16066A.008|md16066A.018|md16066B.018' segacopier diff thor md
complete_case '1.44m|1.66m|720k' segacopier disk --format ''
complete_case '720k' segacopier disk --format 7
complete_case '--force|--format' segacopier disk --f
complete_case '' segacopier disk --label ''
complete_case 'games' segacopier disk --label x ga
complete_case 'thor|thor.1|thor.2' segacopier disk --format 720k out th
complete_case 'md16066|md16066A.008|md16066A.018|md16066B.018' segacopier disk out thor md
