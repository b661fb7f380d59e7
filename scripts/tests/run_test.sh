#!/usr/bin/env bash
# scripts/run.sh in a fresh clone of the repository configures the bar alone: its build tree
# (build-run) would make xcenter, its libraries, modules and plug-in, and no test, benchmark or
# fuzzer. The clone holds what is committed. On a machine that has no package at all, run.sh asks
# apt-get for what the bar needs (common.sh's MV_BUILD_PACKAGES) and for nothing of the tests.
set -euo pipefail
src=$1
top=$(mktemp -d "${TMPDIR:-/tmp}/xc-run-XXXXXX")
keep() { [ -n "${XCENTER_TEST_KEEP:-}" ] || [ "${failed:-0}" = 1 ]; }
trap 'if keep; then echo "kept for a look: $top"; else rm -rf "$top"; fi' EXIT
fail() { failed=1; echo "$*"; exit 1; }

if ! git -C "$src" rev-parse --git-dir > /dev/null 2>&1; then
  echo "not a git checkout: $src"
  exit 77
fi
git clone -q "$src" "$top/clone"
(cd "$top/clone" && MV_CONFIGURE_ONLY=1 scripts/run.sh) > "$top/configure.log" 2>&1 ||
  fail "run.sh's configure failed: $(tail -5 "$top/configure.log")"
[ -f "$top/clone/build-run/build.ninja" ] || fail "no build tree in build-run"
[ ! -e "$top/clone/build" ] || fail "run.sh made the full build tree"

# What the build makes: the outputs of its link steps.
made=$(ninja -C "$top/clone/build-run" -t targets all | grep -E '_LINKER__' | cut -d: -f1 | sort -u)
for want in bin/xcenter plugins/kestram.so lib/libpm.so; do
  grep -qx "$want" <<< "$made" || fail "the run build does not make $want; it makes: $made"
done
unwanted=$(grep -Ei 'test|bench|fuzz' <<< "$made" || true)
[ -z "$unwanted" ] || fail "the run build makes: $unwanted"
echo "the run build makes $(wc -l <<< "$made") files, none a test"

# A machine with nothing installed, as dpkg-query and apt-get of its own tell run.sh; what it asks
# apt-get to install is written down, and the configure goes on with this machine's packages.
mkdir "$top/bin"
cat > "$top/bin/dpkg-query" <<'EOF2'
#!/bin/sh
exit 1
EOF2
cat > "$top/bin/apt-get" <<EOF2
#!/bin/sh
echo "\$@" >> "$top/apt.log"
EOF2
printf '#!/bin/sh\nexec "$@"\n' > "$top/bin/sudo"
chmod +x "$top/bin/"*
rm -rf "$top/clone/build-run"
(cd "$top/clone" && PATH=$top/bin:$PATH MV_CONFIGURE_ONLY=1 scripts/run.sh) > "$top/bare.log" 2>&1 ||
  fail "run.sh on a bare machine failed: $(tail -5 "$top/bare.log")"
asked=$(grep '^install ' "$top/apt.log" | tr ' ' '\n' | grep -v '^-' | grep -vx install | sort -u)
read -ra build_list <<< "$(bash -c 'source "$1/scripts/common.sh"; echo "${MV_BUILD_PACKAGES[*]}"' _ "$top/clone")"
read -ra test_list <<< "$(bash -c 'source "$1/scripts/common.sh"; echo "${MV_TEST_PACKAGES[*]}"' _ "$top/clone")"
for p in "${build_list[@]}"; do grep -qx -- "$p" <<< "$asked" || fail "run.sh does not install $p: $asked"; done
for p in "${test_list[@]}"; do ! grep -qx -- "$p" <<< "$asked" || fail "run.sh installs $p, which only the tests need"; done
[ "$(wc -l <<< "$asked")" = "${#build_list[@]}" ] || fail "run.sh installs more than the bar needs: $asked"
grep -qx "update -qq" "$top/apt.log" ||
  fail "run.sh installs without updating the package lists: $(cat "$top/apt.log")"
echo "on a bare machine run.sh installs the ${#build_list[@]} packages the bar needs, none of the tests'"
