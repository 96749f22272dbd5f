#!/bin/sh
# Stand-in for the programs of the inventory-scanning component (bxscanhw, bxscansw, bxscanuse,
# bxscannet, bxscanfs, bxscancfg: each name is this script). One run appends one line to
# stub.log beside the program: its name and each argument in brackets. After "-o" it writes a
# small gzip file of stub_output.<name> (or a fixed text), so that runs can give identical
# output; it sleeps the seconds in stub_sleep.<name> when that file exists, then exits with the
# number in stub_exit.<name> (default 0), or kills itself when that file holds "signal".
# "bxscancfg -s <key> <value>" also sets key=value in the component's config/Bex.properties,
# where the installer reads the common trace path back.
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
props="$dir/../config/Bex.properties"
if [ "$name" = bxscancfg ] && [ "$1" = "-s" ] && [ $# -ge 3 ] && [ -f "$props" ]; then
  k=$2 v=$3 awk 'index($0, ENVIRON["k"] "=") == 1 { print ENVIRON["k"] "=" ENVIRON["v"]; done = 1; next }
    { print } END { if (!done) print ENVIRON["k"] "=" ENVIRON["v"] }' "$props" > "$props.stub" &&
    mv "$props.stub" "$props"
fi
[ -f "$dir/stub_sleep.$name" ] && sleep "$(cat "$dir/stub_sleep.$name")"
code=0
[ -f "$dir/stub_exit.$name" ] && code=$(cat "$dir/stub_exit.$name")
[ "$code" = signal ] && kill -9 $$
exit "$code"
