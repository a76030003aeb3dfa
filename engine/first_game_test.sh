#!/usr/bin/env bash
# first_game_test.sh ENGINE SCENE_WRITER IMAGE_COMPARE SOURCE_DIR WORK_DIR
#
# Follows docs/first_game.md as a reader would, so that the tutorial cannot
# drift from what the engine does:
#   1. writes every file the page gives (a fenced block right after a
#      paragraph that names `mygame/<path>` and ends in ":"; a later block of
#      the same path replaces an earlier one) into WORK_DIR/mygame, and fails
#      unless they are exactly the files of docs/first_game/;
#   2. runs the page's ```sh blocks (mkdir, cp and demo_scene_writer only),
#      with build/release/, mygame/ and demo/ taken as this build's tool,
#      the work folder and the checkout's demo;
#   3. runs the engine on the folder, headless, and fails unless it exits
#      with 0, prints exactly the page's ```text block after "It prints:",
#      and its last frame is engine/first_game_last_frame.tga within the
#      tolerance the demo's test allows (another Mesa or processor rounds
#      edges a little apart).
set -euo pipefail
engine=$(realpath "$1")
writer=$(realpath "$2")
compare=$(realpath "$3")
top=$(realpath "$4")
work=$(realpath -m "$5")
page=$top/docs/first_game.md
finished=$top/docs/first_game

rm -rf "$work"
mkdir -p "$work/mygame" "$work/instance"
game=$work/mygame
block=$work/block
expected=$work/expected.txt
commands=()
written=()

fail() {
    echo "first_game: $*" >&2
    exit 1
}

# The page, block by block.
file_label='`mygame/([^`]+)`.*:$'
label=""
ended=0
state=""
file=""
while IFS= read -r line || [[ -n $line ]]; do
    if [[ -z $state ]]; then
        if [[ $line == '```'* ]]; then
            language=${line#'```'}
            if [[ ( -z $language || $language == xml ) && $label =~ $file_label ]]; then
                file=${BASH_REMATCH[1]}
                state=file
                : >"$block"
            elif [[ $language == sh ]]; then
                state=sh
            elif [[ $language == text && $label == *"It prints:" ]]; then
                state=prints
                : >"$expected"
            else
                state=other
            fi
        elif [[ -z $line ]]; then
            ended=1
        else
            # A new paragraph starts the label again.
            ((ended)) && label=""
            ended=0
            label+="${label:+ }$line"
        fi
        continue
    fi
    if [[ $line == '```' ]]; then
        if [[ $state == file ]]; then
            mkdir -p "$(dirname "$game/$file")"
            cp "$block" "$game/$file"
            written+=("$file")
        fi
        state=""
        label=""
        continue
    fi
    case $state in
        file) printf '%s\n' "$line" >>"$block" ;;
        sh) commands+=("$line") ;;
        prints) printf '%s\n' "$line" >>"$expected" ;;
    esac
done <"$page"
[[ -z $state ]] || fail "a fenced block of $page is not closed"
((${#written[@]})) || fail "$page gives no file"
[[ -s $expected ]] || fail "$page has no \"It prints:\" block"

# The page's files are the finished folder's, and no more.
mapfile -t pages_files < <(printf '%s\n' "${written[@]}" | sort -u)
mapfile -t folders_files < <(cd "$finished" && find . -type f ! -name '.*' | sed 's|^\./||' | sort)
if [[ "${pages_files[*]}" != "${folders_files[*]}" ]]; then
    fail "the page's files (${pages_files[*]}) are not docs/first_game's (${folders_files[*]})"
fi
for file in "${pages_files[@]}"; do
    cmp -s "$game/$file" "$finished/$file" || fail "docs/first_game/$file differs from its block in $page"
done

# The page's commands, from the checkout's root as the page says.
for command in "${commands[@]}"; do
    read -r -a words <<<"$command"
    for i in "${!words[@]}"; do
        case ${words[$i]} in
            build/release/tools/demo_scene_writer) words[$i]=$writer ;;
            mygame/*) words[$i]=$work/${words[$i]} ;;
            demo/*) words[$i]=$top/${words[$i]} ;;
        esac
    done
    case ${words[0]} in
        mkdir | cp | "$writer") ;;
        *) fail "the page runs a command this test does not know: $command" ;;
    esac
    "${words[@]}" >/dev/null || fail "the page's command failed: $command"
done

# The game, headless, in an instance folder of its own.
frame=$work/last_frame.tga
cd "$work"
status=0
output=$(TORVAN_INSTANCE_DIR=$work/instance TORVAN_LAST_FRAME=$frame "$engine" -u -d mygame 2>"$work/stderr") ||
    status=$?
cat "$work/stderr" >&2
printf '%s\n' "$output"
((status == 0)) || fail "torvan ended with $status"
[[ $output == "$(<"$expected")" ]] || fail "torvan printed other lines than the page says"
[[ -f $frame ]] || fail "torvan drew no last frame"
"$compare" "$frame" "$top/engine/first_game_last_frame.tga" 12 4800 ||
    fail "the last frame $frame is not the picture engine/first_game_last_frame.tga"
