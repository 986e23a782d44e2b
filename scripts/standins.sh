#!/bin/sh
# Lists what still stands in for work not built yet: every file with a "STAND-IN:" marker, with its
# count. With --check README.md, fails when the README's "Not yet" list names other files.
cd "$(dirname "$0")/.."
list() { grep -rl --include='*.cpp' --include='*.h' 'STAND-IN:' Engine Platform Setup tools 2>/dev/null | sort; }
if [ "$1" = "--check" ]; then
  readme=${2:-README.md}
  listed=$(sed -n '/^### Stand-ins/,/^## /p' "$readme" | grep -o '`[A-Za-z/]*\.\(cpp\|h\)`' | tr -d '`' | sort -u)
  if [ "$(list)" != "$listed" ]; then
    echo "The stand-in list of $readme does not match the markers in the code:"
    echo "in the code:"; list | sed 's/^/  /'
    echo "in $readme:"; echo "$listed" | sed 's/^/  /'
    exit 1
  fi
  exit 0
fi
for f in $(list); do printf '%3d  %s\n' "$(grep -c 'STAND-IN:' "$f")" "$f"; done
