#!/usr/bin/env bash
# Builds the position judge of several revisions and prints how each judges
# the hand-written table of ordinary values and positions
# (tests/core/metadata/data/ordinaryvalues.txt) beside the hand's verdict.
#
# Usage: tools/judgecompare/compare.sh [--work] [--judge NAME=SOURCE_TREE]...
#                                      [--differences] [REVISION...]
# The revisions default to HEAD, 297223f and 7414467, each read from a
# worktree of its own (/tmp/judge-<commit>, made once and never written to),
# not from this working tree. --work adds the working tree's judge as a
# column "work", --judge any other source tree (a copy with a rule taken
# out, say). --differences prints only the rows some judge gets wrong.
# The programs are built in $JUDGECOMPARE_DIR (by default /tmp/judgecompare).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(git -C "$here" rev-parse --show-toplevel)
out=${JUDGECOMPARE_DIR:-/tmp/judgecompare}
mkdir -p "$out"

revisions=()
extra=()
flags=()
while (($#)); do
  case $1 in
    --work) extra+=("work=$root") ;;
    --judge) extra+=("$2"); shift ;;
    --differences) flags+=(--differences) ;;
    -*) echo "compare.sh: unknown option $1" >&2; exit 2 ;;
    *) revisions+=("$1") ;;
  esac
  shift
done
((${#revisions[@]})) || revisions=(HEAD 297223f 7414467)

launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi

# Builds judgecli against a source tree into $out/build-<name>; prints its path.
build() {
  local name=$1 source=$2 dir=$out/build-$1
  cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DJUDGE_SOURCE="$source" "${launcher[@]}" >"$dir.log" 2>&1 &&
    cmake --build "$dir" >>"$dir.log" 2>&1 ||
    { echo "compare.sh: building the judge of $source failed; see $dir.log" >&2; return 1; }
  echo "$dir/judgecli"
}

judges=()
for rev in "${revisions[@]}"; do
  commit=$(git -C "$root" rev-parse --verify "$rev^{commit}")
  short=${commit:0:7}
  tree=/tmp/judge-$short
  if [[ ! -e $tree/.git ]]; then
    git -C "$root" worktree add --detach "$tree" "$commit" >/dev/null 2>&1
  fi
  label=$rev
  [[ $rev == "$short" ]] || label="$rev ($short)"
  judges+=(--judge "$label=$(build "$short" "$tree")")
done
for e in "${extra[@]}"; do
  judges+=(--judge "${e%%=*}=$(build "${e%%=*}" "${e#*=}")")
done

python3 "$here/compare.py" --table "$root/tests/core/metadata/data/ordinaryvalues.txt" \
  "${judges[@]}" "${flags[@]}"
