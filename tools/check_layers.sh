#!/usr/bin/env bash
# HACKING.md's layer rules as a check, one rule a line: each include that breaks one is printed as
# file:line, the include and the rule, and the check fails.
set -uo pipefail
cd "$(dirname "$0")/.."

game='(app|play|world|render|sound|dialogs)/'
# Freestanding headers include no project header: formats that layers share instead of copying.
free='(platform/(column_pixels|crc32|system_font|durable_file|run_mark)|dialogs/settings_records)\.h'
includes=$(grep -rnE --include='*.cpp' --include='*.h' '^#include "' \
  app play world render sound dialogs platform host tests tools bench fuzz)
broken=0
# rule FILES ALLOWED WHAT [EXCEPT]: every include of a file matching FILES (not EXCEPT) is ALLOWED.
rule() {
  local found
  found=$(grep -E "^$1" <<< "$includes" | grep -vE "^${4:-^$}" | grep -vE ":#include \"($2)")
  [ -z "$found" ] || { sed "s|\$|   <- $3|" <<< "$found" >&2; broken=1; }
}

rule "$game" "$game|platform/(rim|ui|database|ribbon|module|column_pixels|run_mark|handheld_static)\.h\"" "the game includes only the platform's public headers"
rule 'platform/' 'platform/' 'the platform includes no game or host header'
rule 'host/' "host/|platform/device/(device|stored_records)\.h\"|$free\"" 'a host reaches the handheld only through the device API' 'host/(main|web/web_host|libretro/libretro_core)\.cpp:'
rule 'host/(main|web/web_host|libretro/libretro_core)\.cpp:' "host/|platform/device/device\.h\"|platform/module\.h\"|$free\"" "only the program's main adds the module header"
rule "$free:" '^$' 'a freestanding header includes no project header'
rule '' "$game|(platform|host|tests|tools|bench|fuzz)/" 'includes name paths from the repository root'

[ "$broken" = 0 ] && echo "layers: every include keeps HACKING.md's rules"
exit "$broken"
