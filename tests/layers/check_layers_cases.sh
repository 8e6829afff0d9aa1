#!/usr/bin/env bash
# The layer check against small trees of one include each: what it must let
# through and what it must refuse, with the reason it gives.
# Usage: check_layers_cases.sh CHECK_SCRIPT WORK_FOLDER
set -u

check=${1:?usage: check_layers_cases.sh CHECK_SCRIPT WORK_FOLDER}
work=${2:?usage: check_layers_cases.sh CHECK_SCRIPT WORK_FOLDER}

# file | the header it includes | what the check says ("" when it passes)
cases=(
  "shared/rutinok.cpp|shared/scanforms.h|"
  "platform/folders.cpp|shared/rutinok.h|"
  "platform/net/tcpserver.cpp|platform/thread.h|"
  "shared/capvalues.cpp|platform/twain/twain.h|"
  "shared/jfif.cpp|shared/rutinok.h|"
  "server/quillon.cpp|shared/capvalues.h|"
  "client/scan.cpp|client/markers.h|"
  "shared/rutinok.cpp|platform/folders.h|L0 (plain routines) may not include L1 (platform)"
  "shared/scanforms.h|shared/capvalues.h|L0 (plain routines) may not include L2"
  "platform/singleinstance.cpp|shared/capvalues.h|L1 (platform) may not include L2"
  "platform/twain/twain.cpp|server/scanjob.h|L1 (platform) may not include L3"
  "shared/jfif.cpp|client/saving.h|L2 (shared scan routines) may not include L3"
  "server/netth.cpp|client/remote.h|the server and the client never include each other"
  "client/queue.cpp|server/scanjob.h|the server and the client never include each other"
  "platform/thread.cpp|tests/testsupport.h|outside the layers"
)

failed=0
for entry in "${cases[@]}"; do
  IFS='|' read -r file header expected <<<"$entry"
  tree="$work/tree"
  rm -rf "$tree"
  mkdir -p "$tree/$(dirname "$file")"
  printf '#include "%s"\n\n#include <string>\n' "$header" >"$tree/$file"
  output=$(bash "$check" "$tree" 2>&1)
  status=$?
  if [[ -z $expected ]]; then
    if ((status != 0)); then
      echo "FAIL: $file including $header was refused: $output"
      failed=1
    fi
  elif ((status != 1)) || [[ $output != *"$file:1: includes \"$header\""*"$expected"* ]]; then
    echo "FAIL: $file including $header: wanted \"$expected\", got (status $status): $output"
    failed=1
  fi
done
rm -rf "$work/tree"
((failed == 0)) && echo "${#cases[@]} cases as expected"
exit $failed
