#!/bin/sh
# A compiler for Corvane on Linux: checks a BASIC program with yabasic (Debian package yabasic)
# and, when it has no errors, binds it into a Linux program NAME.COM in the current directory:
# the file that F7 then sends with FT.COM (NAME: the file's name without its extension). Put it
# beside the BASIC files as PB.COM, executable (chmod +x PB.COM).
#
# Corvane runs it as "PB.COM FILE PARAMETERS..." in the directory of the DOS current directory,
# FILE as the user named it (a name without extension means FILE.BAS). The first error is shown
# as "Line N: message" and one more line follows, so that the number stands two rows above the
# cursor when the script ends: Corvane reads it there and puts its cursor on line N.

if [ $# -lt 1 ]; then
  echo "Usage: PB.COM FILE [PARAMETERS...]"
  exit 2
fi
name=$(printf '%s' "$1" | tr '\\' '/')

# The file, matched without regard to case, with .BAS added when the name has no extension.
find_file() {
  directory=$(dirname -- "$1")
  base=$(basename -- "$1")
  find "$directory" -maxdepth 1 -type f -iname "$base" 2>/dev/null | head -n 1
}
case $(basename -- "$name") in
  *.*) source=$(find_file "$name") ;;
  *) source=$(find_file "$name.bas") ;;
esac
if [ -z "$source" ]; then
  echo "Line 0: cannot find $1"
  echo "1 error"
  exit 1
fi

# NAME.COM spelled as the editor spells the name it sends: an existing file of that name (the
# exact upper-case name first, else the first match without regard to case); else the name of
# the first file here with the same stem, the extension COM in that file's case when it is all
# upper case, else com; else all in lower case.
base=$(basename -- "$source")
stem=$(printf '%s' "${base%.*}" | LC_ALL=C tr '[:lower:]' '[:upper:]')
program=$(find . -mindepth 1 -maxdepth 1 -printf '%y %f\n' | LC_ALL=C sort -k 2 |
  LC_ALL=C awk -v want="$stem" '
  { kind = $1; name = substr($0, 3); upper = toupper(name)
    if (upper == want ".COM") { if (name == want ".COM") exact = name; else if (found == "") found = name }
    if (kind == "d" || sibling != "") next
    dot = 0
    for (i = length(name); i > 0; i--) if (substr(name, i, 1) == ".") { dot = i; break }
    entry_stem = dot ? substr(name, 1, dot - 1) : name
    extension = dot ? substr(name, dot + 1) : ""
    if (toupper(entry_stem) == want)
      sibling = entry_stem "." (extension ~ /[A-Z]/ && extension !~ /[a-z]/ ? "COM" : "com") }
  END {
    if (exact != "") print exact; else if (found != "") print found
    else if (sibling != "") print sibling; else print tolower(want ".COM") }')
program=./$program
work=$(mktemp) || exit 1
trap 'rm -f "$work"' EXIT
# Corvane writes lines ending CR LF and a Ctrl-Z behind the text.
tr -d '\r\032' < "$source" > "$work"

echo "Compiling $source"
report=$(yabasic --bind "$program" "$work" 2>&1)
if [ $? -eq 0 ]; then
  chmod +x "$program"
  echo "No errors: ${program#./}"
  exit 0
fi
rm -f "$program"
# "---Error in FILE, line N:" then "---Error: message"; or a message naming "at line N".
echo "$report" | awk '
  /^---Error in .*, line [0-9]+:/ && !line {
    line = $0; sub(/.*, line /, "", line); sub(/:.*/, "", line); want = 1; next }
  want && /^---Error: / { message = substr($0, 11); want = 0 }
  /^---Error: / && !line && !message {
    message = substr($0, 11)
    if (match(message, /at line [0-9]+/)) line = substr(message, RSTART + 8, RLENGTH - 8) }
  END {
    if (!line) line = 0
    printf "Line %d: %s\n", line, message
    print "1 error" }'
exit 1
