#!/usr/bin/env bash
# The cases that skipped themselves, by reason, from GoogleTest's XML
# reports (each suite's report in <tree>/gtest-results/):
#
#   tools/skip-reasons.sh <report.xml>...
#
# prints one line per reason, "<count><TAB><reason>", most first (the
# reason is the first line of the skip's message; "(no message)" for a
# skip that gave none). Nothing when no case skipped. The test command's
# closing line lists them, so that a new reason cannot hide in a count.
set -euo pipefail
[ $# -gt 0 ] || exit 0
awk '
  function unescape(text) {
    gsub(/&quot;/, "\"", text); gsub(/&apos;/, "\x27", text); gsub(/&lt;/, "<", text)
    gsub(/&gt;/, ">", text); gsub(/&#x0D;/, "", text); gsub(/&#x09;/, " ", text); gsub(/&amp;/, "\\&", text)
    return text
  }
  /<testcase / {
    skipped = ($0 ~ / result="skipped"/)
    if (skipped && $0 ~ /\/>[ \t]*$/) { count["(no message)"]++; skipped = 0 }
    next
  }
  skipped && /<skipped message="/ {
    message = $0
    sub(/.*<skipped message="/, "", message)
    sub(/".*/, "", message)
    # "<file>:<line>" and the message, joined by an escaped newline.
    n = split(message, lines, /&#x0A;/)
    reason = n > 1 ? lines[2] : lines[1]
    if (reason == "") reason = "(no message)"
    count[unescape(reason)]++
    skipped = 0
    next
  }
  skipped && /<\/testcase>/ { count["(no message)"]++; skipped = 0 }
  END { for (reason in count) printf "%d\t%s\n", count[reason], reason }
' "$@" | sort -t "$(printf '\t')" -k1,1nr -k2
