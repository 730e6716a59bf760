#!/usr/bin/env bash
# Copies a plug-in with everything that sits beside it (pdfium.dll, helper
# programs, the guides) into another folder, and gives the copy a settings
# file of its own. Sub-folders stay behind; so does the source's quorva2.ini.
#   tools/plugin_copy.sh FROM_FOLDER TO_FOLDER [INI_LINES]
# INI_LINES are written under [Quorva2] with printf's escapes ("DarkTheme=0\nLanguage=1").
set -euo pipefail
from=${1:?usage: plugin_copy.sh FROM_FOLDER TO_FOLDER [INI_LINES]}
to=${2:?usage: plugin_copy.sh FROM_FOLDER TO_FOLDER [INI_LINES]}
[ -f "$from/quorva.dll" ] || { echo "no quorva.dll in $from" >&2; exit 1; }
mkdir -p "$to"
find "$from" -maxdepth 1 -type f ! -iname quorva2.ini -exec cp -p -t "$to" {} +
printf '[Quorva2]\n%b\n' "${3:-}" > "$to/quorva2.ini"
