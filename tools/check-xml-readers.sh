#!/usr/bin/env bash
# tools/check-xml-readers.sh <checkout> [<build dir>]
# Every XML text the suite reads reaches TinyXML through xmlnesting::Parse
# (CommonLibrary/serialization/XmlNesting.cpp), which refuses a text past its
# bounds (size, depth, elements, attributes) before the recursive parser
# runs. No other code may hand TinyXML a text or a file:
# - in the sources, no call of a Parse or LoadFile member in a file that uses
#   TinyXML's classes (a call through a pointer leaves no trace in the
#   objects);
# - in the build tree's objects, no reference to TinyXML's parsing entries
#   (the document's and the element's Parse and LoadFile, the stream reader).
set -euo pipefail
root=${1:?usage: check-xml-readers.sh <checkout> [<build dir>]}
build=${2:-}
owner=CommonLibrary/serialization/XmlNesting.cpp
fail=0

calls=$(cd "$root" && grep -rlE --include='*.cpp' --include='*.h' 'TiXml|tinyxml\.h' . \
          | grep -vE '^\./(build[^/]*|\.git)/' | sed 's|^\./||' | grep -vx "$owner" \
          | xargs -r grep -nHE '((\.|->)[[:space:]]*|TiXml[A-Za-z]*::)(Parse|LoadFile)[[:space:]]*\(' \
          | grep -vE 'xmlnesting::Parse[[:space:]]*\(' || true)
if [ -n "$calls" ]; then
  echo "check-xml-readers: TinyXML parsed outside $owner (use xmlnesting::Parse):"
  echo "$calls"
  fail=1
fi

if [ -n "$build" ]; then
  # Mangled: TiXml...::Parse or ::LoadFile, and operator>>(istream&, TiXmlNode&).
  pattern='_ZN[0-9]+TiXml[A-Za-z]+(5Parse|8LoadFile)E|_Zrs.*9TiXmlNode'
  objects=$(find "$build" -name '*.o' ! -name 'XmlNesting.cpp.o' -print0 \
              | xargs -0 -r -P 4 -n 256 nm -u -A 2>/dev/null | grep -E "$pattern" | cut -d: -f1 | sort -u || true)
  if [ -n "$objects" ]; then
    echo "check-xml-readers: objects that call TinyXML's parser themselves:"
    echo "$objects"
    fail=1
  fi
fi
[ $fail -eq 0 ] && echo "check-xml-readers: every XML text is parsed through xmlnesting::Parse"
exit $fail
