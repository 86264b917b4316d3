#!/usr/bin/env bash
# tools/check_layers.sh on small generated trees: each case writes a layer
# list and a few sources, and says whether the check must pass and, when it
# must fail, which line of its report names the fault.
#
# usage: tests/layers/check_layers_test.sh CHECK_SCRIPT
set -u
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# A tree with the layer list "top/ middle/ bottom/" (the highest first).
new_tree() {
  local tree=$work/$1
  mkdir -p "$tree/docs" "$tree/top" "$tree/middle" "$tree/bottom" "$tree/build/top"
  cat > "$tree/docs/ARCHITECTURE.md" <<'EOF'
# Map

## Layers

```
top/       the program
middle/    the windows
           (a second line of the same entry)
bottom/    the engine
```

Text after the list, with a/ path that is no layer.

```
other/     a later block is not the list
```
EOF
  echo '#include "middle/m.h"' > "$tree/top/t.cpp"
  printf '#include "bottom/b.h"\n#include <vector>\n#include "m_local.h"\n#include "middle/m.moc"\n' > "$tree/middle/m.cpp"
  echo '#include "bottom/b2.h"' > "$tree/bottom/b.h"
  echo '#include "top/t.h"' > "$tree/build/top/generated.cpp"  # build folders are not sources
  echo "$tree"
}

# expect NAME pass|fail [TEXT the report must contain]
expect() {
  local name=$1 want=$2 text=${3:-} tree=$work/$1 out rc
  out=$("$check" "$tree" 2>&1)
  rc=$?
  if [[ $want == pass && $rc -ne 0 ]]; then
    echo "FAIL $name: expected the check to pass, it said:"$'\n'"$out"
    failures=$((failures + 1))
  elif [[ $want == fail && $rc -ne 1 ]]; then
    echo "FAIL $name: expected exit 1, got $rc:"$'\n'"$out"
    failures=$((failures + 1))
  elif [[ -n $text && $out != *"$text"* ]]; then
    echo "FAIL $name: the report does not contain \"$text\":"$'\n'"$out"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

new_tree downward >/dev/null
expect downward pass "(top middle bottom)"

tree=$(new_tree upward)
printf '// the engine\n#include "bottom/b2.h"\n  #  include "middle/m.h"  // upward\n' > "$tree/bottom/b.cpp"
expect upward fail 'bottom/b.cpp:3 includes "middle/m.h": middle/ lies above bottom/'

tree=$(new_tree two_up)
mkdir -p "$tree/bottom/deep"
echo '#include "top/t.h"' > "$tree/bottom/deep/d.h"
expect two_up fail 'bottom/deep/d.h:1 includes "top/t.h": top/ lies above bottom/'

tree=$(new_tree unlisted)
mkdir -p "$tree/extra"
echo 'int x;' > "$tree/extra/x.cpp"
expect unlisted fail "extra/ holds code but is not in the layer list"

tree=$(new_tree unlisted_without_code)
mkdir -p "$tree/notes"
echo 'text' > "$tree/notes/readme.md"
expect unlisted_without_code pass

tree=$(new_tree qt_in_engine)
mkdir -p "$tree/engine"
sed -i 's#^bottom/    the engine#engine/    the engine\nbottom/    the lowest#' "$tree/docs/ARCHITECTURE.md"
printf '#include <vector>\n#include <QString>\n' > "$tree/engine/e.cpp"
expect qt_in_engine fail 'engine/e.cpp:2 includes Qt'

tree=$(new_tree qt_in_ui)
printf '#include <QWidget>\n#include <QtCore/QObject>\n' > "$tree/middle/w.cpp"
expect qt_in_ui pass

tree=$(new_tree no_list)
echo '# Map without layers' > "$tree/docs/ARCHITECTURE.md"
out=$("$check" "$tree" 2>&1)
rc=$?
if [[ $rc -eq 2 && $out == *'no layer list'* ]]; then echo "ok   no_list"; else
  echo "FAIL no_list: expected exit 2 and a message, got $rc: $out"
  failures=$((failures + 1))
fi

if (( failures > 0 )); then
  echo "$failures case(s) failed"
  exit 1
fi
