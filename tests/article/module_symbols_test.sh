#!/usr/bin/env bash
# Every symbol of the program's own that a module needs is exported by the program.
# Modules are loaded long after start (the article windows with the first article), and
# a symbol the program lacks then ends it; tests that link a module with its code never see it.
#   module_symbols_test.sh BIN_DIR
set -euo pipefail
bin="$1"
program="$bin/velmora-bin"
status=0
for module in "$bin"/*.so; do
  missing="$(comm -23 \
    <(nm -D --undefined-only "$module" | awk '{print $2}' | grep 7velmora | sort -u) \
    <(nm -D --defined-only "$program" | awk '{print $3}' | sort -u))"
  if [ -n "$missing" ]; then
    echo "$(basename "$module") needs what $(basename "$program") does not export:"
    echo "$missing" | c++filt | sed 's/^/  /'
    status=1
  fi
done
exit "$status"
