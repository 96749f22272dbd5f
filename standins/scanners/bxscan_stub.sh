#!/bin/sh
# Stand-in for the programs of the inventory-scanning component (bxscanhw, bxscansw, bxscanuse,
# bxscannet, bxscanfs, bxscancfg: each name is this script). One run appends one line to
# stub.log beside the program: its name and each argument in brackets. After "-o" it writes a
# small gzip file of stub_output.<name> (or a fixed text), so that runs can give identical
# output; it sleeps the seconds in stub_sleep.<name> when that file exists, then exits with the
# number in stub_exit.<name> (default 0), or kills itself when that file holds "signal".
dir=$(dirname "$0")
name=$(basename "$0")
line=$name
out=
prev=
for a in "$@"; do
  line="$line [$a]"
  [ "$prev" = "-o" ] && out=$a
  prev=$a
done
printf '%s\n' "$line" >> "$dir/stub.log"
if [ -n "$out" ]; then
  if [ -f "$dir/stub_output.$name" ]; then
    gzip -c -n < "$dir/stub_output.$name" > "$out"
  else
    printf 'stand-in %s output\n' "$name" | gzip -c -n > "$out"
  fi
fi
[ -f "$dir/stub_sleep.$name" ] && sleep "$(cat "$dir/stub_sleep.$name")"
code=0
[ -f "$dir/stub_exit.$name" ] && code=$(cat "$dir/stub_exit.$name")
[ "$code" = signal ] && kill -9 $$
exit "$code"
