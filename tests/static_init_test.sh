#!/usr/bin/env bash
# The program builds nothing before it starts: none of its own objects has a dynamic
# initializer (_GLOBAL__sub_I_, which a global with a constructor or a destructor gives)
# or a section of constructors (.init_array, .ctors; a constructor attribute gives one).
# The C++ library's own, linked into the program, are not its objects.
#
# usage: static_init_test.sh ARCHIVE_OR_OBJECT...
set -u
. "$(dirname "$0")/checks.sh"

for file in "$@"; do
  while read -r symbol; do
    fail "$symbol: a dynamic initializer"
  done < <(nm -A "$file" 2>/dev/null | grep '_GLOBAL__sub_I_' | awk '{ print $NF }')
  while read -r member; do
    fail "$member: a section of constructors"
  done < <(objdump -h "$file" | awk '/file format/ { member = $1 }
                                     / \.(init_array|ctors)/ { print member }')
done
finish "no object of the program builds anything before it starts ($# file(s))"
